/*
 * Checks discovery by direct calls on a temporary folder tree, without starting the program.
 * Search roots go into discover_opml_files, which returns the paths of the exports it finds;
 * load_discovered_subscriptions takes such paths together with embedded exports and returns merged
 * records plus the names of sources read and failed. parse_opml_file is tested alone for its size
 * limit and for the kind of error it raises.
 */
#include "app/discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <system_error>

#include "base/constants.h"
#include "base/errors.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const char* const MAC = "Subscriptions-OnMyMac.opml";
const char* const PHONE = "Subscriptions-OnMyiPhone.opml";

std::string opml_with(const std::string& url, const std::string& title) {
  return "<?xml version=\"1.0\"?><opml version=\"1.0\"><body><outline text=\"" + title + "\" xmlUrl=\"" + url +
         "\"/></body></opml>";
}

class Discovery : public ::testing::Test {
 protected:
  // Returns the resolved path because the search reports resolved paths too; a temporary folder
  // behind a link would otherwise break the comparisons. The folder is created first, as
  // canonical() throws on a missing path.
  fs::path folder(const std::string& name) {
    const fs::path path = dir_ / name;
    fs::create_directories(path);
    return fs::canonical(path);
  }
  TempDir dir_;
};

TEST_F(Discovery, FindsOnlyRegularFilesWithTheExportNamesEachOnceInRootOrder) {
  const fs::path launch = folder("app");
  const fs::path downloads = folder("home/Downloads");
  const fs::path desktop = folder("home/Desktop");
  const fs::path documents = folder("home/Documents");
  const fs::path elsewhere = folder("elsewhere");

  write_file(launch / PHONE, opml_with("https://l.example/feed", "L"));
  write_file(downloads / MAC, opml_with("https://d.example/feed", "D"));
  // Names must match in exact case. This needs a case-sensitive file system; on another one it
  // would overwrite the export just written.
  write_file(downloads / "Subscriptions-OnMyMac.OPML", "other case");
  write_file(downloads / "Subscriptions.opml", "other name");
  write_file(elsewhere / "real.opml", opml_with("https://k.example/feed", "K"));
  fs::create_symlink(elsewhere / "real.opml", desktop / PHONE);
  fs::create_symlink(elsewhere / "missing.opml", documents / MAC);  // dangling
  fs::create_directory(documents / PHONE);                           // a folder, not a file
  fs::create_directory(desktop / "sub");
  write_file(desktop / "sub" / MAC, opml_with("https://s.example/feed", "S"));  // subfolders are not searched

  // Downloads given twice and reached again through a link: its file is found once.
  fs::create_directory_symlink(downloads, dir_ / "linked-downloads");
  const auto found = discover_opml_files({launch, downloads, desktop, documents, dir_ / "linked-downloads", downloads},
                                         dir_ / "home");
  // Results follow the order of the roots, and a link is reported as its target. The last two
  // roots lead to the Downloads file again and add nothing.
  const std::vector<fs::path> expected = {launch / PHONE, downloads / MAC, elsewhere / "real.opml"};
  EXPECT_EQ(found, expected);
}

TEST_F(Discovery, ExpandsALeadingTildeAndSkipsMissingRoots) {
  const fs::path home = folder("home");
  const fs::path downloads = folder("home/Downloads");
  write_file(downloads / MAC, opml_with("https://d.example/feed", "D"));
  // A missing root is skipped without an error. "~" alone is the home folder, which holds no
  // export directly, so only the first root yields a file.
  const auto found = discover_opml_files({"~/Downloads", dir_ / "does-not-exist", "~"}, home);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], downloads / MAC);
}

TEST_F(Discovery, StandardRootsAreTheLaunchDirectoryThenThreeHomeFolders) {
  const fs::path home = "/home/someone";
  const auto roots = standard_search_roots(home);
  ASSERT_EQ(roots.size(), 4u);
  EXPECT_EQ(roots[0], launch_dir());
  EXPECT_EQ(roots[1], home / "Downloads");
  EXPECT_EQ(roots[2], home / "Desktop");
  EXPECT_EQ(roots[3], home / "Documents");
  // Without a home folder only the launch directory remains, rather than relative paths such as
  // "Downloads".
  EXPECT_EQ(standard_search_roots({}).size(), 1u);
}

TEST(LaunchDir, IsTheFolderOfTheRunningExecutable) {
  EXPECT_EQ(launch_dir(), fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(Discovery, ReadsAFileUpToTheSizeLimit) {
  const std::string head = "<?xml version=\"1.0\"?><opml version=\"1.0\"><body><outline text=\"A\" "
                           "xmlUrl=\"https://a.example/feed\"/></body></opml>";
  // Pads the document to exactly MAX_OPML_BYTES. Line breaks after the root element are valid XML,
  // so it still parses, and the limit itself proves to be allowed.
  std::string exact = head + std::string(MAX_OPML_BYTES - head.size(), '\n');
  write_file(dir_ / "exact.opml", exact);
  EXPECT_EQ(parse_opml_file(dir_ / "exact.opml").size(), 1u);

  // One byte more is enough to be refused.
  write_file(dir_ / "large.opml", exact + "\n");
  // Written out instead of EXPECT_THROW because the message is checked as well.
  try {
    parse_opml_file(dir_ / "large.opml");
    ADD_FAILURE() << "a file over the limit was read";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(), "Die OPML-Datei ist größer als 2 MB.");
  }
  // An endless source is never read beyond the limit.
  EXPECT_THROW(parse_opml_file("/dev/zero"), InputError);
}

TEST_F(Discovery, FilesThatCannotBeReadRaiseSystemErrors) {
  EXPECT_THROW(parse_opml_file(dir_ / "missing.opml"), std::system_error);
  // Linux lets a folder be opened for reading and fails only at the read, so an error there has to
  // be reported too, not just one from opening.
  EXPECT_THROW(parse_opml_file(folder("a-folder")), std::system_error);
}

TEST_F(Discovery, LoadsEverySourceInOrderAndCountsFailuresByName) {
  const std::string bundled = opml_with("https://shared.example/feed", "Aus dem Bundle");
  write_file(dir_ / MAC, "<opml version=\"1.0\"><body><outline text=\"Download\" xmlUrl=\"https://shared.example/feed\"/>"
                          "<outline text=\"Neu\" xmlUrl=\"https://new.example/feed\"/></body></opml>");
  // Can be read but is not XML, whereas gone.opml below does not exist; both must end up in
  // `failed` without an exception leaving the call.
  write_file(dir_ / PHONE, "kein OPML");
  const std::vector<OpmlSource> sources = {EmbeddedExport{"Bundle.opml", bundled}, dir_ / MAC, dir_ / PHONE,
                                           dir_ / "gone.opml"};
  const DiscoveredSubscriptions result = load_discovered_subscriptions(sources);
  // The two good sources hold 3 entries, but the shared URL is kept once, with the title from the
  // earlier source.
  ASSERT_EQ(result.records.size(), 2u);
  EXPECT_EQ(result.records[0].url, "https://shared.example/feed");
  EXPECT_EQ(result.records[0].title, "Aus dem Bundle");
  EXPECT_EQ(result.records[1].url, "https://new.example/feed");
  // Files are listed by their bare name without the folder, embedded exports by the name they were
  // given.
  EXPECT_EQ(result.read, (std::vector<std::string>{"Bundle.opml", MAC}));
  EXPECT_EQ(result.failed, (std::vector<std::string>{PHONE, "gone.opml"}));
}

// Holds because this test program has no export compiled in.
TEST(EmbeddedSources, AreEmptyWithoutABundle) { EXPECT_TRUE(embedded_opml_sources().empty()); }

}  // namespace
}  // namespace quarrowind
