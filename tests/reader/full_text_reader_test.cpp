// The on-demand full text against a real store in a temporary folder and a
// fake page fetcher that counts its calls and can be held.
#include "reader/full_text_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;

// Characters of two bytes each, so that a count of bytes would be wrong.
std::string umlauts(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xc3\xa4";
  return text;
}

class FullTextReaderTest : public ::testing::Test {
 protected:
  // The reader keeps only a callback holding `this`. Members are built in declaration order, so
  // mutex_ and page_text_ do not exist yet while reader_ is built; a page can be fetched only once
  // construction is over.
  FullTextReaderTest()
      : store_(std::make_shared<Store>(tmp_ / "quarrowind.db")),
        reader_(store_, [this](const std::string& url) { return fetch_page(url); }) {
    feed_ = store_->import_subscriptions({{"https://a.example/feed", "Alpha", "", {}}}).feed_ids[0];
  }

  // Stores one article and returns its id; the content is written as given,
  // past the clean-up a fetch result gets.
  std::int64_t add_article(const std::string& content, const std::string& link) {
    // Sixty letters and four digits give a 64-character key, the first ending in 1000. The counter
    // makes each key new, so the SELECT below finds exactly the article just saved.
    const std::string key = std::string(60, 'c') + std::to_string(1000 + next_key_++);
    FetchResult result;
    result.feed_id = feed_;
    result.parsed.title = "Alpha";
    result.parsed.items.push_back(ArticleItem{key, "Titel", link, "", "x"});
    store_->save_fetch(result);
    return store_->write([&](Connection& c) {
      Statement id = c.prepare("SELECT id FROM articles WHERE article_key = ?");
      id.bind_all(key);
      id.step();
      const std::int64_t article_id = id.integer(0);
      c.prepare("UPDATE articles SET content = ? WHERE id = ?").bind_all(content, article_id).run();
      return article_id;
    });
  }

  std::string stored_content(std::int64_t id) { return store_->article(id).content; }

  // The URL is recorded before the wait, so a test can tell that a held fetch has begun. Failed
  // fetches are counted as well, because fail_ is looked at only after that.
  std::string fetch_page(const std::string& url) {
    std::unique_lock guard(mutex_);
    fetched_.push_back(url);
    changed_.notify_all();
    changed_.wait(guard, [&] { return !hold_; });
    if (fail_) throw FetchError("Die Originalseite ist nicht erreichbar.");
    return page_text_;
  }

  std::size_t fetch_count() {
    std::lock_guard guard(mutex_);
    return fetched_.size();
  }

  testing::TempDir tmp_;
  std::shared_ptr<Store> store_;
  FullTextReader reader_;
  std::int64_t feed_ = 0;
  int next_key_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> fetched_;
  // Guarded by mutex_ when a second thread is reading. The tests set fail_ and page_text_ without
  // the lock, which works because no other thread is running at that moment.
  bool hold_ = false;
  bool fail_ = false;
  std::string page_text_ = std::string(400, 'z');
};

TEST_F(FullTextReaderTest, FetchesOnlyShortTextsWithALink) {
  struct Case {
    std::string content;
    std::string link;
    bool fetched;
  };
  // The limit lies at 160 characters: 159 umlauts are 318 bytes and still count as short. The
  // third text has 181 characters with its line break and notice, yet counts as 150 and is
  // fetched. The last one is short but has no link to fetch from.
  const Case cases[] = {
      {umlauts(159), "https://a.example/1", true},
      {umlauts(160), "https://a.example/2", false},
      // The delivery notice is not counted, wherever it stands.
      {umlauts(150) + "\nDelivered by PolitePol service", "https://a.example/3", true},
      {"Delivered by PolitePol service\n" + umlauts(159), "https://a.example/4", true},
      {"kurz", "", false},
  };
  for (const Case& c : cases) {
    const std::int64_t id = add_article(c.content, c.link);
    // The fixture's list of fetches grows over all cases, so only the difference tells whether
    // this read fetched.
    const std::size_t before = fetch_count();
    const Article article = reader_.article_for_reading(id);
    EXPECT_EQ(fetch_count() - before, c.fetched ? 1u : 0u) << c.link;
    EXPECT_EQ(article.content, c.fetched ? page_text_ : c.content) << c.link;
    EXPECT_EQ(stored_content(id), c.fetched ? page_text_ : c.content) << c.link;
    if (c.fetched) {
      EXPECT_EQ(fetched_.back(), c.link);
    }
  }
}

TEST_F(FullTextReaderTest, FailedFetchAnswersTheStoredArticleAndIsNotTriedAgain) {
  const std::int64_t id = add_article("Kurzer Anriss", "https://a.example/1");
  fail_ = true;
  // The first round meets the FetchError and must not let it through; the second must answer from
  // the store, so the count stays at 1.
  for (int i = 0; i < 2; ++i) {
    const Article article = reader_.article_for_reading(id);
    EXPECT_EQ(article.content, "Kurzer Anriss");
    EXPECT_EQ(article.link, "https://a.example/1");
  }
  EXPECT_EQ(fetch_count(), 1u);
  EXPECT_EQ(stored_content(id), "Kurzer Anriss");
}

TEST_F(FullTextReaderTest, OnlyALongerTextIsStoredAndEachPageIsTriedOnce) {
  // Both texts have 11 characters, and an equal length is not enough to replace the stored one.
  // The 400-character page that follows would win, but this article has had its one try.
  const std::int64_t same = add_article("Gleich lang", "https://a.example/1");
  page_text_ = "Ebenso lang";  // as many characters as the stored text
  EXPECT_EQ(reader_.article_for_reading(same).content, "Gleich lang");
  EXPECT_EQ(stored_content(same), "Gleich lang");
  page_text_ = std::string(400, 'z');
  EXPECT_EQ(reader_.article_for_reading(same).content, "Gleich lang");  // tried already
  EXPECT_EQ(fetch_count(), 1u);

  const std::int64_t empty_page = add_article("Anriss", "https://a.example/2");
  page_text_ = "";
  EXPECT_EQ(reader_.article_for_reading(empty_page).content, "Anriss");
  EXPECT_EQ(stored_content(empty_page), "Anriss");
}

TEST_F(FullTextReaderTest, UnknownArticleIsNotFound) {
  EXPECT_THROW(reader_.article_for_reading(4242), NotFoundError);
  EXPECT_EQ(fetch_count(), 0u);
}

TEST_F(FullTextReaderTest, SimultaneousReadsFetchThePageOnce) {
  const std::int64_t id = add_article("Kurzer Anriss", "https://a.example/1");
  {
    // Set before the thread starts, or the first fetch could be finished before the second read
    // takes place.
    std::lock_guard guard(mutex_);
    hold_ = true;
  }
  Article first;
  std::thread reading([&] { first = reader_.article_for_reading(id); });
  {
    // Once a URL is recorded, the first reader's fetch is under way and held. The time limit turns
    // a fetch that never starts into a failed test instead of a hang.
    std::unique_lock guard(mutex_);
    ASSERT_TRUE(changed_.wait_for(guard, 5s, [&] { return !fetched_.empty(); }));
  }
  // The second reader neither waits for the first fetch nor starts its own.
  EXPECT_EQ(reader_.article_for_reading(id).content, "Kurzer Anriss");
  {
    std::lock_guard guard(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // The hold has to be lifted before this join, which would otherwise wait forever. `first` is
  // written by the other thread and may be read only from here on.
  reading.join();
  EXPECT_EQ(first.content, page_text_);
  EXPECT_EQ(fetch_count(), 1u);
}

}  // namespace
}  // namespace quarrowind
