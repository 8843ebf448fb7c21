// Opens a URL in the user's default web browser after a short delay, on a
// detached thread of its own; the outcome is ignored.
#pragma once

#include <string>

namespace quarrowind {

void open_browser_later(std::string url);

}  // namespace quarrowind
