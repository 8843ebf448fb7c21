#include "app/replace_running.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <system_error>
#include <vector>

#include "app/instance_probe.h"
#include "app/instance_record.h"
#include "app/process_table.h"
#include "base/messages.h"

namespace quarrowind {
namespace {

// The record files of the sessions folder, ordered by name as text; empty
// when the folder is missing or cannot be listed.
std::vector<std::filesystem::path> record_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return {};
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0) files.push_back(entries->path());
  }
  if (error) return {};
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().string() < b.filename().string();
  });
  return files;
}

// A JSON integer within [low, high].
std::optional<std::int64_t> whole_in(const boost::json::value& value, std::int64_t low, std::int64_t high) {
  if (!value.is_int64()) return std::nullopt;  // too large for 64 bits is out of every range here
  const std::int64_t number = value.get_int64();
  if (number < low || number > high) return std::nullopt;
  return number;
}

}  // namespace

int stop_recorded_instance(const std::filesystem::path& data_dir) {
  int stopped = 0;
  for (const std::filesystem::path& file : record_files(sessions_dir(data_dir))) {
    const auto record = detail::read_instance_record(file);
    if (!record) continue;
    const boost::json::value* pid_value = record->if_contains("pid");
    const boost::json::value* port_value = record->if_contains("port");
    const boost::json::value* token_value = record->if_contains("token");
    if (!pid_value || !port_value || !token_value || !token_value->is_string()) continue;
    // Integers of any size count; booleans and numbers with a fraction or exponent do not.
    if (!pid_value->is_int64() && !pid_value->is_uint64()) continue;
    if (!port_value->is_int64() && !port_value->is_uint64()) continue;
    const bool pid_positive = pid_value->is_uint64() || pid_value->get_int64() > 0;
    const auto port = whole_in(*port_value, 1, 65535);
    const std::string token(token_value->get_string());
    if (!pid_positive || !port || token.empty()) continue;
    // Ids beyond pid_t name no process and must never be truncated into one.
    const auto pid = whole_in(*pid_value, 1, INT_MAX);
    if (pid && *pid == ::getpid()) continue;

    if (!detail::instance_proves_token(static_cast<int>(*port), token)) {
      if (detail::port_refuses_connections(static_cast<int>(*port))) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
      }
      continue;
    }
    if (pid && ::kill(static_cast<pid_t>(*pid), SIGTERM) == 0) ++stopped;
  }
  return stopped;
}

std::string replaced_sessions_line(int stopped) {
  if (stopped <= 0) return {};
  return std::to_string(stopped) + messages::OLDER_SESSIONS_AFTER_COUNT +
         (stopped == 1 ? messages::SESSION_ONE : messages::SESSION_MANY) + messages::SESSIONS_ENDED;
}

int replace_running_instances(const std::filesystem::path& data_dir,
                              const std::function<void(const std::string&)>& print_line) {
  const int stopped = stop_recorded_instance(data_dir) + stop_previous_quarrowind_instances();
  if (stopped > 0) print_line(replaced_sessions_line(stopped));
  return stopped;
}

}  // namespace quarrowind
