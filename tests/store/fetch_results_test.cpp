/*
 * Checks what the store keeps when fetch results, fetch errors and full texts are written to it.
 * Each test saves through the public calls and then looks at the rows with plain SQL or feed_rows.
 * Articles are recognised by their key, so saving the same item number again updates a row instead
 * of adding one. To make an unwanted write visible, some tests first put values into the rows that
 * no fetch would produce.
 */
#include <gtest/gtest.h>

#include "base/constants.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::fetched;
using testing::item;
using testing::subscription;

// Starts each test with two feeds and no articles. Importing a list again removes the feeds it
// leaves out, which the test for a removed feed relies on.
class FetchResultsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    const auto ids = store
                         .import_subscriptions({subscription("https://a.example/feed", "A"),
                                                subscription("https://b.example/feed", "B")})
                         .feed_ids;
    feed = ids[0];
    other = ids[1];
  }

  std::int64_t feed = 0;
  std::int64_t other = 0;
};

// Both texts are saved in turn under one key; `kept` is the content expected afterwards.
struct ContentCase {
  const char* stored;
  const char* incoming;
  const char* kept;
};

// Lengths count characters, not bytes: "ä" is one character of two bytes.
class ContentRuleTest : public FetchResultsTest, public ::testing::WithParamInterface<ContentCase> {};

// Counting bytes would give the wrong answer for "ääää" followed by "abcde": 8 bytes against 5
// would keep the old text, while 4 characters against 5 replace it.
TEST_P(ContentRuleTest, ContentIsReplacedOnlyByContentAtLeastAsLong) {
  const ContentCase& c = GetParam();
  store.save_fetch(fetched(feed, {item(1, "T", c.stored)}));
  store.save_fetch(fetched(feed, {item(1, "T", c.incoming)}));
  EXPECT_EQ(text("SELECT content FROM articles"), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentRuleTest,
                         ::testing::Values(ContentCase{"abc", "ab", "abc"},             // shorter: kept
                                           ContentCase{"abc", "xyz", "xyz"},            // equal: replaced
                                           ContentCase{"abc", "abcd", "abcd"},          // longer: replaced
                                           ContentCase{"ääää", "abcde", "abcde"},       // 4 chars, 8 bytes
                                           ContentCase{"abcde", "äää", "abcde"},        // 3 chars, 6 bytes
                                           ContentCase{"Volltext", "", "Volltext"}));  // empty never wins

TEST_F(FetchResultsTest, RepeatedFetchAddsNothingAndKeepsMarksAndFirstStoredTime) {
  store.save_fetch(fetched(feed, {item(1, "Erster", "text", "2024-05-01T09:30:00Z", "https://a.example/1"),
                                  item(2, "Zweiter")}));
  const auto id = article_id(1);
  // An old first-stored time, so that an overwritten one is noticed even when all saves happen
  // within the same second.
  set_article(id, "is_read = 1, is_starred = 1, inserted_at = '2000-01-01T00:00:00Z'");

  // The same key later comes from another feed with new fields.
  store.save_fetch(fetched(other, {item(1, "Neu", "text", "2024-06-01T00:00:00Z", "https://b.example/1")}));
  store.save_fetch(fetched(other, {item(1, "Neu", "text", "2024-06-01T00:00:00Z", "https://b.example/1")}));
  // Item 2 is missing from the later results and still stays; item 1 moves to the other feed under
  // its old id.
  EXPECT_EQ(integer("SELECT count(*) FROM articles"), 2);
  EXPECT_EQ(article_id(1), id);
  EXPECT_EQ(text("SELECT title || ' ' || link || ' ' || published || ' ' || inserted_at FROM articles WHERE id = ?",
                 id),
            "Neu https://b.example/1 2024-06-01T00:00:00Z 2000-01-01T00:00:00Z");
  EXPECT_EQ(integer("SELECT feed_id FROM articles WHERE id = ?", id), other);
  // Both marks are 1, so a sum of 2 means neither was lost.
  EXPECT_EQ(integer("SELECT is_read + is_starred FROM articles WHERE id = ?", id), 2);
}

TEST_F(FetchResultsTest, FullResultUpdatesTheFeedAndNewArticlesStartUnread) {
  // Puts an error in place first, so that the empty one below shows it was cleared.
  store.save_error(feed, "kaputt");
  FetchResult result = fetched(feed, {item(1, "T")}, "", "https://a.example/");
  result.etag.clear();  // an absent header clears the stored one
  store.save_fetch(result);
  const auto row = store.feed_rows(std::vector<std::int64_t>{feed}).at(0);
  // An empty title in the document is stored as this fixed name.
  EXPECT_EQ(row.title, "Unbenannter Feed");
  EXPECT_EQ(row.site_url, "https://a.example/");
  EXPECT_EQ(row.etag, "");
  EXPECT_EQ(row.last_modified, "Wed, 01 May 2024 09:30:00 GMT");
  EXPECT_EQ(row.error, "");
  // The article and its feed get the same time value from one save.
  EXPECT_EQ(text("SELECT inserted_at FROM articles"), row.last_checked);
  EXPECT_EQ(integer("SELECT is_read + is_starred FROM articles"), 0);
}

TEST_F(FetchResultsTest, NotModifiedChangesOnlyLastCheckedAndError) {
  store.save_fetch(fetched(feed, {item(1, "T")}, "Document"));
  store.save_error(feed, "kaputt");
  set_article(article_id(1), "content = 'x'");
  store.write([&](Connection& c) {
    // Emptied because a new check within the same second could not be told from the old value.
    c.prepare("UPDATE feeds SET last_checked = '' WHERE id = ?").bind_all(feed).run();
  });
  // Title and etag are empty in this result. In a full result an empty etag clears the stored one;
  // here both stored values must survive.
  FetchResult result;
  result.feed_id = feed;
  result.not_modified = true;
  store.save_fetch(result);
  const auto row = store.feed_rows(std::vector<std::int64_t>{feed}).at(0);
  EXPECT_EQ(row.title, "Document");
  EXPECT_EQ(row.etag, "\"etag\"");
  EXPECT_EQ(row.error, "");
  EXPECT_NE(row.last_checked, "");
  EXPECT_EQ(text("SELECT content FROM articles"), "x");
}

TEST_F(FetchResultsTest, ResultForRemovedFeedStoresNothing) {
  // Imports only the second feed, which removes the first.
  store.import_subscriptions({subscription("https://b.example/feed", "B")});
  EXPECT_THROW(store.save_fetch(fetched(feed, {item(1, "T")})), DatabaseError);
  EXPECT_EQ(integer("SELECT count(*) FROM articles"), 0);
  // Without articles there is nothing that needs the missing feed, so the same result passes
  // quietly.
  EXPECT_NO_THROW(store.save_fetch(fetched(feed, {})));
}

TEST_F(FetchResultsTest, ErrorMessagesAreBoundedAndNeverEmpty) {
  struct Case {
    std::string message;
    std::string stored;
  };
  // The limit is 300 bytes, and a cut there would split the last letter. It is dropped whole,
  // which leaves 299 bytes.
  const std::string long_text = std::string(299, 'x') + "ä";  // 301 bytes: the "ä" does not fit
  const std::vector<Case> cases = {
      {"Zeitüberschreitung", "Zeitüberschreitung"},
      {long_text, std::string(299, 'x')},
      {std::string(400, 'y'), std::string(300, 'y')},
      {"", "Abruf fehlgeschlagen"},
      {" \r\n\t ", "Abruf fehlgeschlagen"},
      {std::string("\0", 1), "Abruf fehlgeschlagen"},
      {"  Fehler\r\nZeile 2  ", "Fehler\nZeile 2"},
  };
  // Stores an etag, so the loop can check that saving an error leaves it alone.
  store.save_fetch(fetched(feed, {}));
  for (const Case& c : cases) {
    store.save_error(feed, c.message);
    const auto row = store.feed_rows(std::vector<std::int64_t>{feed}).at(0);
    EXPECT_EQ(row.error, c.stored) << c.message;
    EXPECT_EQ(row.etag, "\"etag\"");
  }
  // An unknown feed is ignored and raises no error.
  EXPECT_NO_THROW(store.save_error(12345, "kaputt"));
}

TEST_F(FetchResultsTest, ArticleContentIsCleanedAndEmptyResultWritesNothing) {
  store.save_fetch(fetched(feed, {item(1, "T", "Anriss")}));
  const auto id = article_id(1);
  // Nothing is left once the notice is removed, and an empty text must not replace the stored one.
  store.save_article_content(id, "Delivered by PolitePol service");
  EXPECT_EQ(text("SELECT content FROM articles"), "Anriss");
  store.save_article_content(id, "  \r\n ");
  EXPECT_EQ(text("SELECT content FROM articles"), "Anriss");

  // Line ends become plain newlines, the notice goes with its line, and the blank line between
  // paragraphs stays.
  store.save_article_content(id, "Erster Absatz\r\n\r\nZweiter\nDelivered by PolitePol service\n");
  EXPECT_EQ(text("SELECT content FROM articles"), "Erster Absatz\n\nZweiter");
  // No comparison here: a shorter text is stored too.
  store.save_article_content(id, "Kurz");
  EXPECT_EQ(text("SELECT content FROM articles"), "Kurz");
  // No article has this id; the call does nothing and does not throw.
  EXPECT_NO_THROW(store.save_article_content(id + 100, "Text"));

  const std::string huge(MAX_ARTICLE_BYTES + 50, 'z');
  store.save_article_content(id, huge);
  // length() counts characters, which equals the byte limit here because the text is plain ASCII.
  // The 50 bytes beyond it are cut off.
  EXPECT_EQ(integer("SELECT length(content) FROM articles"), static_cast<std::int64_t>(MAX_ARTICLE_BYTES));
}

}  // namespace
}  // namespace quarrowind
