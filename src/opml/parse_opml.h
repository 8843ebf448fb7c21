// Reading one OPML document into subscription records. Pure function, safe
// from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/records.h"

namespace quarrowind {

// The feeds of an OPML document (raw bytes), in order of first appearance,
// each with the folder paths under which it stands. Never empty; every refusal
// is an InputError with a German sentence that quotes nothing of the input.
std::vector<Subscription> parse_opml(std::string_view data);

}  // namespace quarrowind
