#include "app/process_table.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <re2/re2.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "base/file_descriptor.h"
#include "base/unicode.h"
#include "base/whole_number.h"

extern char** environ;

namespace quarrowind {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// White space as Python's str patterns know it (the body of a character class).
constexpr const char* SPACE_CLASS =
    R"(\t\n\x0b\f\r\x1c-\x20\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})";

// "python", "python3" or "python3.x.y" as a word of the command; digits of every script count.
const RE2& python_command() {
  static const RE2 pattern(std::string("(?:^|[/") + SPACE_CLASS + "])python(?:3(?:\\.\\p{Nd}+)*)?(?:[" +
                           SPACE_CLASS + "]|$)");
  return pattern;
}

// Splits at the first run of white space: the field before it and the rest after it.
std::pair<std::string_view, std::string_view> split_field(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode advances the position it is given, so a copy is used and `pos` stays in front of the
    // character that ends the loop.
    std::size_t next = pos;
    if (unicode::is_space(unicode::decode(text, next))) break;
    pos = next;
  }
  std::string_view field = text.substr(0, pos);
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!unicode::is_space(unicode::decode(text, next))) break;
    pos = next;
  }
  return {field, text.substr(pos)};
}

std::optional<std::int64_t> decimal(std::string_view field) {
  const auto number = parse_whole_number(field);
  if (!number) return std::nullopt;
  return number->to_int64();
}

// posix_spawn_file_actions_t with its destroy call.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll would take a negative time-out as "wait for ever". Less than a
  // whole millisecond counts as expired.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::vector<pid_t> previous_quarrowind_pids(std::string_view process_table, uid_t uid, pid_t current_pid) {
  const std::string text = unicode::replace_invalid(process_table);
  const std::string_view all(text);
  std::vector<pid_t> pids;
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = start;
    while (end < all.size()) {
      std::size_t next = end;
      if (unicode::is_line_break(unicode::decode(all, next))) break;
      end = next;
    }
    const std::string_view line = unicode::trim(all.substr(start, end - start));
    if (end < all.size()) unicode::decode(all, end);  // step over the line break
    start = end == all.size() ? all.size() + 1 : end;

    const auto [uid_field, after_uid] = split_field(line);
    const auto [pid_field, command] = split_field(after_uid);
    if (uid_field.empty() || pid_field.empty() || command.empty()) continue;
    const auto line_uid = decimal(uid_field);
    const auto line_pid = decimal(pid_field);
    if (!line_uid || !line_pid) continue;
    if (*line_uid != static_cast<std::int64_t>(uid) || *line_pid == current_pid) continue;
    // Only a real process id may be signalled: 0 and negative ids name groups.
    if (*line_pid <= 0 || *line_pid > INT_MAX) continue;
    if (command.find("quarrowind.py") == std::string_view::npos ||
        command.find("--discover-opml") == std::string_view::npos) {
      continue;
    }
    if (!RE2::PartialMatch(re2::StringPiece(command.data(), command.size()), python_command())) continue;
    pids.push_back(static_cast<pid_t>(*line_pid));
  }
  return pids;
}

std::optional<std::string> capture_output(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor read_end(ends[0]);
  FileDescriptor write_end(ends[1]);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers;
  for (std::string& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, args[0].c_str(), actions.get(), nullptr, arg_pointers.data(), environ) != 0) {
    return std::nullopt;
  }
  write_end.reset();

  std::string output;
  bool finished_reading = false;
  while (!finished_reading) {
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) break;
    pollfd waiting{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char chunk[8192];
    const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished_reading = true;
      break;
    }
    output.append(chunk, static_cast<std::size_t>(n));
  }

  int raw_status = 0;
  bool exited = false;
  while (finished_reading) {
    const pid_t done = ::waitpid(child, &raw_status, WNOHANG);
    if (done == child) {
      exited = true;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (remaining_ms(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!exited) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &raw_status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  if (!WIFEXITED(raw_status) || WEXITSTATUS(raw_status) != 0) return std::nullopt;
  return output;
}

}  // namespace detail

int stop_previous_quarrowind_instances() {
  // The "=" after each column name leaves its heading empty, so ps prints no header line.
  const auto table = detail::capture_output({"ps", "-axo", "uid=,pid=,args="}, std::chrono::seconds(3));
  if (!table) return 0;
  int stopped = 0;
  for (pid_t pid : detail::previous_quarrowind_pids(*table, ::getuid(), ::getpid())) {
    // Counts signals accepted by the system; it does not wait for the copies to end.
    if (::kill(pid, SIGTERM) == 0) ++stopped;
  }
  return stopped;
}

}  // namespace quarrowind
