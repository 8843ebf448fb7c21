// The changing routes: OPML import, refresh, mark all read, one article's marks.
#include <boost/json/array.hpp>

#include <limits>

#include "base/constants.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/whole_number.h"
#include "http/api_input.h"
#include "http/api_json.h"
#include "http/handler.h"
#include "http/server.h"
#include "opml/parse_opml.h"

namespace quarrowind {
namespace {

constexpr std::size_t MAX_REFRESH_SELECTION = 250;
// Stands for an id beyond 64 bits: the database never gives out this id, so
// it selects no feed while the selection still counts as given.
constexpr std::int64_t NO_FEED = std::numeric_limits<std::int64_t>::min();

// A JSON integer, boolean, finite number (cut toward zero) or whole-number text.
std::int64_t feed_id_of(const boost::json::value& entry) {
  const auto number = whole_number_from_json(entry);
  if (!number) throw InputError(messages::FEED_CHOICE_INVALID);
  return number->to_int64().value_or(NO_FEED);
}

// The feed selection of a refresh request: nothing for all feeds.
std::optional<std::vector<std::int64_t>> refresh_selection(const boost::json::object& body) {
  const auto it = body.find("feed_ids");
  if (it == body.end() || it->value().is_null()) return std::nullopt;
  if (!it->value().is_array() || it->value().get_array().size() > MAX_REFRESH_SELECTION) {
    throw InputError(messages::FEED_CHOICE_INVALID);
  }
  std::vector<std::int64_t> ids;
  for (const boost::json::value& entry : it->value().get_array()) ids.push_back(feed_id_of(entry));
  return ids;
}

}  // namespace

void QuarrowindHandler::post_import(const RouteCall&) {
  const std::string document = body(MAX_OPML_BYTES);
  const std::vector<Subscription> records = parse_opml(document);
  const Store::ImportResult imported = server_.store().import_subscriptions(records);
  const bool started = server_.refresher().start(imported.feed_ids);
  json(202, boost::json::object{{"imported", static_cast<std::int64_t>(imported.feed_ids.size())},
                                {"folders", static_cast<std::int64_t>(imported.folder_count)},
                                {"refresh_started", started}});
}

void QuarrowindHandler::post_refresh(const RouteCall&) {
  const auto selection = refresh_selection(json_body());
  const bool started = server_.refresher().start(selection);
  json(started ? 202 : 200, boost::json::object{{"started", started}});
}

void QuarrowindHandler::post_read_all(const RouteCall&) {
  const std::int64_t updated = server_.store().mark_read(article_filter_from_json(json_body()));
  json(200, boost::json::object{{"updated", updated}});
}

void QuarrowindHandler::patch_article(const RouteCall& call) {
  const WholeNumber id = *parse_whole_number(call.id);
  const ArticleChange change = article_change_from_json(json_body());  // an invalid change before an unknown id
  const auto known_id = id.to_int64();
  if (!known_id) throw NotFoundError();
  json(200, to_json(server_.store().update_article(*known_id, change), &json_arena_));
}

}  // namespace quarrowind
