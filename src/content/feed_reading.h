// The building blocks of the feed parser, shared by its format readers and
// open to tests: child selection by local name, element text with markup
// written back, dates, titles and item keys. Pure functions, safe from any
// thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "base/records.h"
#include "xml/xml_tree.h"

namespace quarrowind::detail {

using Names = std::initializer_list<std::string_view>;

// True when the element's local name (xml/xml_tree.h) equals `lower`, a
// lower-case name.
inline bool is_named(XmlElement element, std::string_view lower) { return element.lower_name() == lower; }

// How many children of `parent` have the local name `lower`; sizes the item
// list up front, as a feed of many tiny items is dominated by that list.
std::size_t count_named(XmlElement parent, std::string_view lower);

// What a format reader takes from the feed element's own children in one
// pass, as a feed may hold a million children: the first title and how many
// children are named `item_name`. Each link child is offered to
// `offer_link` in document order until it returns true.
struct FeedHead {
  XmlElement title;
  std::size_t items = 0;
};
template <typename OfferLink>
FeedHead read_feed_head(XmlElement feed, std::string_view item_name, OfferLink offer_link) {
  FeedHead head;
  bool link_chosen = false;
  for (const XmlElement child : feed.children()) {
    const std::string_view name = child.lower_name();
    if (name == item_name) {
      ++head.items;
    } else if (name == "title") {
      if (!head.title) head.title = child;
    } else if (name == "link") {
      if (!link_chosen) link_chosen = offer_link(child);
    }
  }
  return head;
}

// The first child of `parent` with the first of `names` (lower case, in
// order of preference) that occurs among its children at all; no element
// when none does or `parent` is none.
XmlElement first_child(XmlElement parent, Names names);

// The element's leading text followed by every child written back as XML
// markup and that child's trailing text; the leading text alone when there
// are no children; empty for no element. Recursion over the markup is
// bounded by the XML guard's nesting limit.
std::string element_text(XmlElement element);

// element_text of `element`, trimmed of white space at both ends. The result
// views either the tree or `storage`, which holds written-back markup.
std::string_view trimmed_text(XmlElement element, std::string& storage);

// trimmed_text of first_child.
inline std::string_view first_text(XmlElement parent, Names names, std::string& storage) {
  return trimmed_text(first_child(parent, names), storage);
}

// The preferred address among the link children of an Atom element: the
// first usable alternate link, else the first usable link of any relation,
// else empty text.
std::string atom_link(XmlElement parent);

// atom_link, for a caller that walks the children itself: offer each link
// child in document order until offer returns true, then take the address.
class AtomLinkChooser {
 public:
  bool offer(XmlElement link);
  std::string take() { return std::move(chosen_); }

 private:
  std::string chosen_;  // the first usable alternate, else the first usable link
  bool done_ = false;   // an alternate link was found
};

// A date in RFC 2822 or ISO 8601 form as UTC timestamp text; empty text when
// it cannot be read or leaves the years 1 to 9999. Never throws.
std::string normal_date(std::string_view value);

// 64 lowercase hex digits: SHA-256 of source_url, LF, identity.
std::string article_key(std::string_view source_url, std::string_view identity);

// A title as plain text of at most MAX_TITLE_BYTES, or the fallback when empty.
std::string safe_title(std::string_view value, std::string_view fallback);

inline constexpr std::string_view FEED_TITLE_FALLBACK = messages::UNTITLED_FEED;
inline constexpr std::string_view ITEM_TITLE_FALLBACK = messages::UNTITLED_ARTICLE;

// Completes an item from its parts: the identity is `id` when not empty, else
// `link`, else title, LF, published; the key is made from it.
ArticleItem make_item(std::string_view source_url, std::string_view id, std::string title, std::string link,
                      std::string published, std::string content);

// The three format readers. Only json_feed refuses documents with an
// InputError; the XML readers take the root element from the XML guard.
ParsedFeed json_feed(std::string_view data, std::string_view source_url);
ParsedFeed atom_feed(XmlElement root, std::string_view source_url);
ParsedFeed rss_feed(XmlElement root, std::string_view source_url);

}  // namespace quarrowind::detail
