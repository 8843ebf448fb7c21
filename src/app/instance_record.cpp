#include "app/instance_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <exception>
#include <system_error>

#include "base/constants.h"
#include "base/file_descriptor.h"
#include "base/files.h"

namespace quarrowind {
namespace {

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path sessions_dir(const std::filesystem::path& data_dir) { return data_dir / "sessions"; }

std::filesystem::path instance_record_path(const std::filesystem::path& data_dir, std::optional<pid_t> process_id) {
  const pid_t pid = process_id.value_or(::getpid());
  return sessions_dir(data_dir) / (std::to_string(pid) + ".json");
}

namespace detail {

std::string instance_record_text(pid_t pid, int port, const std::string& token) {
  return "{\"pid\": " + std::to_string(pid) + ", \"port\": " + std::to_string(port) +
         ", \"token\": " + boost::json::serialize(boost::json::string(token)) + ", \"version\": \"" + APP_VERSION +
         "\"}";
}

std::optional<boost::json::object> read_instance_record(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO planted under a record's name must not stall start-up.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A real record is about a hundred bytes; anything beyond the JSON limit is not one.
  std::string bytes;
  try {
    bytes = file.read_at_most(MAX_JSON_BYTES + 1);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (bytes.size() > MAX_JSON_BYTES) return std::nullopt;
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(bytes, error);
  if (error || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

}  // namespace detail

void write_instance_record(const std::filesystem::path& data_dir, int port, const std::string& token) {
  try {
    const std::filesystem::path record = instance_record_path(data_dir);
    const std::filesystem::path temporary = record.string() + ".neu";
    const std::string text = detail::instance_record_text(::getpid(), port, token);
    create_directories(sessions_dir(data_dir), 0700);
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) return;
    if (!write_all(file.get(), text)) return;
    if (!file.close()) return;
    ::chmod(temporary.c_str(), 0600);
    ::rename(temporary.c_str(), record.c_str());
  } catch (const std::exception&) {
    // Without a record the process still serves; a later copy just cannot find it.
  }
}

void clear_instance_record(const std::filesystem::path& data_dir, const std::string& token) {
  try {
    const std::filesystem::path record = instance_record_path(data_dir);
    const auto content = detail::read_instance_record(record);
    if (!content) return;
    const boost::json::value* pid = content->if_contains("pid");
    const boost::json::value* stored_token = content->if_contains("token");
    if (!pid || !stored_token || !stored_token->is_string()) return;
    const bool own_pid = (pid->is_int64() && pid->get_int64() == ::getpid()) ||
                         (pid->is_uint64() && pid->get_uint64() == static_cast<std::uint64_t>(::getpid()));
    if (own_pid && stored_token->get_string() == token) ::unlink(record.c_str());
  } catch (const std::exception&) {
    // Removing the record is best effort; a stale one is cleaned up by the next replacing start.
  }
}

}  // namespace quarrowind
