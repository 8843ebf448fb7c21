#include "http/api_json.h"

#include <boost/json/array.hpp>

namespace quarrowind {
namespace {

boost::json::object refresh_json(const RefreshSnapshot& refresh) {
  return {{"running", refresh.running},         {"total", refresh.total},
          {"done", refresh.done},               {"failed", refresh.failed},
          {"last_started", refresh.last_started}, {"last_finished", refresh.last_finished}};
}

// The fields of an article summary in their order, with room for `more`;
// the single article leaves out the feed id.
enum class FeedId { Included, Omitted };
boost::json::object summary_json(const ArticleSummary& summary, FeedId feed_id, std::size_t more = 0) {
  boost::json::object json;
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

boost::json::object to_json(const Overview& overview) {
  boost::json::array folders;
  for (const FolderOverview& folder : overview.folders) {
    folders.push_back(boost::json::object{{"id", folder.id},
                                          {"name", folder.name},
                                          {"unread", folder.counts.unread},
                                          {"total", folder.counts.total}});
  }
  boost::json::array feeds;
  for (const FeedOverview& feed : overview.feeds) {
    boost::json::array folder_ids(feed.folder_ids.begin(), feed.folder_ids.end());
    feeds.push_back(boost::json::object{{"id", feed.id},
                                        {"title", feed.title},
                                        {"folder_ids", std::move(folder_ids)},
                                        {"unread", feed.counts.unread},
                                        {"total", feed.counts.total},
                                        {"error", feed.error}});
  }
  boost::json::value last_refresh = nullptr;
  if (overview.last_refresh) last_refresh = *overview.last_refresh;
  return {{"configured", !overview.feeds.empty()},
          {"folders", std::move(folders)},
          {"feeds", std::move(feeds)},
          {"counts",
           boost::json::object{{"all", overview.all}, {"unread", overview.unread}, {"starred", overview.starred}}},
          {"refresh", refresh_json(overview.refresh)},
          {"last_refresh", std::move(last_refresh)}};
}

boost::json::object to_json(const ArticleList& list) {
  boost::json::array items;
  items.reserve(list.items.size());
  for (const ArticleSummary& summary : list.items) items.push_back(summary_json(summary, FeedId::Included));
  return {{"items", std::move(items)}, {"total", list.total}};
}

// The single article adds the link and the text.
boost::json::object to_json(const Article& article) {
  boost::json::object json = summary_json(article.summary, FeedId::Omitted, 2);
  json.emplace("link", article.link);
  json.emplace("content", article.content);
  return json;
}

}  // namespace quarrowind
