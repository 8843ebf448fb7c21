// Choosing children by local name and turning an element back into text,
// with the markup inside it written as XML.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "content/feed_reading.h"
#include "url/simple_remote_url.h"

namespace quarrowind::detail {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Prefixes for the namespaces of one written-back element and everything
// inside it, in order of first use. Lives for one write-back.
class PrefixTable {
 public:
  // Adds the namespace when it is new. The returned view points into entries_ and may dangle once
  // another namespace is added, so it has to be used before the next call.
  std::string_view prefix_of(std::string_view uri) {
    const auto found = index_.find(uri);
    if (found != index_.end()) return entries_[found->second].second;
    std::string prefix(well_known_prefix(uri));
    // Generated prefixes are ns0, ns1 and so on; the counter moves only for namespaces without a
    // well-known prefix.
    if (prefix.empty()) prefix = "ns" + std::to_string(generated_++);
    // The views in index_ point into the document, which outlives the table.
    index_.emplace(uri, entries_.size());
    // The index was stored just before as the current size, which is the position this entry now
    // takes; the two steps must keep this order.
    entries_.emplace_back(std::string(uri), std::move(prefix));
    return entries_.back().second;
  }

  // Has to visit the whole subtree before anything is written: the declarations all go into the
  // outermost start tag, and a namespace first met later would have a prefix but no declaration.
  void collect(XmlElement element) {
    note(element.name());
    for (const XmlAttribute attribute : element.attributes()) note(attribute.name());
    for (const XmlElement child : element.children()) collect(child);
  }

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  static std::string_view well_known_prefix(std::string_view uri) {
    static constexpr std::pair<std::string_view, std::string_view> KNOWN[] = {
        {"http://www.w3.org/1999/xhtml", "html"},
        {"http://www.w3.org/2005/Atom", "atom"},
        {"http://purl.org/dc/elements/1.1/", "dc"},
        {"http://purl.org/rss/1.0/modules/content/", "content"},
        {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
        {"http://search.yahoo.com/mrss/", "media"},
        {"http://www.w3.org/XML/1998/namespace", "xml"},
    };
    for (const auto& [known, prefix] : KNOWN) {
      if (known == uri) return prefix;
    }
    return {};
  }

  void note(const XmlName& name) {
    if (!name.uri.empty()) prefix_of(name.uri);
  }

  // Entries are only ever appended, so the positions held in index_ stay right.
  std::vector<std::pair<std::string, std::string>> entries_;  // uri, prefix
  std::unordered_map<std::string_view, std::size_t> index_;   // uri to its entry
  int generated_ = 0;
};

void append_escaped_text(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* reference = nullptr;
    switch (text[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      // Continues the loop, not just the switch, so ordinary characters join the run that is
      // copied in one go later. For "a<b" the run "a" is copied, then the reference, and "b" after
      // the loop.
      default: continue;
    }
    out.append(text, start, i - start);
    out.append(reference);
    start = i + 1;
  }
  out.append(text, start, std::string_view::npos);
}

void append_escaped_attribute(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      // Line breaks and tabs are written as references because an XML parser turns the bare
      // characters in an attribute value into spaces.
      case '\r': out.append("&#13;"); break;
      case '\n': out.append("&#10;"); break;
      case '\t': out.append("&#9;"); break;
      default: out.push_back(c);
    }
  }
}

void append_name(std::string& out, const XmlName& name, PrefixTable& prefixes) {
  // A name without a namespace is written bare. That keeps its meaning, as no default namespace is
  // ever declared.
  if (!name.uri.empty()) {
    out.append(prefixes.prefix_of(name.uri));
    out.push_back(':');
  }
  out.append(name.local);
}

// Writes one element with everything inside it (not its trailing text).
void write_element(std::string& out, XmlElement element, PrefixTable& prefixes, bool declare) {
  const XmlName name = element.name();
  out.push_back('<');
  append_name(out, name, prefixes);
  // Only the outermost element declares; everything inside it inherits the prefixes.
  if (declare) {
    for (const auto& [uri, prefix] : prefixes.entries()) {
      if (prefix == "xml") continue;  // bound to its namespace by XML itself
      out.append(" xmlns:").append(prefix).append("=\"");
      append_escaped_attribute(out, uri);
      out.push_back('"');
    }
  }
  for (const XmlAttribute attribute : element.attributes()) {
    out.push_back(' ');
    append_name(out, attribute.name(), prefixes);
    out.append("=\"");
    append_escaped_attribute(out, attribute.value());
    out.push_back('"');
  }
  if (element.text().empty() && !element.has_children()) {
    out.append(" />");
    return;
  }
  out.push_back('>');
  append_escaped_text(out, element.text());
  for (const XmlElement child : element.children()) {
    write_element(out, child, prefixes, false);
    // The text after a child belongs to this element's content. The child's own call does not
    // write it, so it must be added here, before the next child.
    append_escaped_text(out, child.tail());
  }
  out.append("</");
  append_name(out, name, prefixes);
  out.push_back('>');
}

}  // namespace

std::size_t count_named(XmlElement parent, std::string_view lower) {
  std::size_t count = 0;
  for (const XmlElement child : parent.children()) count += is_named(child, lower) ? 1 : 0;
  return count;
}

XmlElement first_child(XmlElement parent, Names names) {
  if (!parent) return {};
  // The order of the names beats the order in the document: for "content", "summary" a content
  // element wins even when a summary stands before it.
  for (std::string_view name : names) {
    for (const XmlElement child : parent.children()) {
      if (is_named(child, name)) return child;
    }
  }
  return {};
}

std::string element_text(XmlElement element) {
  if (!element) return {};
  // The element's own tags are left out, and its leading text is copied without the escaping that
  // the text in and after its children gets.
  std::string out(element.text());
  for (const XmlElement child : element.children()) {
    // Each child is a fragment of its own and declares the prefixes it uses.
    PrefixTable prefixes;
    prefixes.collect(child);
    write_element(out, child, prefixes, true);
    append_escaped_text(out, child.tail());
  }
  return out;
}

std::string_view trimmed_text(XmlElement child, std::string& storage) {
  if (!child) return {};
  // The result points either into the document or into storage. Calling again with the same
  // storage may overwrite an earlier result, so use or copy it first.
  if (!child.has_children()) return unicode::trim(child.text());
  storage = element_text(child);
  return unicode::trim(storage);
}

bool AtomLinkChooser::offer(XmlElement link) {
  // Once an alternate link is settled, later links change nothing, even if the caller goes on
  // offering them.
  if (done_) return true;
  std::optional<std::string_view> href;
  std::optional<std::string_view> rel;
  for (const XmlAttribute attribute : link.attributes()) {
    const XmlName name = attribute.name();
    if (!name.uri.empty()) continue;
    if (name.local == "href" && !href) href = attribute.value();
    if (name.local == "rel" && !rel) rel = attribute.value();
  }
  if (!href) return false;
  std::string url = simple_remote_url(*href);
  if (url.empty()) return false;
  // A link without rel counts as alternate. The length test comes first so that the loop below can
  // read nine characters; letter case is ignored.
  bool alternate = !rel || rel->size() == 9;
  if (rel && alternate) {
    for (std::size_t i = 0; i < 9; ++i) alternate = alternate && ascii_lower((*rel)[i]) == "alternate"[i];
  }
  if (alternate) {
    chosen_ = std::move(url);
    done_ = true;
  } else if (chosen_.empty()) {
    // The first usable link of another kind is kept as a fallback. Of self, enclosure and
    // alternate in this order, self is held, enclosure is ignored and alternate replaces self.
    chosen_ = std::move(url);
  }
  return done_;
}

std::string atom_link(XmlElement parent) {
  AtomLinkChooser chooser;
  for (const XmlElement child : parent.children()) {
    // Stops at the first usable alternate link; without one, all children are looked at and the
    // fallback remains.
    if (is_named(child, "link") && chooser.offer(child)) break;
  }
  return chooser.take();
}

}  // namespace quarrowind::detail
