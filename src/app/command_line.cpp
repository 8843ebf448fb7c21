/*
 * Turns the argument list into options, a help text or a usage error, and works out the home and
 * data folders behind the defaults. Parsing fills the options from the edition's defaults, then
 * walks the arguments from left to right and overwrites fields, so a later form replaces an
 * earlier one. Help and bad values return from inside the loop, while unknown arguments are
 * gathered and reported after it. Values are stored with little checking: neither the port's range
 * nor the host is judged here.
 */
#include "app/command_line.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "base/messages.h"
#include "base/whole_number.h"

namespace quarrowind {
namespace {

UsageError usage_error(const std::string& message) {
  return UsageError{std::string(messages::USAGE) + messages::USAGE_ERROR_BEFORE_REASON + message + "\n"};
}

// An argument that argparse-style parsers would not take as a value.
bool looks_like_option(const std::string& arg) {
  // An empty argument and a lone "-" count as values.
  if (arg.size() < 2 || arg[0] != '-') return false;
  // Digits alone after the dash make a negative number, so in "--port -5" the "-5" is taken as the
  // value, while "-5a" and "--open" are not.
  const bool negative_number = arg.find_first_not_of("0123456789", 1) == std::string::npos;
  return !negative_number;
}

// One table row serves both forms of a switch: "open" matches "--open" and "--no-open", and the
// member pointer says which field to set.
struct Switch {
  const char* name;
  bool Options::*field;
};
constexpr Switch SWITCHES[] = {
    {"discover-opml", &Options::discover_opml},
    {"open", &Options::open},
    {"replace-running", &Options::replace_running},
};

}  // namespace

std::filesystem::path home_dir() {
  // A HOME that is set but empty is treated as unset and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::filesystem::path expand_user(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  // For "~user/x" the slash is at 5, so 4 characters from position 1 give "user". For "~/x" the
  // length is 0, and the empty name selects the current user's home.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::filesystem::path home;
  if (user.empty()) {
    home = home_dir();
  } else {
    const passwd* entry = ::getpwnam(user.c_str());
    // An unknown user leaves the path exactly as given, tilde included.
    if (!entry || !entry->pw_dir) return path;
    home = entry->pw_dir;
  }
  if (slash == std::string::npos) return home;
  // The slash is skipped because an absolute right-hand side would make the path operator discard
  // the home directory.
  return home / path.substr(slash + 1);
}

std::filesystem::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return expand_user(xdg) / "quarrowind";
  return home_dir() / ".local" / "share" / "quarrowind";
}

CommandLine parse_command_line(const std::vector<std::string>& args, const EditionDefaults& defaults) {
  Options options;
  options.data_dir = default_data_dir();
  options.discover_opml = defaults.discover_opml.value_or(false);
  options.open = defaults.open.value_or(false);
  options.replace_running = defaults.replace_running.value_or(false);
  options.port = defaults.port.value_or(DEFAULT_PORT);

  // Like common option parsers, unknown arguments are reported after the
  // whole line was read (so "-h" still wins), bad values at once.
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") return HelpRequested{std::string(messages::USAGE) + messages::HELP};
    // Only a "--" in last place is accepted. Anywhere else it yields an empty name and ends up
    // among the unknown arguments, and the arguments after it are still read as options.
    if (arg == "--" && i + 1 == args.size()) break;
    if (arg.rfind("--", 0) != 0) {
      unknown.push_back(arg);
      continue;
    }

    const std::size_t eq = arg.find('=');
    // For "--port=80" the "=" is at 6, so the name is the 4 characters "port" and the joined value
    // is "80". "--port=" gives a joined value that is present but empty, so the next argument is
    // not consumed.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::optional<std::string> joined;
    if (eq != std::string::npos) joined = arg.substr(eq + 1);

    bool handled = false;
    for (const Switch& s : SWITCHES) {
      const bool on = name == s.name;
      const bool off = name == std::string("no-") + s.name;
      if (!on && !off) continue;
      if (joined) return usage_error("--" + name + messages::EXPECTS_NO_VALUE);
      options.*s.field = on;
      handled = true;
    }
    if (handled) continue;

    if (name != "host" && name != "port" && name != "data-dir") {
      unknown.push_back(arg);
      continue;
    }
    std::string value;
    if (joined) {
      value = *joined;
    } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
      // Advancing the index consumes the value, which the loop would otherwise read again as an
      // argument of its own.
      value = args[++i];
    } else {
      return usage_error("--" + name + messages::EXPECTS_A_VALUE);
    }
    if (name == "host") {
      options.host = value;
    } else if (name == "data-dir") {
      // The path is kept as typed; a leading "~" is not expanded at this point.
      options.data_dir = value;
    } else {
      const auto number = parse_whole_number(value);
      if (!number) return usage_error(messages::INVALID_PORT_VALUE + value);
      // A number beyond 64 bits becomes the nearest limit instead of wrapping round to a value
      // that might look like a valid port.
      options.port = number->clamp(INT64_MIN, INT64_MAX);
    }
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& arg : unknown) list += (list.empty() ? "" : " ") + arg;
    return usage_error(messages::UNKNOWN_ARGUMENTS + list);
  }
  return options;
}

}  // namespace quarrowind
