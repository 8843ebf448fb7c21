// Choosing children by local name and turning an element back into text,
// with the markup inside it written as XML.
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "content/feed_reading.h"
#include "opml/simple_remote_url.h"

namespace quarrowind::detail {
namespace {

// Splits "{uri}local" into its two parts; a plain name has an empty uri.
std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
  if (name.empty() || name.front() != '{') return {{}, name};
  const std::size_t close = name.rfind('}');
  if (close == std::string_view::npos) return {{}, name};
  return {name.substr(1, close - 1), name.substr(close + 1)};
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Prefixes for the namespaces of one written-back element and everything
// inside it, in order of first use. Lives for one write-back.
class PrefixTable {
 public:
  std::string_view prefix_of(std::string_view uri) {
    const auto found = index_.find(uri);
    if (found != index_.end()) return entries_[found->second].second;
    std::string prefix(well_known_prefix(uri));
    if (prefix.empty()) prefix = "ns" + std::to_string(generated_++);
    // The views in index_ point into the element tree, which outlives the table.
    index_.emplace(uri, entries_.size());
    entries_.emplace_back(std::string(uri), std::move(prefix));
    return entries_.back().second;
  }

  void collect(const XmlElement& element) {
    note(element.name);
    for (const auto& attribute : element.attributes) note(attribute.first);
    for (const XmlElement& child : element.children) collect(child);
  }

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  static std::string_view well_known_prefix(std::string_view uri) {
    static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
        {"http://www.w3.org/1999/xhtml", "html"},
        {"http://www.w3.org/2005/Atom", "atom"},
        {"http://purl.org/dc/elements/1.1/", "dc"},
        {"http://purl.org/rss/1.0/modules/content/", "content"},
        {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
        {"http://search.yahoo.com/mrss/", "media"},
        {"http://www.w3.org/XML/1998/namespace", "xml"},
    };
    for (const auto& [known, prefix] : kKnown) {
      if (known == uri) return prefix;
    }
    return {};
  }

  void note(std::string_view name) {
    const auto [uri, local] = split_name(name);
    if (!uri.empty()) prefix_of(uri);
  }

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
      case '\r': out.append("&#13;"); break;
      case '\n': out.append("&#10;"); break;
      case '\t': out.append("&#9;"); break;
      default: out.push_back(c);
    }
  }
}

void append_name(std::string& out, std::string_view name, PrefixTable& prefixes) {
  const auto [uri, local] = split_name(name);
  if (!uri.empty()) {
    out.append(prefixes.prefix_of(uri));
    out.push_back(':');
  }
  out.append(local);
}

// Writes one element with everything inside it (not its trailing text).
void write_element(std::string& out, const XmlElement& element, PrefixTable& prefixes, bool declare) {
  out.push_back('<');
  append_name(out, element.name, prefixes);
  if (declare) {
    for (const auto& [uri, prefix] : prefixes.entries()) {
      if (prefix == "xml") continue;  // bound to its namespace by XML itself
      out.append(" xmlns:").append(prefix).append("=\"");
      append_escaped_attribute(out, uri);
      out.push_back('"');
    }
  }
  for (const auto& [name, value] : element.attributes) {
    out.push_back(' ');
    append_name(out, name, prefixes);
    out.append("=\"");
    append_escaped_attribute(out, value);
    out.push_back('"');
  }
  if (element.text.empty() && element.children.empty()) {
    out.append(" />");
    return;
  }
  out.push_back('>');
  append_escaped_text(out, element.text);
  for (const XmlElement& child : element.children) {
    write_element(out, child, prefixes, false);
    append_escaped_text(out, child.tail);
  }
  out.append("</");
  append_name(out, element.name, prefixes);
  out.push_back('>');
}

}  // namespace

bool is_named(const XmlElement& element, std::string_view lower) {
  const std::string_view local = split_name(element.name).second;
  for (char c : local) {
    // Non-ASCII letters may fold to ASCII ones; leave those to the full rule.
    if (static_cast<unsigned char>(c) >= 0x80) return local_name(element.name) == lower;
  }
  if (local.size() != lower.size()) return false;
  for (std::size_t i = 0; i < local.size(); ++i) {
    if (ascii_lower(local[i]) != lower[i]) return false;
  }
  return true;
}

std::size_t count_named(const XmlElement& parent, std::string_view lower) {
  std::size_t count = 0;
  for (const XmlElement& child : parent.children) count += is_named(child, lower) ? 1 : 0;
  return count;
}

const XmlElement* first_child(const XmlElement* parent, Names names) {
  if (parent == nullptr) return nullptr;
  for (std::string_view name : names) {
    for (const XmlElement& child : parent->children) {
      if (is_named(child, name)) return &child;
    }
  }
  return nullptr;
}

std::string element_text(const XmlElement* element) {
  if (element == nullptr) return {};
  if (element->children.empty()) return element->text;
  std::string out = element->text;
  for (const XmlElement& child : element->children) {
    // Each child is a fragment of its own and declares the prefixes it uses.
    PrefixTable prefixes;
    prefixes.collect(child);
    write_element(out, child, prefixes, true);
    append_escaped_text(out, child.tail);
  }
  return out;
}

std::string_view first_text(const XmlElement* parent, Names names, std::string& storage) {
  const XmlElement* child = first_child(parent, names);
  if (child == nullptr) return {};
  if (child->children.empty()) return unicode::trim(child->text);
  storage = element_text(child);
  return unicode::trim(storage);
}

std::string atom_link(const XmlElement& parent) {
  std::string fallback;
  for (const XmlElement& child : parent.children) {
    if (!is_named(child, "link")) continue;
    const std::string* href = nullptr;
    const std::string* rel = nullptr;
    for (const auto& [name, value] : child.attributes) {
      if (name == "href" && href == nullptr) href = &value;
      if (name == "rel" && rel == nullptr) rel = &value;
    }
    if (href == nullptr) continue;
    std::string url = simple_remote_url(*href);
    if (url.empty()) continue;
    bool alternate = rel == nullptr || rel->size() == 9;
    if (rel != nullptr && alternate) {
      for (std::size_t i = 0; i < 9; ++i) alternate = alternate && ascii_lower((*rel)[i]) == "alternate"[i];
    }
    if (alternate) return url;
    if (fallback.empty()) fallback = std::move(url);
  }
  return fallback;
}

}  // namespace quarrowind::detail
