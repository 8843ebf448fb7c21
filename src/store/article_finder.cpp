#include "store/article_finder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quarrowind::detail {
namespace {

// Visiting one row costs about as much as reading this many index entries.
constexpr std::int64_t kRowVisitCost = 8;

constexpr const char* kUnreadCondition = "is_read = 0";
// The check constraint admits only 0 and 1, so this covers every starred row
// and lets the read index answer.
constexpr const char* kStarredCondition = "is_read IN (0, 1) AND is_starred = 1";

const char* mode_condition(ArticleMode mode) {
  return mode == ArticleMode::Unread ? kUnreadCondition : kStarredCondition;
}

}  // namespace

// In every statement below, ?1 is the set being filled, ?2 the set that
// restricts the rows (when there is one) and ?3 onwards the values.
RowSet ArticleFinder::collect(const char* sql, const std::vector<SqlValue>& values, const RowSet* filter) {
  RowSet result;
  Statement statement = connection_.prepare(sql);
  statement.bind_pointer(1, &result, kRowSetPointer);
  if (filter) statement.bind_pointer(2, const_cast<RowSet*>(filter), kRowSetPointer);
  bind_values(statement, values, 3);
  statement.run();
  result.finish();
  return result;
}

std::int64_t ArticleFinder::article_count() {
  if (article_count_ < 0) {
    Statement statement = connection_.prepare("SELECT count(*) FROM articles");
    statement.step();
    article_count_ = statement.integer(0);
  }
  return article_count_;
}

bool ArticleFinder::any_article(const char* sql, const std::vector<SqlValue>& values) {
  Statement statement = connection_.prepare(sql);
  bind_values(statement, values);
  return statement.step();
}

bool ArticleFinder::feeds_complete() {
  std::vector<std::int64_t> ids;
  {
    Statement feeds = connection_.prepare("SELECT id FROM feeds ORDER BY id");
    while (feeds.step()) ids.push_back(feeds.integer(0));
  }
  if (ids.empty()) return !any_article("SELECT 1 FROM articles LIMIT 1", {});
  // An article whose feed is missing has a feed id below the first, above
  // the last (texts sort above every number), or in a gap between two
  // stored ids; each is one seek in the feed index.
  if (any_article("SELECT 1 FROM articles WHERE feed_id < ?1 LIMIT 1", {ids.front()})) return false;
  if (any_article("SELECT 1 FROM articles WHERE feed_id > ?1 LIMIT 1", {ids.back()})) return false;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    if (ids[i] - ids[i - 1] > 1 &&
        any_article("SELECT 1 FROM articles WHERE feed_id > ?1 AND feed_id < ?2 LIMIT 1", {ids[i - 1], ids[i]})) {
      return false;
    }
  }
  return true;
}

ChosenArticles ArticleFinder::choose(const ArticleFilter& filter) {
  ChosenArticles chosen;
  if (filter.selects_nothing()) {
    chosen.ids.finish();
    return chosen;
  }
  if (filter.feed.given) {
    if (filter.folder.given) {
      Statement link =
          connection_.prepare("SELECT 1 FROM folder_feeds WHERE folder_id = ?1 AND feed_id = ?2");
      link.bind_all(*filter.folder.id, *filter.feed.id);
      if (!link.step()) {
        chosen.ids.finish();
        return chosen;
      }
    }
    chosen.ids = collect("SELECT quarrowind_collect(?1, rowid) FROM articles WHERE feed_id = ?3",
                         {*filter.feed.id});
  } else if (filter.folder.given) {
    chosen.ids = collect(
        "SELECT quarrowind_collect(?1, rowid) FROM articles "
        "WHERE feed_id IN (SELECT feed_id FROM folder_feeds WHERE folder_id = ?3)",
        {*filter.folder.id});
  } else {
    chosen.all = true;
  }
  if (filter.mode != ArticleMode::All) chosen = with_mode(std::move(chosen), filter.mode);
  if (!filter.search.empty()) chosen = with_search(std::move(chosen), like_pattern(filter.search));
  return chosen;
}

ChosenArticles ArticleFinder::with_mode(ChosenArticles base, ArticleMode mode) {
  const std::string condition = mode_condition(mode);
  const std::string walk =
      "SELECT quarrowind_collect(?1, rowid) FROM articles INDEXED BY articles_read_idx WHERE " + condition;
  ChosenArticles result;
  if (base.all) {
    result.ids = collect(walk.c_str(), {});
    return result;
  }
  if (base.ids.empty()) return base;
  // Walk the marks in the read index, keeping the ids of the base set,
  // unless the marked articles are many more than the rows of the base set.
  const std::int64_t probe = static_cast<std::int64_t>(base.ids.size()) * kRowVisitCost;
  bool walk_marks = probe >= article_count();
  if (!walk_marks) {
    Statement bounded = connection_.prepare("SELECT count(*) FROM (SELECT 1 FROM articles INDEXED BY "
                                            "articles_read_idx WHERE " + condition + " LIMIT ?1)");
    bounded.bind_all(probe);
    bounded.step();
    walk_marks = bounded.integer(0) < probe;
  }
  if (walk_marks) {
    result.ids = collect((walk + " AND quarrowind_has(?2, rowid)").c_str(), {}, &base.ids);
  } else {
    result.ids = collect(("SELECT quarrowind_collect(?1, a.rowid) FROM quarrowind_rows(?2) AS s "
                          "CROSS JOIN articles AS a ON a.rowid = s.value WHERE a." +
                          (mode == ArticleMode::Unread ? std::string("is_read = 0") : std::string("is_starred = 1")))
                             .c_str(),
                         {}, &base.ids);
  }
  return result;
}

ChosenArticles ArticleFinder::with_search(ChosenArticles base, const std::string& pattern) {
  if (!base.all && base.ids.empty()) return base;
  const RowSet feeds =
      collect("SELECT quarrowind_collect(?1, id) FROM feeds WHERE title LIKE ?3 ESCAPE '\\'", {pattern});
  // The titles are in the rows: one pass over the table, or a visit of each
  // row of a small base set. An article of a matching feed needs no title.
  ChosenArticles result;
  if (base.all) {
    result.ids = collect(
        "SELECT quarrowind_collect(?1, rowid) FROM articles NOT INDEXED "
        "WHERE quarrowind_has(?2, feed_id) OR title LIKE ?3 ESCAPE '\\'",
        {pattern}, &feeds);
    return result;
  }
  if (static_cast<std::int64_t>(base.ids.size()) * 3 > article_count()) {
    // The base set travels as a second restriction: bound at ?4.
    RowSet found;
    Statement scan = connection_.prepare(
        "SELECT quarrowind_collect(?1, rowid) FROM articles NOT INDEXED "
        "WHERE quarrowind_has(?4, rowid) AND (quarrowind_has(?2, feed_id) OR title LIKE ?3 ESCAPE '\\')");
    scan.bind_pointer(1, &found, kRowSetPointer);
    scan.bind_pointer(2, const_cast<RowSet*>(&feeds), kRowSetPointer);
    scan.bind(3, pattern);
    scan.bind_pointer(4, &base.ids, kRowSetPointer);
    scan.run();
    found.finish();
    result.ids = std::move(found);
    return result;
  }
  RowSet found;
  Statement visit = connection_.prepare(
      "SELECT quarrowind_collect(?1, a.rowid) FROM quarrowind_rows(?4) AS s "
      "CROSS JOIN articles AS a ON a.rowid = s.value "
      "WHERE quarrowind_has(?2, a.feed_id) OR a.title LIKE ?3 ESCAPE '\\'");
  visit.bind_pointer(1, &found, kRowSetPointer);
  visit.bind_pointer(2, const_cast<RowSet*>(&feeds), kRowSetPointer);
  visit.bind(3, pattern);
  visit.bind_pointer(4, &base.ids, kRowSetPointer);
  visit.run();
  found.finish();
  result.ids = std::move(found);
  return result;
}

std::int64_t ArticleFinder::count(const ChosenArticles& chosen) {
  return chosen.all ? article_count() : static_cast<std::int64_t>(chosen.ids.size());
}

RowSet ArticleFinder::list_candidates(const ChosenArticles& chosen, std::int64_t limit) {
  RowSet candidates;
  if (limit <= 0 || (!chosen.all && chosen.ids.empty())) {
    candidates.finish();
    return candidates;
  }
  // Articles without a publication time sort by their first-stored time,
  // which only the row holds: their first `limit` come from visiting the
  // rows of all of them (of the set). Of the others, the date index gives the
  // list order directly, so its first `limit` entries (of the set) suffice.
  constexpr const char* kNewestUndated =
      "SELECT quarrowind_collect(?1, id) FROM (SELECT id FROM articles INDEXED BY articles_date_idx "
      "WHERE published = '' ORDER BY inserted_at DESC, id DESC LIMIT ?3)";
  constexpr const char* kNewestUndatedOfSet =
      "SELECT quarrowind_collect(?1, id) FROM (SELECT id FROM articles INDEXED BY articles_date_idx "
      "WHERE published = '' AND quarrowind_has(?2, id) ORDER BY inserted_at DESC, id DESC LIMIT ?3)";
  constexpr const char* kNewestDated =
      "SELECT quarrowind_collect(?1, id) FROM (SELECT id FROM articles INDEXED BY articles_date_idx "
      "WHERE published > '' ORDER BY published DESC, id DESC LIMIT ?3)";
  constexpr const char* kNewestDatedOfSet =
      "SELECT quarrowind_collect(?1, id) FROM (SELECT id FROM articles INDEXED BY articles_date_idx "
      "WHERE published > '' AND quarrowind_has(?2, id) ORDER BY published DESC, id DESC LIMIT ?3)";

  const auto merge = [&](const RowSet& undated, const RowSet& dated) {
    for (const std::int64_t id : undated.ids()) candidates.add(id);
    for (const std::int64_t id : dated.ids()) candidates.add(id);
    candidates.finish();
    return std::move(candidates);
  };
  if (chosen.all) return merge(collect(kNewestUndated, {limit}), collect(kNewestDated, {limit}));

  // A small set is ordered whole: visiting its rows is cheaper than any walk.
  const auto members = static_cast<std::int64_t>(chosen.ids.size());
  if (members * kRowVisitCost <= article_count() * std::min(limit, members) / members) return chosen.ids;

  // Walking the date index finds `limit` dated members after about
  // limit * articles / dated members entries; visiting every member's row
  // costs kRowVisitCost entries each. Take the cheaper way.
  std::int64_t undated_members = 0;
  {
    Statement count = connection_.prepare(
        "SELECT count(*) FROM articles INDEXED BY articles_date_idx WHERE published = '' AND quarrowind_has(?1, id)");
    count.bind_pointer(1, const_cast<RowSet*>(&chosen.ids), kRowSetPointer);
    count.step();
    undated_members = count.integer(0);
  }
  const std::int64_t dated_members = members - undated_members;
  const std::int64_t wanted = std::min(limit, dated_members);
  const double walk = dated_members == 0 ? 0.0
                                         : static_cast<double>(article_count()) * static_cast<double>(wanted) /
                                               static_cast<double>(dated_members);
  if (static_cast<double>(members * kRowVisitCost) <= walk) return chosen.ids;
  return merge(collect(kNewestUndatedOfSet, {limit}, &chosen.ids), collect(kNewestDatedOfSet, {limit}, &chosen.ids));
}

}  // namespace quarrowind::detail
