/*
 * Turns the outline tree of an OPML document into a flat list of feeds. parse_opml() checks the
 * size and the outer elements, then OpmlReader walks the body depth first, carrying the labels of
 * the enclosing folders in one shared path. An outline with a usable feed address becomes a record
 * or adds to an existing one; other outlines count as folders.
 */
#include "opml/parse_opml.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/ascii.h"
#include "base/constants.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/text.h"
#include "url/simple_remote_url.h"
#include "xml/xml_guard.h"

namespace quarrowind {
namespace {

// The body is walked at depth 0 and each nested folder adds one, so 64 folders inside each other
// pass and a 65th is refused, even when it is empty.
constexpr std::size_t MAX_FOLDER_DEPTH = 64;
constexpr std::size_t MAX_LABEL_BYTES = 1000;

// The attributes of one outline that matter, by case-insensitive name; of two
// names that differ only in letter case the later one counts. Prefixed
// attributes never match. An absent attribute reads as empty text, which
// every rule below treats like an empty one.
struct OutlineAttributes {
  // These are views that own nothing, so an object of this type must not outlive the outline's
  // attribute values.
  std::string_view xml_url;
  std::string_view html_url;
  std::string_view title;
  std::string_view text;

  explicit OutlineAttributes(XmlElement outline) {
    for (const XmlAttribute attribute : outline.attributes()) {
      const XmlName name = attribute.name();
      if (!name.uri.empty()) continue;
      if (ascii::iequals(name.local, "xmlurl")) xml_url = attribute.value();
      else if (ascii::iequals(name.local, "htmlurl")) html_url = attribute.value();
      else if (ascii::iequals(name.local, "title")) title = attribute.value();
      else if (ascii::iequals(name.local, "text")) text = attribute.value();
    }
  }

  // The choice falls before cleaning: a title that is present but cleans to nothing gives an empty
  // label, and text is not consulted.
  std::string label() const { return clean_text(!title.empty() ? title : text, MAX_LABEL_BYTES); }
};

// Labels "News" and "Tech" give "News / Tech"; an empty list gives empty text, which add_feed()
// reads as no folder.
std::string join_path(const std::vector<std::string>& labels) {
  std::string path;
  for (const std::string& label : labels) {
    if (!path.empty()) path += " / ";
    path += label;
  }
  return path;
}

// Collects the subscriptions of one document while its outlines are walked.
// Lives for one parse_opml call.
class OpmlReader {
 public:
  void walk(XmlElement parent, std::vector<std::string>& path, std::size_t depth) {
    if (depth > MAX_FOLDER_DEPTH) throw InputError(messages::OPML_FOLDERS_TOO_DEEP);
    for (const XmlElement child : parent.children()) {
      if (child.lower_name() != "outline") continue;
      const OutlineAttributes attributes(child);
      const std::string url = simple_remote_url(attributes.xml_url);
      std::string label = attributes.label();
      // A feed ends the descent here: outlines nested inside it are not visited.
      if (!url.empty()) {
        add_feed(url, label, attributes, path);
        continue;
      }
      // A folder without a label adds nothing to the path, so its feeds belong to the folder
      // outside it. Its depth still counts, because the limit also bounds the recursion.
      if (label.empty()) {
        walk(child, path, depth + 1);
      } else {
        // Each push is paired with the pop below, so the next sibling sees the path as this one
        // found it. After an exception the path stays longer, but parse_opml() then abandons it.
        path.push_back(std::move(label));
        walk(child, path, depth + 1);
        path.pop_back();
      }
    }
  }

  // Moves the records out while index_ keeps its positions, so this must be the last call on the
  // reader.
  std::vector<Subscription> take() { return std::move(records_); }

 private:
  // label may be moved from, so the caller must not use it afterwards; walk() goes straight on to
  // the next outline.
  void add_feed(const std::string& url, std::string& label, const OutlineAttributes& attributes,
                const std::vector<std::string>& path) {
    const std::string site_url = simple_remote_url(attributes.html_url);
    // records_.size() is the position the new record will get; for a known address the stored
    // position stays and leads to the first record.
    auto [it, inserted] = index_.try_emplace(url, records_.size());
    if (inserted) {
      Subscription& record = records_.emplace_back();
      record.url = url;
      record.title = label.empty() ? url_host_name(url) : std::move(label);
      record.site_url = site_url;
    }
    Subscription& record = records_[it->second];
    std::string folder = join_path(path);
    if (!folder.empty() && std::find(record.folders.begin(), record.folders.end(), folder) == record.folders.end()) {
      record.folders.push_back(std::move(folder));
    }
    if (record.site_url.empty()) record.site_url = site_url;
  }

  std::vector<Subscription> records_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::vector<Subscription> parse_opml(std::string_view data) {
  if (data.size() > MAX_OPML_BYTES) throw InputError(messages::OPML_TOO_LARGE);
  const XmlDocument document = xml_root(data, messages::OPML_FILE_SUBJECT);
  const XmlElement root = document.root();
  if (root.lower_name() != "opml") throw InputError(messages::NOT_AN_OPML_EXPORT);
  // Stays empty unless a body is found, which the check after the loop relies on; of several
  // bodies the first counts.
  XmlElement body;
  for (const XmlElement child : root.children()) {
    if (child.lower_name() == "body") {
      body = child;
      break;
    }
  }
  if (!body) throw InputError(messages::OPML_WITHOUT_SUBSCRIPTIONS);

  OpmlReader reader;
  std::vector<std::string> path;
  reader.walk(body, path, 0);
  std::vector<Subscription> records = reader.take();
  if (records.empty()) throw InputError(messages::OPML_WITHOUT_FEED_ADDRESSES);
  return records;
}

}  // namespace quarrowind
