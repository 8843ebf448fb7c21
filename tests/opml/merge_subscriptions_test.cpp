/*
 * These tests merge several subscription lists into one, with the address as the key. Groups are
 * read in order, and the first record for an address sets its title and its place in the result.
 * Values are cleaned during the merge, so the input need not come from the OPML reader.
 */
#include "opml/merge_subscriptions.h"

#include <gtest/gtest.h>

namespace quarrowind {
namespace {

Subscription record(std::string url, std::string title, std::string site_url, std::vector<std::string> folders) {
  return Subscription{std::move(url), std::move(title), std::move(site_url), std::move(folders)};
}

TEST(MergeSubscriptions, TheFirstSourceKeepsTitleAndSiteAndFoldersAreOnlyAdded) {
  // The empty site of a.example is filled by the second group, but the site that b.example already
  // has stays. Folders X and then Y, X merge to X, Y.
  const std::vector<std::vector<Subscription>> groups = {
      {record("http://a.example/", "Alt", "", {"X"}), record("http://b.example/", "B", "http://b.example/", {})},
      {record("http://a.example/", "Neu", "http://a.example/", {"Y", "X"}),
       record("http://b.example/", "B2", "http://elsewhere.example/", {"Z"}),
       record("http://c.example/", "C", "", {})},
  };
  const std::vector<Subscription> expected = {
      record("http://a.example/", "Alt", "http://a.example/", {"X", "Y"}),
      record("http://b.example/", "B", "http://b.example/", {"Z"}),
      record("http://c.example/", "C", "", {}),
  };
  EXPECT_EQ(merge_subscriptions(groups), expected);
}

TEST(MergeSubscriptions, CleansValuesAndDropsWhatIsUnusable) {
  // This title is 2001 bytes long and its last character takes two. A cut at 2000 would split that
  // character, so 1999 bytes remain.
  const std::string long_title = std::string(1999, 't') + "\xc3\xa4";
  // Records without a usable remote address vanish along with their folders. For a.example the
  // blank title becomes the host name, and CR LF becomes LF, so the later A\nB is a duplicate. The
  // NUL folder needs an explicit length, as a plain literal would be empty.
  const std::vector<std::vector<Subscription>> groups = {
      {record("ftp://bad.example/", "Bad", "", {"X"}),
       record("", "Empty", "", {}),
       record("  http://a.example/ ", "  ", "not a site", {"", "  ", "A\r\nB", std::string(4001, 'f')}),
       record("http://b.example/", long_title, "", {}),
       record("http://a.example/", "Later", "", {"A\nB", std::string("\0", 1)})},
  };
  const auto merged = merge_subscriptions(groups);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], record("http://a.example/", "a.example", "", {"A\nB", std::string(4000, 'f')}));
  EXPECT_EQ(merged[1].title, std::string(1999, 't'));
  EXPECT_TRUE(merge_subscriptions({}).empty());
}

}  // namespace
}  // namespace quarrowind
