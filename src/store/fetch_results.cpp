// Storing what a refresh brings: a fetched feed with its articles, a failed
// fetch, and a full text fetched for one article on demand.
#include <string>

#include "base/constants.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "store/store.h"

namespace quarrowind {
namespace {

constexpr std::size_t MAX_ERROR_BYTES = 300;

}  // namespace

void Store::save_fetch(const FetchResult& result) {
  const std::string now = now_text();
  write_own([&](Connection& connection, const detail::ReadModel*, ModelChange& model_change) {
    if (result.not_modified) {
      connection.cached("UPDATE feeds SET last_checked = ?, error = '' WHERE id = ?")->bind_all(now, result.feed_id).run();
      model_change = [&](detail::ReadModel& model) {
        model.set_feed_checked(result.feed_id, std::nullopt, now, "");
      };
      return;
    }
    const ParsedFeed& parsed = result.parsed;
    const std::string feed_title = parsed.title.empty() ? std::string(messages::UNTITLED_FEED) : parsed.title;
    connection
        .cached(
            "UPDATE feeds SET title = ?, site_url = ?, etag = ?, last_modified = ?, last_checked = ?, error = '' "
            "WHERE id = ?")
        ->bind_all(feed_title, parsed.site_url, result.etag, result.last_modified, now, result.feed_id)
        .run();

    // Content is replaced only by content at least as long (in characters),
    // so a full text fetched on demand survives later teasers. Marks and the
    // first-stored time stay with the article for life. An article that
    // would stay exactly as it is is not written at all: every row written
    // costs copies of its pages in the log.
    // Two things the engine makes expensive for every row are left out of
    // the upsert. It returns no rows (RETURNING opens and fills a temporary
    // table per row): an inserted row is known by its row id and what was
    // bound, an updated one is read back by key. And it does not set
    // feed_id: an update of a foreign key column makes the engine copy every
    // page the statement touches, in case the check at its end fails. The
    // rare article that another feed holds is moved by a statement of its
    // own after the upsert (its WHERE still counts it as changed).
    const Connection::Cached upsert = connection.cached(
        "INSERT INTO articles (feed_id, article_key, title, link, content, published, inserted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT (article_key) DO UPDATE SET "
        "title = excluded.title, link = excluded.link, published = excluded.published, "
        "content = CASE WHEN length(excluded.content) >= length(articles.content) "
        "THEN excluded.content ELSE articles.content END "
        "WHERE articles.feed_id IS NOT excluded.feed_id OR articles.title IS NOT excluded.title "
        "OR articles.link IS NOT excluded.link OR articles.published IS NOT excluded.published "
        "OR (length(excluded.content) >= length(articles.content) AND articles.content IS NOT excluded.content)");
    const Connection::Cached updated = connection.cached(
        "SELECT id, feed_id, inserted_at, is_read, is_starred FROM articles WHERE article_key = ?");
    const Connection::Cached move = connection.cached("UPDATE articles SET feed_id = ? WHERE id = ?");
    // What the model needs of each written row beyond the item itself.
    struct Stored {
      std::size_t item;
      std::int64_t id;
      std::string inserted_at;
      bool read;
      bool starred;
    };
    std::vector<Stored> stored;
    stored.reserve(parsed.items.size());
    for (std::size_t i = 0; i < parsed.items.size(); ++i) {
      const ArticleItem& item = parsed.items[i];
      // The engine gives a new row the id 0 only when the largest stored id
      // is -1; such a row is merely read back like an updated one.
      sqlite3_set_last_insert_rowid(connection.handle(), 0);
      upsert->bind_all(result.feed_id, item.key, item.title, item.link, item.content, item.published, now).run();
      upsert->reset();
      if (connection.changes() == 0) continue;  // left as stored
      if (const std::int64_t inserted = connection.last_insert_id(); inserted != 0) {
        stored.push_back({i, inserted, now, false, false});  // the defaults of both marks
        continue;
      }
      if (!updated->bind_all(item.key).step()) throw DatabaseError(SQLITE_INTERNAL, "updated article not found");
      stored.push_back(
          {i, updated->integer(0), updated->text(2), updated->integer(3) != 0, updated->integer(4) != 0});
      const bool elsewhere = updated->is_null(1) || updated->integer(1) != result.feed_id;
      updated->reset();
      if (elsewhere) {
        move->bind_all(result.feed_id, stored.back().id).run();
        move->reset();
      }
    }
    model_change = [&, stored = std::move(stored), feed_title](detail::ReadModel& model) {
      model.set_feed_checked(result.feed_id, feed_title, now, "");
      for (const Stored& row : stored) {
        const ArticleItem& item = parsed.items[row.item];
        model.put_article(
            {row.id, result.feed_id, item.title, item.published, row.inserted_at, row.read, row.starred});
      }
    };
  });
}

void Store::save_error(std::int64_t feed_id, std::string_view message) {
  std::string text = clean_text(message, MAX_ERROR_BYTES);
  if (text.empty()) text = messages::FETCH_FAILED;
  const std::string now = now_text();
  write_own([&](Connection& connection, const detail::ReadModel*, ModelChange& model_change) {
    connection.cached("UPDATE feeds SET last_checked = ?, error = ? WHERE id = ?")->bind_all(now, text, feed_id).run();
    model_change = [&](detail::ReadModel& model) { model.set_feed_checked(feed_id, std::nullopt, now, text); };
  });
}

void Store::save_article_content(std::int64_t article_id, std::string_view content) {
  const std::string text = strip_known_boilerplate(clean_text(content, MAX_ARTICLE_BYTES));
  if (text.empty()) return;
  // Texts are not in the model: it stays exact.
  write_own([&](Connection& connection, const detail::ReadModel*, ModelChange&) {
    connection.prepare("UPDATE articles SET content = ? WHERE id = ?").bind_all(text, article_id).run();
  });
}

}  // namespace quarrowind
