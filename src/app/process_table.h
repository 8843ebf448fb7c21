// The legacy scan: earlier copies that keep no instance record are found in
// the process table (the script "quarrowind.py" run by Python with
// --discover-opml) and sent SIGTERM. Free functions; used on the main thread
// during start-up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrowind {

// Signals every legacy copy of this user except the own process; returns how
// many were sent SIGTERM. Returns 0 when the process table cannot be read.
int stop_previous_quarrowind_instances();

namespace detail {

// The process ids of legacy copies in a table of "uid pid command" lines, in
// table order; lines of other users, the own process and everything else
// are passed over. Each invalid UTF-8 sequence (maximal ill-formed part)
// counts as one U+FFFD, as in unicode::replace_invalid.
std::vector<pid_t> previous_quarrowind_pids(std::string_view process_table, uid_t uid, pid_t current_pid);

// Runs `argv` (looked up on PATH) with stdin and stderr on /dev/null and
// returns its standard output; nothing when it cannot be started, ends with
// a status other than 0 or runs longer than `limit` (it is then killed).
std::optional<std::string> capture_output(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace detail
}  // namespace quarrowind
