// Runs the OPML reader over third-party OPML files: it must never crash, and
// every result must keep the promises of a subscription list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/errors.h"
#include "base/unicode.h"
#include "opml/parse_opml.h"
#include "url/simple_remote_url.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

// Returns an empty list when the corpus is not installed, which lets the caller skip. The check
// comes first because the directory iterator would throw on a missing folder.
std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path corpus = testing::corpus_dir();
  if (corpus.empty() || !std::filesystem::is_directory(corpus / "opml")) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus / "opml")) {
    if (entry.is_regular_file() && entry.path().extension() == ".opml") files.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting keeps the order of failures the same from run to
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

// Checks one parsed list with EXPECT only, so a bad file reports all its broken promises and the
// run goes on to the next file.
void expect_sound(const std::vector<Subscription>& records, const std::string& file) {
  EXPECT_FALSE(records.empty()) << file;
  std::set<std::string> urls;
  for (const Subscription& r : records) {
    // An address must already be in its final form: passing it through simple_remote_url again may
    // not change it.
    EXPECT_EQ(simple_remote_url(r.url), r.url) << file;
    EXPECT_TRUE(urls.insert(r.url).second) << file << ": duplicate " << r.url;
    EXPECT_FALSE(r.title.empty()) << file;
    EXPECT_LE(r.title.size(), 1000u) << file;
    EXPECT_TRUE(unicode::is_valid_utf8(r.title)) << file;
    EXPECT_TRUE(r.site_url.empty() || simple_remote_url(r.site_url) == r.site_url) << file;
    // The set drops duplicates, so equal sizes mean that no folder is listed twice for this feed.
    std::set<std::string> folders(r.folders.begin(), r.folders.end());
    EXPECT_EQ(folders.size(), r.folders.size()) << file;
    EXPECT_EQ(folders.count(""), 0u) << file;
  }
}

TEST(OpmlCorpus, EveryFileGivesSoundRecordsOrAKnownSentence) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no OPML corpus at ../shared/corpus/opml";
  // The sentences for too large a file and for too deeply nested folders are left out, so a corpus
  // file that triggers either one fails the test.
  const std::set<std::string> sentences = {
      "Die OPML-Datei ist kein gültiges XML.",
      "Die OPML-Datei enthält nicht erlaubte XML Deklarationen.",
      "Die Datei ist kein OPML-Export.",
      "Die OPML-Datei enthält keine Abos.",
      "Die OPML-Datei enthält keine gültigen Feedadressen.",
  };
  std::size_t read = 0;
  for (const auto& path : files) {
    const std::string data = testing::read_file(path);
    try {
      expect_sound(parse_opml(data), path.string());
      // Reached only when parsing did not throw. The final check on this counter keeps the test
      // from passing when the parser refuses every file.
      ++read;
    } catch (const InputError& error) {
      EXPECT_EQ(sentences.count(error.what()), 1u) << path << ": " << error.what();
    }
  }
  EXPECT_GT(read, 0u);
}

TEST(OpmlCorpus, ReadsKnownSubscriptionLists) {
  const std::filesystem::path corpus = testing::corpus_dir();
  const std::filesystem::path top100 = corpus / "opml/node-opmlparser/test/opml/top100.opml";
  const std::filesystem::path list = corpus / "opml/holllo-opml/opml_api/tests/spec_samples/subscriptionList.opml";
  // An empty corpus path must be tested too, since the joined paths would then be relative to the
  // working directory and might exist by chance.
  if (corpus.empty() || !std::filesystem::exists(top100) || !std::filesystem::exists(list)) {
    GTEST_SKIP() << "OPML corpus files not present";
  }
  const auto hundred = parse_opml(testing::read_file(top100));
  // Exact counts catch feeds that are silently lost or doubled, which the general checks above
  // cannot see.
  EXPECT_EQ(hundred.size(), 100u);
  const auto subscriptions = parse_opml(testing::read_file(list));
  EXPECT_EQ(subscriptions.size(), 13u);
}

}  // namespace
}  // namespace quarrowind
