/*
 * Checks how arguments, edition defaults and the environment become Options. parse_command_line
 * returns a variant that holds Options, UsageError or HelpRequested; parse_ok and refused unwrap
 * it so that most checks compare plain values. The tests of data folders and tildes change HOME
 * and XDG_DATA_HOME of the test process itself through ScopedEnv, which puts the old values back
 * at the end of its scope.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace quarrowind {
namespace {

// Differs from the plain defaults in every setting (port 0 instead of 8765, all switches on), so a
// result shows which set it came from.
const EditionDefaults EDITION{true, true, true, 0};
const EditionDefaults PLAIN{};

// Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. A refusal
// therefore marks the test as failed and goes on with empty Options instead of a null pointer.
Options parse_ok(const std::vector<std::string>& args, const EditionDefaults& defaults = EDITION) {
  const CommandLine result = parse_command_line(args, defaults);
  const auto* options = std::get_if<Options>(&result);
  EXPECT_NE(options, nullptr) << "arguments were refused";
  return options ? *options : Options{};
}

bool refused(const std::vector<std::string>& args) {
  // True for a usage error only; a help request does not count as refused.
  return std::holds_alternative<UsageError>(parse_command_line(args, EDITION));
}

// Keeps the environment of one test apart from the others.
class ScopedEnv {
 public:
  // A null `value` removes the variable, which is a different case from setting it to "".
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before the change, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // No old value means the variable was unset before, so it is removed again and not left behind
    // as "".
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Not copied: the name must outlive the object, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CommandLine, DefaultsComeFromTheEditionOrArePlain) {
  const Options edition = parse_ok({});
  EXPECT_EQ(edition.host, "127.0.0.1");
  EXPECT_EQ(edition.port, 0);
  EXPECT_TRUE(edition.discover_opml);
  EXPECT_TRUE(edition.open);
  EXPECT_TRUE(edition.replace_running);

  const Options plain = parse_ok({}, PLAIN);
  EXPECT_EQ(plain.port, 8765);
  EXPECT_FALSE(plain.discover_opml);
  EXPECT_FALSE(plain.open);
  EXPECT_FALSE(plain.replace_running);

  // Each missing default falls back on its own: only `open` is given here, while the port still
  // becomes 8765.
  const Options partial = parse_ok({}, EditionDefaults{std::nullopt, true, std::nullopt, std::nullopt});
  EXPECT_EQ(partial.port, 8765);
  EXPECT_TRUE(partial.open);
  EXPECT_FALSE(partial.discover_opml);
}

TEST(CommandLine, ValuesSeparateOrJoinedAndLastSwitchWins) {
  struct Case {
    std::vector<std::string> args;
    std::string host;
    std::int64_t port;
    bool open;
    bool discover;
    bool replace;
  };
  const Case cases[] = {
      {{"--port", "9000"}, "127.0.0.1", 9000, true, true, true},
      {{"--port=9001", "--host=0.0.0.0"}, "0.0.0.0", 9001, true, true, true},
      {{"--host", "localhost"}, "localhost", 0, true, true, true},
      {{"--host="}, "", 0, true, true, true},
      {{"--no-open", "--open"}, "127.0.0.1", 0, true, true, true},
      {{"--open", "--no-open"}, "127.0.0.1", 0, false, true, true},
      {{"--no-discover-opml"}, "127.0.0.1", 0, true, false, true},
      {{"--no-replace-running"}, "127.0.0.1", 0, true, true, false},
      {{"--no-replace-running", "--replace-running"}, "127.0.0.1", 0, true, true, true},
      {{"--port", "-1"}, "127.0.0.1", -1, true, true, true},
      {{"--port", "65536"}, "127.0.0.1", 65536, true, true, true},
      {{"--port", " 8_080 "}, "127.0.0.1", 8080, true, true, true},
      {{"--port", "\xd9\xa8\xd9\xa0"}, "127.0.0.1", 80, true, true, true},  // Arabic-Indic 80
      {{"--port", "99999999999999999999999"}, "127.0.0.1", INT64_MAX, true, true, true},
      {{"--port", "1", "--port", "2"}, "127.0.0.1", 2, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Options options = parse_ok(c.args);
    EXPECT_EQ(options.host, c.host);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.open, c.open);
    EXPECT_EQ(options.discover_opml, c.discover);
    EXPECT_EQ(options.replace_running, c.replace);
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
  // Covers unknown options, stray words, missing values, ports that are no whole number, and a
  // value joined to a switch.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"positional"}, {"--port"},         {"--port", "abc"}, {"--port", ""},
      {"--port", "1.5"}, {"--host"},   {"--open=yes"}, {"--port", "--host"}, {"-x"},
      {"--data-dir"},
  };
  for (const auto& args : cases) EXPECT_TRUE(refused(args)) << ::testing::PrintToString(args);
  // std::get throws if another alternative is held, which also fails the test.
  const auto error = std::get<UsageError>(parse_command_line({"--bogus"}, EDITION));
  EXPECT_NE(error.text.find("Aufruf: quarrowind"), std::string::npos);
}

TEST(CommandLine, HelpListsTheOptionsButNotTheHiddenPair) {
  for (const char* flag : {"-h", "--help"}) {
    // Help wins even though an unknown option stands before it.
    const CommandLine result = parse_command_line({"--bogus", flag}, EDITION);
    const auto* help = std::get_if<HelpRequested>(&result);
    ASSERT_NE(help, nullptr);
    for (const char* text : {"NetNewsWire-OPML lokal im Browser lesen", "Bindeadresse, Standard: 127.0.0.1",
                             "Port, Standard: 8765; 0 wählt automatisch einen freien Port",
                             "Lokaler Speicherordner",
                             "Bekannte NetNewsWire-Exporte lokal finden, verbinden und aktualisieren",
                             "Browser nach dem Start öffnen"}) {
      EXPECT_NE(help->text.find(text), std::string::npos) << text;
    }
    // The parser accepts this pair all the same, as the table of switches above shows.
    EXPECT_EQ(help->text.find("replace-running"), std::string::npos);
  }
}

TEST(DefaultDataDir, FollowsXdgThenHome) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(default_data_dir(), "/data/xdg/quarrowind");
  }
  {
    // The tilde in the variable is expanded with HOME, while a relative folder below is kept as it
    // is.
    ScopedEnv xdg("XDG_DATA_HOME", "~/xdg");
    EXPECT_EQ(default_data_dir(), "/home/tester/xdg/quarrowind");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative");
    EXPECT_EQ(default_data_dir(), "relative/quarrowind");
  }
  {
    // An empty variable counts as unset, so the path under HOME is used.
    ScopedEnv xdg("XDG_DATA_HOME", "");
    EXPECT_EQ(default_data_dir(), "/home/tester/.local/share/quarrowind");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(default_data_dir(), "/home/tester/.local/share/quarrowind");
    EXPECT_EQ(parse_ok({}).data_dir, "/home/tester/.local/share/quarrowind");
    EXPECT_EQ(parse_ok({"--data-dir", "/x"}).data_dir, "/x");
  }
}

TEST(ExpandUser, ExpandsOnlyALeadingTilde) {
  ScopedEnv home("HOME", "/home/tester");
  EXPECT_EQ(expand_user("~"), "/home/tester");
  EXPECT_EQ(expand_user("~/x"), "/home/tester/x");
  EXPECT_EQ(expand_user("a/~/x"), "a/~/x");
  // A named user's home does not come from HOME; this line relies on root's home being /root. An
  // unknown user leaves the path unchanged.
  EXPECT_EQ(expand_user("~root/x"), "/root/x");
  EXPECT_EQ(expand_user("~no-such-user-here/x"), "~no-such-user-here/x");
}

}  // namespace
}  // namespace quarrowind
