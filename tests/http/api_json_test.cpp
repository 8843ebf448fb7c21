// The JSON answers made from the store's records: keys, order and values.
#include "http/api_json.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace quarrowind {
namespace {

// Comparing serialized text also pins the order of the keys, which comparing two JSON objects
// would ignore.
std::string text_of(const boost::json::object& object) { return boost::json::serialize(object); }

// A default Overview has no last_refresh at all and gives null, while the times inside "refresh"
// are plain strings and give "".
TEST(ApiJson, EmptyOverview) {
  EXPECT_EQ(text_of(to_json(Overview{})),
            R"({"configured":false,"folders":[],"feeds":[],"counts":{"all":0,"unread":0,"starred":0},)"
            R"("refresh":{"running":false,"total":0,"done":0,"failed":0,"last_started":"","last_finished":""},)"
            R"("last_refresh":null})");
}

// The count pairs are written total first: {4, 3} comes out as "unread":3,"total":4. Nothing here
// sets "configured", so to_json derives it from the rest. Umlauts stay as UTF-8 and are not
// escaped.
TEST(ApiJson, OverviewWithFoldersFeedsCountsAndRefresh) {
  Overview overview;
  overview.folders = {{3, "Alpha", {4, 3}}, {2, "Ärzte", {3, 2}}};
  overview.feeds = {{3, "Mango", {}, {0, 0}, "Der Feed ist ungültig."}, {1, "zebra", {1, 2, 3}, {3, 2}, ""}};
  overview.all = 4;
  overview.unread = 3;
  overview.starred = 2;
  overview.refresh = {true, 3, 1, 1, "2024-05-01T09:30:00Z", ""};
  overview.last_refresh = "2024-05-01T11:00:00.500000Z";
  EXPECT_EQ(text_of(to_json(overview)),
            R"({"configured":true,)"
            R"("folders":[{"id":3,"name":"Alpha","unread":3,"total":4},{"id":2,"name":"Ärzte","unread":2,"total":3}],)"
            R"("feeds":[{"id":3,"title":"Mango","folder_ids":[],"unread":0,"total":0,"error":"Der Feed ist ungültig."},)"
            R"({"id":1,"title":"zebra","folder_ids":[1,2,3],"unread":2,"total":3,"error":""}],)"
            R"("counts":{"all":4,"unread":3,"starred":2},)"
            R"("refresh":{"running":true,"total":3,"done":1,"failed":1,)"
            R"("last_started":"2024-05-01T09:30:00Z","last_finished":""},)"
            R"("last_refresh":"2024-05-01T11:00:00.500000Z"})");
  overview.last_refresh = "";  // checked, but before any time was stored
  // Looks for the one fragment, because the rest of the text is pinned above.
  EXPECT_NE(text_of(to_json(overview)).find(R"("last_refresh":"")"), std::string::npos);
}

// The list's total is independent of the items it holds, here 6 with one item. A single article
// leaves out feed_id and adds link and content; its real line breaks appear as \n escapes in the
// JSON.
TEST(ApiJson, ArticleListAndArticle) {
  const ArticleSummary summary{7, "Übersicht der Woche", 2, "Tagesnews", "2024-05-03T08:00:00Z", false, true};
  EXPECT_EQ(text_of(to_json(ArticleList{{summary}, 6})),
            R"({"items":[{"id":7,"title":"Übersicht der Woche","feed_id":2,)"
            R"("feed_title":"Tagesnews","published":"2024-05-03T08:00:00Z","read":false,"starred":true}],)"
            R"("total":6})");
  EXPECT_EQ(text_of(to_json(ArticleList{})), R"({"items":[],"total":0})");
  EXPECT_EQ(text_of(to_json(Article{summary, "https://a.example/1", "Text\n\nAbsatz"})),
            R"({"id":7,"title":"Übersicht der Woche","feed_title":"Tagesnews","published":"2024-05-03T08:00:00Z",)"
            R"("read":false,"starred":true,"link":"https://a.example/1","content":"Text\n\nAbsatz"})");
}

}  // namespace
}  // namespace quarrowind
