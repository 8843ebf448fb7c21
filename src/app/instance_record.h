// The instance record: one small JSON file per running copy in the folder
// "sessions" of the data directory, naming the copy's process id, the port it
// listens on and its instance token, so that a later copy can find and stop
// it. Free functions without state, safe from any thread; writing and
// clearing never report a failure.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

namespace quarrowind {

// <data_dir>/sessions
std::filesystem::path sessions_dir(const std::filesystem::path& data_dir);

// <data_dir>/sessions/<pid>.json, for the own process when `process_id` is absent.
std::filesystem::path instance_record_path(const std::filesystem::path& data_dir,
                                           std::optional<pid_t> process_id = std::nullopt);

// Writes the own record through a temporary ".neu" file (mode 0600) and an
// atomic rename. A file-system failure leaves the process without a record.
void write_instance_record(const std::filesystem::path& data_dir, int port, const std::string& token);

// Deletes the own record, but only while it still names this process and
// `token`; a record left by another run under the same id stays.
void clear_instance_record(const std::filesystem::path& data_dir, const std::string& token);

namespace detail {

// The exact text of a record.
std::string instance_record_text(pid_t pid, int port, const std::string& token);

// A record file read and parsed as a JSON object; nothing when it is not a
// regular file, is larger than any real record could be, cannot be read,
// is not valid UTF-8 JSON or not an object. Never blocks on special files.
std::optional<boost::json::object> read_instance_record(const std::filesystem::path& path);

}  // namespace detail
}  // namespace quarrowind
