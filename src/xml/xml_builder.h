// Fills an XmlDocument from the events of one parse: names are interned
// once per document (namespace URIs in a table of their own, so a long URI
// is stored once however many names use it), text and attribute values go
// into one buffer, elements into the flat store. Owned by one parse on one
// thread; take() hands the finished document over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/xml_tree.h"

namespace quarrowind::detail {

class XmlDocumentBuilder {
 public:
  // Offsets into the store are 32 bits wide.
  static constexpr std::size_t MAX_OFFSET = 0xFFFFFFFEu;

  // `expected_chars` sizes the character buffer up front (the input size).
  explicit XmlDocumentBuilder(std::size_t expected_chars);
  XmlDocumentBuilder(const XmlDocumentBuilder&) = delete;
  XmlDocumentBuilder& operator=(const XmlDocumentBuilder&) = delete;

  // Names come as the namespace-aware reader writes them: "uri" + separator
  // + "local", or just "local". `attributes` is a null-terminated list of
  // name/value pairs. Returns false when the document outgrows the store's
  // 32-bit offsets; the caller then refuses it.
  bool start_element(const char* name, const char** attributes, char separator);
  void end_element();
  bool characters(const char* text, std::size_t length) {
    if (run_end_ == nullptr) return true;
    if (!append_chars(text, length)) return false;
    *run_end_ = static_cast<std::uint32_t>(store_->chars.size());
    return true;
  }

  // How many elements are open.
  std::size_t depth() const { return open_.size(); }
  bool has_root() const { return store_->node_count > 0; }

  XmlDocument take();

 private:
  struct Open {
    std::uint32_t index;
    std::uint32_t last_child;
  };

  std::uint32_t intern(const char* name, char separator);
  std::uint32_t intern_uri(std::string_view uri);
  std::uint32_t intern_local(std::uint32_t uri, std::string_view local);
  void grow_slots();
  bool append_chars(const char* text, std::size_t length) {
    XmlCharBuffer& chars = store_->chars;
    if (length > MAX_OFFSET - chars.size()) return false;
    chars.append(text, length);
    return true;
  }
  XmlNode& new_node();

  std::unique_ptr<XmlStore> store_;
  std::vector<Open> open_;
  std::uint32_t* run_end_ = nullptr;  // end offset of the text run that character data extends

  std::unordered_map<std::string_view, std::uint32_t> uri_ids_;  // views into the uri keys below
  std::vector<std::unique_ptr<char[]>> uri_keys_;
  std::string_view last_uri_;
  std::uint32_t last_uri_id_ = 0;
  std::vector<std::uint32_t> slots_;  // open addressing over names: id + 1, 0 when free
};

}  // namespace quarrowind::detail
