// RSS 0.9x and 2.0 (items inside the channel) and RSS 1.0 / RDF (items
// beside the channel) from the element tree.
#include "content/feed_reading.h"
#include "content/sanitize.h"
#include "url/simple_remote_url.h"

namespace quarrowind::detail {

ParsedFeed rss_feed(XmlElement root, std::string_view source_url) {
  XmlElement channel = first_child(root, {"channel"});
  if (!channel && is_named(root, "channel")) channel = root;
  const XmlElement context = channel ? channel : root;

  const XmlElement holder = (channel && !is_named(root, "rdf")) ? channel : root;

  // The first link child is the site's address.
  XmlElement link_element;
  const FeedHead head = read_feed_head(context, "item", [&](XmlElement child) {
    link_element = child;
    return true;
  });
  // Items that stand beside the channel are counted there.
  const std::size_t items = holder == context ? head.items : count_named(holder, "item");

  std::string storage;  // written-back markup of the field being read
  ParsedFeed feed;
  feed.title = safe_title(trimmed_text(head.title, storage), FEED_TITLE_FALLBACK);
  feed.site_url = simple_remote_url(trimmed_text(link_element, storage));
  feed.items.reserve(items);
  for (const XmlElement item : holder.children()) {
    if (!is_named(item, "item")) continue;
    std::string title = safe_title(first_text(item, {"title"}, storage), ITEM_TITLE_FALLBACK);
    std::string link = simple_remote_url(first_text(item, {"link"}, storage));
    std::string published = normal_date(first_text(item, {"pubdate", "date", "published", "updated"}, storage));
    const std::string id(first_text(item, {"guid", "id"}, storage));
    std::string content =
        sanitize_html(first_text(item, {"encoded", "content", "description", "summary"}, storage));
    feed.items.push_back(
        make_item(source_url, id, std::move(title), std::move(link), std::move(published), std::move(content)));
  }
  return feed;
}

}  // namespace quarrowind::detail
