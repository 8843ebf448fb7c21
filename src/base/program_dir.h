// Where the running program's own file lives, as the kernel tells it through
// /proc: the folder that holds it, and whether a launcher runs it. Read
// afresh on every call; safe from any thread.
#pragma once

#include <filesystem>

namespace quarrowind {

// True when the running executable is not the file that holds this code (a
// launcher runs the program's file), or when the executable cannot be told.
bool started_through_launcher();

// The folder that holds the program's own file, links resolved: the file
// that holds this code, else the running executable. Throws
// std::filesystem::filesystem_error when neither can be told.
std::filesystem::path program_dir();

}  // namespace quarrowind
