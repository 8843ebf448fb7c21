/*
 * Checks how older copies of the program are picked from a process listing, and how such a listing
 * is captured from a child process. previous_quarrowind_pids gets the text, the user id and the
 * own process id as arguments, so its tests run on made-up tables. capture_output starts a real
 * program and returns its output, or nothing if it fails, cannot be started or outlasts its time
 * limit.
 */
#include "app/process_table.h"

#include <gtest/gtest.h>

namespace quarrowind {
namespace {

using detail::previous_quarrowind_pids;

constexpr uid_t UID = 1000;
constexpr pid_t OWN_PID = 500;

TEST(ProcessTable, TakesLegacyCopiesOfTheSameUserOnly) {
  struct Case {
    const char* what;
    std::string line;
    bool taken;
  };
  // Fields are user id, process id and command line. The interpreter may stand anywhere among the
  // words: python, or python3 with digits and dots, bare or after a slash. Ids that are no
  // positive number in range are passed over, since kill() takes 0 as the caller's own group and
  // -101 as group 101. 4294967397 is 2^32 + 101, so cut to 32 bits it would pass as 101.
  const std::vector<Case> cases = {
      {"plain python", "1000 101 python quarrowind.py --discover-opml", true},
      {"leading blanks as ps aligns them", "  1000   101 python3 /home/u/quarrowind.py --discover-opml --open", true},
      {"absolute interpreter path", "1000 101 /usr/bin/python3.11 quarrowind.py --discover-opml", true},
      {"python3 with a long version", "1000 101 python3.12.1 ./quarrowind.py --discover-opml", true},
      {"interpreter after env", "1000 101 /usr/bin/env python quarrowind.py --port 0 --discover-opml", true},
      {"tabs between fields", "1000\t101\tpython\tquarrowind.py\t--discover-opml", true},
      {"other user", "1001 101 python quarrowind.py --discover-opml", false},
      {"own process", "1000 500 python quarrowind.py --discover-opml", false},
      {"without --discover-opml", "1000 101 python quarrowind.py --no-open", false},
      {"without the script", "1000 101 python other.py --discover-opml", false},
      {"markers in another case", "1000 101 python Quarrowind.py --Discover-opml", false},
      {"no python word", "1000 101 ./quarrowind.py --discover-opml", false},
      {"python as part of a word", "1000 101 mypython quarrowind.py --discover-opml", false},
      {"python2", "1000 101 python2 quarrowind.py --discover-opml", false},
      {"python3 with a letter", "1000 101 python3x quarrowind.py --discover-opml", false},
      {"python followed by a dot", "1000 101 python.exe quarrowind.py --discover-opml", false},
      {"the compiled program", "1000 101 /opt/quarrowind/quarrowind --discover-opml", false},
      {"python only as an argument end", "1000 101 editor quarrowind.py --discover-opml /usr/bin/python", true},
      {"too few fields", "1000 101", false},
      {"uid not a number", "root 101 python quarrowind.py --discover-opml", false},
      {"pid not a number", "1000 x101 python quarrowind.py --discover-opml", false},
      {"pid zero names a process group", "1000 0 python quarrowind.py --discover-opml", false},
      {"negative pid", "1000 -101 python quarrowind.py --discover-opml", false},
      {"pid beyond pid_t", "1000 4294967397 python quarrowind.py --discover-opml", false},
  };
  for (const Case& c : cases) {
    const auto pids = previous_quarrowind_pids(c.line + "\n", UID, OWN_PID);
    EXPECT_EQ(pids, c.taken ? std::vector<pid_t>{101} : std::vector<pid_t>{}) << c.what;
  }
}

TEST(ProcessTable, KeepsTableOrderAndSurvivesBytesThatAreNotText) {
  const std::string table =
      "1000 7 python quarrowind.py --discover-opml\n"
      "\xff\xfe garbage \x80\n"
      "1000 3 python3 quarrowind.py --discover-opml \xc3\n"
      "\r\n"
      "1000 5 python\xc2\xa0quarrowind.py --discover-opml";  // no-break space counts as white space
  // Order of the lines, not of the ids. The unreadable and the empty line are skipped, a stray
  // byte at the end of a line does no harm, and the last line counts without a newline.
  EXPECT_EQ(previous_quarrowind_pids(table, UID, OWN_PID), (std::vector<pid_t>{7, 3, 5}));
  EXPECT_TRUE(previous_quarrowind_pids("", UID, OWN_PID).empty());
}

TEST(ProcessTable, CapturesTheOutputOfAProgramThatEndsWell) {
  // The doubled backslash reaches printf as \n, which printf itself turns into the line break.
  EXPECT_EQ(detail::capture_output({"printf", "a b\\n"}, std::chrono::seconds(3)), std::optional<std::string>("a b\n"));
  EXPECT_EQ(detail::capture_output({"false"}, std::chrono::seconds(3)), std::nullopt);
  EXPECT_EQ(detail::capture_output({"no-such-program-anywhere"}, std::chrono::seconds(3)), std::nullopt);
  const auto table = detail::capture_output({"ps", "-axo", "uid=,pid=,args="}, std::chrono::seconds(3));
  ASSERT_TRUE(table);
  // The blanks on both sides keep an id such as 12 from being found inside 3123.
  EXPECT_NE(table->find(" " + std::to_string(::getpid()) + " "), std::string::npos);
}

TEST(ProcessTable, StopsAProgramThatRunsTooLong) {
  // The second program ends its output at once, so waiting for the end of output is not enough:
  // the 300 ms must also cover waiting for the exit. Both would run 10 s, far beyond the 3 s
  // allowed below.
  for (const std::vector<std::string>& argv : {std::vector<std::string>{"sleep", "10"},
                                               // closes its output but keeps running
                                               std::vector<std::string>{"sh", "-c", "exec >&-; sleep 10"}}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(detail::capture_output(argv, std::chrono::milliseconds(300)), std::nullopt) << argv.back();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << argv.back();
  }
}

}  // namespace
}  // namespace quarrowind
