// The program's start-up sequence, serving loop and shutdown path. Runs on
// the main thread, which owns the store, the refresh manager and the server
// it creates; the server's connection threads and the refresh threads share
// them until shutdown.
#pragma once

#include <string>
#include <vector>

namespace quarrowind {

// Runs the program with `args` (without the program name) and returns its
// exit status: 0 after a stop by Ctrl+C or SIGTERM, 1 when start-up fails,
// 2 for a command-line error.
int run_program(const std::vector<std::string>& args);

}  // namespace quarrowind
