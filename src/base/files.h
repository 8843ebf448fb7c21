// File-system helpers shared by the store and the session records. Stateless
// functions over the file system; safe from any thread.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace quarrowind {

// Creates `dir` and any missing parents with `mode`; an existing folder is
// accepted. Throws std::system_error on failure.
void create_directories(const std::filesystem::path& dir, mode_t mode);

}  // namespace quarrowind
