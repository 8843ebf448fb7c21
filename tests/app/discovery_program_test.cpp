// Real copies of the program with a home folder of their own that pick up
// subscription exports at start-up: where they are looked for, what counts
// as read, how they join the stored subscriptions, and exports compiled into
// the program.
#include <gtest/gtest.h>
#include <signal.h>

#include "store/store.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace fs = std::filesystem;
using testing::RunningProgram;
using testing::write_file;

const fs::path PROGRAM = QUARROWIND_PROGRAM;
// Carries an export of its own with two subscriptions, which the last test relies on.
const fs::path EMBEDDED_PROGRAM = QUARROWIND_EMBEDDED_PROGRAM;
const char* const MAC = "Subscriptions-OnMyMac.opml";
const char* const PHONE = "Subscriptions-OnMyiPhone.opml";
const char* const NOTHING_FOUND =
    "Keine lokalen NetNewsWire-OPML-Dateien gefunden; der Import im Browser bleibt verfügbar.";

// Text is inserted without escaping here and in feed(), so titles and URLs must not contain
// characters such as & or a double quote.
std::string opml(const std::string& outlines) {
  return "<?xml version=\"1.0\"?><opml version=\"1.0\"><body>" + outlines + "</body></opml>";
}
std::string feed(const std::string& title, const std::string& url) {
  return "<outline text=\"" + title + "\" xmlUrl=\"" + url + "\"/>";
}

// Each test has its own temporary folder as HOME, with the data folder inside it. Several runs
// within one test therefore share one store, and the real home folder is not searched.
class DiscoveryProgramTest : public ::testing::Test {
 protected:
  // Creates the folder with its parents; one that already exists is fine, so tests may ask for it
  // repeatedly.
  fs::path home(const std::string& folder = "") const {
    fs::create_directories(home_ / folder);
    return home_ / folder;
  }
  fs::path data_dir() const { return home_ / "data"; }
  // The switches are spelled out so that the runs do not depend on the edition's defaults, and
  // port 0 avoids clashes with other running programs.
  std::vector<std::string> args() const {
    return {"--no-open", "--discover-opml", "--no-replace-running", "--port", "0", "--data-dir", data_dir().string()};
  }
  std::map<std::string, std::string> env() const { return {{"HOME", home_.path().string()}}; }

  // The console lines before the address, after a run that is stopped at once.
  std::vector<std::string> discovery_lines(const fs::path& program = PROGRAM,
                                           std::vector<std::string> before_args = {}) {
    // These must come first: when a launcher is started, the program's path has to stand before
    // the program's own options.
    std::vector<std::string> all = std::move(before_args);
    for (const std::string& arg : args()) all.push_back(arg);
    RunningProgram running(program, all, env());
    std::vector<std::string> lines = running.lines();
    // The program has ended before the function returns, so stored() does not read the database
    // while it is still running.
    EXPECT_EQ(running.stop(SIGTERM), 0);
    EXPECT_GE(lines.size(), 2u);
    // Drops the last two lines, so 3 lines leave 1. The check above does not stop the test, hence
    // the guard: with fewer than two lines the unsigned subtraction would wrap around.
    lines.resize(lines.size() >= 2 ? lines.size() - 2 : 0);
    return lines;
  }
  std::vector<Subscription> stored() const { return Store(data_dir() / "quarrowind.db").subscriptions(); }

  testing::TempDir home_;
};

using Lines = std::vector<std::string>;

TEST_F(DiscoveryProgramTest, NothingToFindLeavesTheStoreAlone) {
  EXPECT_EQ(discovery_lines(), Lines{NOTHING_FOUND});
  EXPECT_TRUE(stored().empty());
}

TEST_F(DiscoveryProgramTest, ReadsExportsFromDownloadsAndDesktopAndOnlyRealFiles) {
  write_file(home("Downloads") / MAC, opml(feed("A", "https://a.example/feed") + feed("B", "https://b.example/feed")));
  write_file(home("elsewhere") / "phone.opml", opml(feed("C", "https://c.example/feed")));
  // A link counts when it has an export name and leads to a regular file, whatever the target is
  // called.
  fs::create_symlink(home("elsewhere") / "phone.opml", home("Desktop") / PHONE);
  // This dangling link and the folder below bear export names but are passed over silently: they
  // do not show up as unreadable files either.
  fs::create_symlink(home("elsewhere") / "missing.opml", home("Documents") / MAC);
  fs::create_directory(home("Documents") / PHONE);
  write_file(home("Documents") / "Subscriptions.opml", opml(feed("X", "https://x.example/feed")));

  EXPECT_EQ(discovery_lines(), Lines{"3 Abos aus 2 OPML-Dateien verbunden (3 Abos insgesamt)."});
  const auto subscriptions = stored();
  ASSERT_EQ(subscriptions.size(), 3u);
  // Downloads is read before Desktop, so C follows A and B.
  EXPECT_EQ(subscriptions[2].url, "https://c.example/feed");
}

TEST_F(DiscoveryProgramTest, ExportsThatCannotBeReadAreOnlyCounted) {
  // The spaces alone are 2 * 1024 * 1024 bytes, so the markup takes the file over the limit. White
  // space after the root element is valid XML, which leaves the size as the only reason to refuse
  // it.
  const std::string too_large = opml(feed("A", "https://a.example/feed")) + std::string(2097152, ' ');
  write_file(home("Downloads") / MAC, too_large);
  write_file(home("Desktop") / PHONE, "Dies ist keine OPML-Datei.");
  EXPECT_EQ(discovery_lines(), (Lines{"Die gefundenen NetNewsWire-OPML-Dateien konnten nicht gelesen werden.",
                                      "2 OPML-Datei konnte nicht gelesen werden."}));

  // The two unreadable files are still in place, so the second run reads 1 and again counts 2
  // failures.
  write_file(home("Documents") / MAC, opml(feed("D", "https://d.example/feed")));
  EXPECT_EQ(discovery_lines(), (Lines{"1 Abos aus 1 OPML-Dateien verbunden (1 Abos insgesamt).",
                                      "2 OPML-Datei konnte nicht gelesen werden."}));
}

TEST_F(DiscoveryProgramTest, StoredSubscriptionsAreKeptAndWinOverExports) {
  {
    // The inner scope closes this store before the program opens the same database file.
    Store store(data_dir() / "quarrowind.db");
    store.import_subscriptions({{"https://a.example/feed", "A gespeichert", "", {}},
                                {"https://b.example/feed", "B gespeichert", "", {"Alt"}}});
  }
  write_file(home("Downloads") / MAC,
             opml("<outline text=\"Neu\">" + feed("B aus dem Export", "https://b.example/feed") + "</outline>" +
                  feed("C", "https://c.example/feed")));
  // The export holds 2 subscriptions, but B is already stored, so the total grows from 2 to 3.
  EXPECT_EQ(discovery_lines(), Lines{"2 Abos aus 1 OPML-Dateien verbunden (3 Abos insgesamt)."});
  const auto subscriptions = stored();
  ASSERT_EQ(subscriptions.size(), 3u);
  EXPECT_EQ(subscriptions[0].title, "A gespeichert");
  EXPECT_EQ(subscriptions[1].title, "B gespeichert");
  // The export cannot change a stored title, but its folder is added after the stored ones.
  EXPECT_EQ(subscriptions[1].folders, (std::vector<std::string>{"Alt", "Neu"}));
  EXPECT_EQ(subscriptions[2].url, "https://c.example/feed");
}

TEST_F(DiscoveryProgramTest, AnExportBesideTheProgramInDownloadsIsReadOnce) {
  // Makes the launch folder and Downloads the same folder; reading the export once per search root
  // would report 2 files.
  const fs::path copy = home("Downloads") / "quarrowind";
  // copy_file takes the permissions along, so the copy can be executed.
  fs::copy_file(PROGRAM, copy);
  write_file(home("Downloads") / MAC, opml(feed("A", "https://a.example/feed")));
  EXPECT_EQ(discovery_lines(copy), Lines{"1 Abos aus 1 OPML-Dateien verbunden (1 Abos insgesamt)."});
}

TEST_F(DiscoveryProgramTest, ThroughALauncherTheStartFileDecides) {
  // Started this way, the running executable is the loader, so /proc/self/exe does not lead to the
  // copy. The export lies only beside the copy, in a folder that is not searched otherwise, and is
  // found only if the launch folder is taken from the start file.
  const fs::path loader = "/lib64/ld-linux-x86-64.so.2";
  if (!fs::exists(loader)) GTEST_SKIP() << "no dynamic loader at " << loader;
  const fs::path copy = home("Programme") / "quarrowind";
  fs::copy_file(PROGRAM, copy);
  write_file(home("Programme") / PHONE, opml(feed("A", "https://a.example/feed")));
  EXPECT_EQ(discovery_lines(loader, {copy.string()}), Lines{"1 Abos aus 1 OPML-Dateien verbunden (1 Abos insgesamt)."});
}

TEST_F(DiscoveryProgramTest, EmbeddedExportsAreReadFirst) {
  write_file(home("Downloads") / MAC, opml(feed("Aus dem Download", "https://shared.example/feed")));
  // One embedded and one downloaded export make 2 files. Their 3 entries give 2 subscriptions
  // because the shared URL counts once, with the title of the embedded export, which is read
  // first.
  EXPECT_EQ(discovery_lines(EMBEDDED_PROGRAM), Lines{"2 Abos aus 2 OPML-Dateien verbunden (2 Abos insgesamt)."});
  const auto subscriptions = stored();
  ASSERT_EQ(subscriptions.size(), 2u);
  EXPECT_EQ(subscriptions[0].url, "https://shared.example/feed");
  EXPECT_EQ(subscriptions[0].title, "Aus dem Bundle");
  EXPECT_EQ(subscriptions[1].url, "https://bundle-only.example/feed");
}

}  // namespace
}  // namespace quarrowind
