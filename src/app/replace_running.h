// Replacing earlier copies at start-up: the copies recorded in this data
// directory's instance records are asked to prove their token and then sent
// SIGTERM; copies without a record are found in the process table. Runs on
// the main thread before the store is opened; never stops start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quarrowind {

// Signals every recorded copy whose port proves the record's token, in order
// of the record's file name as text; deletes records whose port refuses
// connections. Returns how many processes were sent SIGTERM.
int stop_recorded_instance(const std::filesystem::path& data_dir);

// The console line for `stopped` replaced copies ("Sitzung" for one,
// "Sitzungen" otherwise); empty for none.
std::string replaced_sessions_line(int stopped);

// The start-up step: both searches, then the console line through
// `print_line` when any copy was stopped. Returns the number stopped.
int replace_running_instances(const std::filesystem::path& data_dir,
                              const std::function<void(const std::string&)>& print_line);

}  // namespace quarrowind
