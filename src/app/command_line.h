// The command line: options with defaults from the edition bundle, switch
// pairs where the last form given wins, values after the option or joined
// with "=". Pure functions of their arguments and the environment, called
// on the main thread during start-up: their password-database look-ups
// (getpwuid, getpwnam) are not safe beside other threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/constants.h"
#include "base/edition_bundle.h"

namespace quarrowind {

struct Options {
  std::string host = "127.0.0.1";
  std::int64_t port = DEFAULT_PORT;  // saturated beyond the 64-bit range; checked by start-up
  std::filesystem::path data_dir;
  bool discover_opml = false;
  bool open = false;
  bool replace_running = false;
};

// What reading the command line gave: options to run with, a help text to
// print (status 0), or a usage error to print (status 2).
struct HelpRequested {
  std::string text;
};
struct UsageError {
  std::string text;
};
using CommandLine = std::variant<Options, HelpRequested, UsageError>;

// `args` excludes the program name.
CommandLine parse_command_line(const std::vector<std::string>& args, const EditionDefaults& defaults);

// XDG_DATA_HOME/quarrowind, else ~/.local/share/quarrowind. Creates nothing.
std::filesystem::path default_data_dir();

// Expands a leading "~" or "~user" to a home directory.
std::filesystem::path expand_user(const std::string& path);

// The user's home directory: $HOME, else the password database.
std::filesystem::path home_dir();

}  // namespace quarrowind
