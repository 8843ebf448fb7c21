// A fresh store in a temporary folder for one test, with helpers to build
// subscription records, fetch results and articles, and to read back single
// values with plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/store.h"
#include "testing/temp_dir.h"

namespace quarrowind::testing {

inline Subscription subscription(const std::string& url, const std::string& title,
                                 std::vector<std::string> folders = {}, const std::string& site_url = "") {
  return {url, title, site_url, std::move(folders)};
}

// A 64-digit hexadecimal article key derived from n.
inline std::string article_key(std::uint64_t n) {
  char text[65];
  std::snprintf(text, sizeof text, "%064llx", static_cast<unsigned long long>(n));
  return text;
}

inline ArticleItem item(std::uint64_t key, const std::string& title, const std::string& content = "",
                        const std::string& published = "", const std::string& link = "") {
  return {article_key(key), title, link, published, content};
}

inline FetchResult fetched(std::int64_t feed_id, std::vector<ArticleItem> items, const std::string& title = "Feed",
                           const std::string& site_url = "") {
  FetchResult result;
  result.feed_id = feed_id;
  result.etag = "\"etag\"";
  result.last_modified = "Wed, 01 May 2024 09:30:00 GMT";
  result.parsed = {title, site_url, std::move(items)};
  return result;
}

// An article filter from its parts; a feed or folder by id_choice().
inline IdChoice id_choice(std::int64_t id) { return {true, id}; }
inline ArticleFilter article_filter(ArticleMode mode = ArticleMode::All, IdChoice feed = {}, IdChoice folder = {},
                                    std::string search = "") {
  return {mode, feed, folder, std::move(search)};
}

// Each view once, and a feed and a folder list, without a search: feed 2 and
// folder 1 must exist in the caller's library.
inline std::vector<ArticleFilter> view_and_scope_filters() {
  return {ArticleFilter{}, article_filter(ArticleMode::Unread), article_filter(ArticleMode::Starred),
          article_filter(ArticleMode::All, id_choice(2)), article_filter(ArticleMode::Unread, {}, id_choice(1))};
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store(tmp / "quarrowind.db") {}

  // One integer from a fixed query with optional bound values.
  template <typename... Args>
  std::int64_t integer(const std::string& sql, const Args&... args) {
    return store.read([&](Connection& c) {
      Statement s = c.prepare(sql);
      s.bind_all(args...);
      EXPECT_TRUE(s.step()) << sql;
      return s.integer(0);
    });
  }

  template <typename... Args>
  std::string text(const std::string& sql, const Args&... args) {
    return store.read([&](Connection& c) {
      Statement s = c.prepare(sql);
      s.bind_all(args...);
      EXPECT_TRUE(s.step()) << sql;
      return s.text(0);
    });
  }

  // Sets columns of an article directly, for states no operation produces quickly.
  void set_article(std::int64_t id, const std::string& assignments) {
    store.write([&](Connection& c) {
      c.prepare("UPDATE articles SET " + assignments + " WHERE id = ?").bind_all(id).run();
    });
  }

  std::int64_t article_id(std::uint64_t key) {
    return integer("SELECT id FROM articles WHERE article_key = ?", article_key(key));
  }

  TempDir tmp;
  Store store;
};

}  // namespace quarrowind::testing
