/*
 * Builds each answer from the inside out: nested arrays and objects are made first, then moved
 * into the object that holds them. One storage pointer is handed down through the helpers, because
 * Boost.JSON passes a container on without copying only when both sides use the same storage. List
 * items and the single article share one helper, which keeps their common keys in the same order.
 */
#include "http/api_json.h"

#include <boost/json/array.hpp>

namespace quarrowind {
namespace {

boost::json::object refresh_json(const RefreshSnapshot& refresh, const boost::json::storage_ptr& storage) {
  return boost::json::object({{"running", refresh.running},
                              {"total", refresh.total},
                              {"done", refresh.done},
                              {"failed", refresh.failed},
                              {"last_started", refresh.last_started},
                              {"last_finished", refresh.last_finished}},
                             storage);
}

// The fields of an article summary in their order, with room for `more`;
// the single article leaves out the feed id.
enum class FeedId { Included, Omitted };
boost::json::object summary_json(const ArticleSummary& summary, FeedId feed_id, const boost::json::storage_ptr& storage,
                                 std::size_t more = 0) {
  boost::json::object json(storage);
  // With the feed id there are seven keys, without it six, so the single article reserves 9 and
  // fills 8. A monotonic arena does not reuse a table that was outgrown, so a key added here
  // should raise the number too.
  json.reserve(7 + more);
  json.emplace("id", summary.id);
  json.emplace("title", summary.title);
  if (feed_id == FeedId::Included) json.emplace("feed_id", summary.feed_id);
  json.emplace("feed_title", summary.feed_title);
  json.emplace("published", summary.published);
  json.emplace("read", summary.read);
  json.emplace("starred", summary.starred);
  return json;
}

}  // namespace

boost::json::object to_json(const Overview& overview, const boost::json::storage_ptr& storage) {
  boost::json::array folders(storage);
  folders.reserve(overview.folders.size());
  for (const FolderOverview& folder : overview.folders) {
    folders.push_back(boost::json::object({{"id", folder.id},
                                           {"name", folder.name},
                                           {"unread", folder.counts.unread},
                                           {"total", folder.counts.total}},
                                          storage));
  }
  boost::json::array feeds(storage);
  feeds.reserve(overview.feeds.size());
  for (const FeedOverview& feed : overview.feeds) {
    // A feed can stand in several folders: ids 2 and 5 give [2,5], and a feed without folders
    // gives [].
    boost::json::array folder_ids(feed.folder_ids.begin(), feed.folder_ids.end(), storage);
    feeds.push_back(boost::json::object({{"id", feed.id},
                                         {"title", feed.title},
                                         {"folder_ids", std::move(folder_ids)},
                                         {"unread", feed.counts.unread},
                                         {"total", feed.counts.total},
                                         {"error", feed.error}},
                                        storage));
  }
  // Starts as null and stays null when the optional is empty, so the key is present in the answer
  // either way.
  boost::json::value last_refresh(storage);
  if (overview.last_refresh) last_refresh = *overview.last_refresh;
  boost::json::object counts({{"all", overview.all}, {"unread", overview.unread}, {"starred", overview.starred}},
                             storage);
  // "configured" turns true with the first feed; folders alone leave it false.
  return boost::json::object({{"configured", !overview.feeds.empty()},
                              {"folders", std::move(folders)},
                              {"feeds", std::move(feeds)},
                              {"counts", std::move(counts)},
                              {"refresh", refresh_json(overview.refresh, storage)},
                              {"last_refresh", std::move(last_refresh)}},
                             storage);
}

boost::json::object to_json(const ArticleList& list, const boost::json::storage_ptr& storage) {
  boost::json::array items(storage);
  items.reserve(list.items.size());
  for (const ArticleSummary& summary : list.items) items.push_back(summary_json(summary, FeedId::Included, storage));
  // The total is taken from the record and not counted from the items, so a page of 50 items can
  // report 1200.
  return boost::json::object({{"items", std::move(items)}, {"total", list.total}}, storage);
}

// The single article adds the link and the text.
boost::json::object to_json(const Article& article, const boost::json::storage_ptr& storage) {
  // The 2 is the number of keys added below; it has to follow when a key is added or dropped.
  boost::json::object json = summary_json(article.summary, FeedId::Omitted, storage, 2);
  json.emplace("link", article.link);
  json.emplace("content", article.content);
  return json;
}

}  // namespace quarrowind
