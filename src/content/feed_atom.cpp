// Atom feeds from the element tree: only direct children of the feed and of
// each entry take part.
#include "content/feed_reading.h"
#include "content/sanitize.h"

namespace quarrowind::detail {

ParsedFeed atom_feed(XmlElement root, std::string_view source_url) {
  AtomLinkChooser link;
  const FeedHead head = read_feed_head(root, "entry", [&](XmlElement child) { return link.offer(child); });

  std::string storage;  // written-back markup of the field being read
  ParsedFeed feed;
  feed.title = safe_title(trimmed_text(head.title, storage), FEED_TITLE_FALLBACK);
  feed.site_url = link.take();
  feed.items.reserve(head.items);

  for (const XmlElement entry : root.children()) {
    if (!is_named(entry, "entry")) continue;
    std::string title = safe_title(first_text(entry, {"title"}, storage), ITEM_TITLE_FALLBACK);
    std::string link = atom_link(entry);
    std::string published = normal_date(first_text(entry, {"published", "updated", "date"}, storage));
    const std::string id(first_text(entry, {"id"}, storage));
    std::string content = sanitize_html(first_text(entry, {"content", "summary"}, storage));
    feed.items.push_back(
        make_item(source_url, id, std::move(title), std::move(link), std::move(published), std::move(content)));
  }
  return feed;
}

}  // namespace quarrowind::detail
