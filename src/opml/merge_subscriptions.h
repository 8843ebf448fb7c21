// Merging several lists of subscriptions into one. Pure function, safe from
// any thread.
#pragma once

#include <vector>

#include "base/records.h"

namespace quarrowind {

// One list from `groups` (earliest source first): the first source decides a
// feed's title and site address (a missing site address is filled later),
// folders are only ever added. Records without a usable address are dropped.
// Never throws InputError.
std::vector<Subscription> merge_subscriptions(const std::vector<std::vector<Subscription>>& groups);

}  // namespace quarrowind
