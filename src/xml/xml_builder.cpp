/*
 * Builds one flat document store from a parse's start, end and text events. Starting an element
 * interns its names, appends its attribute values to the shared character buffer and links its
 * node to the parent on top of the open stack. run_end_ then points at the end offset that later
 * text moves: the element's own text first, its tail once it has closed. take hands the store over
 * and has to be the last call, since the other methods go on using store_.
 */
#include "xml/xml_builder.h"

#include <cstring>

namespace quarrowind::detail {
namespace {

constexpr std::uint32_t BLOCK_SIZE = 1u << XmlStore::BLOCK_BITS;

// The URI id seeds the hash, so equal local names in two namespaces start apart. The last step
// folds high bits into the low ones, which alone choose the slot.
std::uint64_t hash_name(std::uint32_t uri, std::string_view local) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (static_cast<std::uint64_t>(uri) * 0x9E3779B97F4A7C15ull);
  for (char c : local) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h ^ (h >> 29);
}

}  // namespace

XmlDocumentBuilder::XmlDocumentBuilder(std::size_t expected_chars) : store_(std::make_unique<XmlStore>()) {
  store_->chars.reserve(expected_chars);
  store_->uris.emplace_back(0, 0);  // id 0: no namespace
  // The table size stays a power of two because size - 1 serves as the index mask.
  slots_.assign(64, 0);
}

// Each block is allocated on its own and never moves, so the returned reference, and run_end_
// pointing into a node, outlive later growth. A new block's nodes are not zeroed; start_element
// has to fill them.
XmlNode& XmlDocumentBuilder::new_node() {
  XmlStore& s = *store_;
  const std::uint32_t index = s.node_count;
  if ((index & XmlStore::BLOCK_MASK) == 0) s.blocks.push_back(std::make_unique_for_overwrite<XmlNode[]>(BLOCK_SIZE));
  ++s.node_count;
  return s.blocks.back()[index & XmlStore::BLOCK_MASK];
}

std::uint32_t XmlDocumentBuilder::intern_uri(std::string_view uri) {
  if (uri.empty()) return 0;
  // Runs of names in one namespace skip the map lookup here.
  if (uri.size() == last_uri_.size() && std::memcmp(uri.data(), last_uri_.data(), uri.size()) == 0) {
    return last_uri_id_;
  }
  auto found = uri_ids_.find(uri);
  if (found == uri_ids_.end()) {
    XmlStore& s = *store_;
    // The map key views a heap copy of its own, whose address holds while uri_keys_ and name_chars
    // grow.
    auto key = std::make_unique<char[]>(uri.size());
    std::memcpy(key.get(), uri.data(), uri.size());
    const std::string_view stable(key.get(), uri.size());
    uri_keys_.push_back(std::move(key));
    const auto begin = static_cast<std::uint32_t>(s.name_chars.size());
    s.name_chars.append(uri);
    s.uris.emplace_back(begin, static_cast<std::uint32_t>(s.name_chars.size()));
    found = uri_ids_.emplace(stable, static_cast<std::uint32_t>(s.uris.size() - 1)).first;
  }
  last_uri_ = found->first;
  last_uri_id_ = found->second;
  return last_uri_id_;
}

// Positions depend on the mask, so every name is hashed again into the doubled table.
void XmlDocumentBuilder::grow_slots() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  const XmlStore& s = *store_;
  for (std::uint32_t id = 0; id < s.names.size(); ++id) {
    const XmlNameRecord& n = s.names[id];
    std::size_t at = hash_name(n.uri, s.name_text(n.local_begin, n.local_end)) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = id + 1;
  }
  slots_ = std::move(slots);
}

std::uint32_t XmlDocumentBuilder::intern_local(std::uint32_t uri, std::string_view local) {
  XmlStore& s = *store_;
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash_name(uri, local) & mask;
  while (slots_[at] != 0) {
    const XmlNameRecord& n = s.names[slots_[at] - 1];
    if (n.uri == uri && s.name_text(n.local_begin, n.local_end) == local) return slots_[at] - 1;
    at = (at + 1) & mask;
  }
  XmlNameRecord record{};
  record.uri = uri;
  record.local_begin = static_cast<std::uint32_t>(s.name_chars.size());
  s.name_chars.append(local);
  record.local_end = static_cast<std::uint32_t>(s.name_chars.size());
  const std::string lower = local_name(local);
  // If local_name changes nothing, both ranges share the same characters; otherwise its result is
  // stored right behind the original.
  if (lower == local) {
    record.lower_begin = record.local_begin;
    record.lower_end = record.local_end;
  } else {
    record.lower_begin = record.local_end;
    s.name_chars.append(lower);
    record.lower_end = static_cast<std::uint32_t>(s.name_chars.size());
  }
  const auto id = static_cast<std::uint32_t>(s.names.size());
  s.names.push_back(record);
  slots_[at] = id + 1;
  // At least half the slots stay free, which ends every probe: with 64 slots, the 33rd name
  // doubles them to 128.
  if (s.names.size() * 2 > slots_.size()) grow_slots();
  return id;
}

// With "}" as separator, "a}b}c" gives the URI "a}b" and the local part "c".
std::uint32_t XmlDocumentBuilder::intern(const char* name, char separator) {
  const std::size_t length = std::strlen(name);
  const void* sep = std::memchr(name, separator, length);
  if (sep == nullptr) return intern_local(0, std::string_view(name, length));
  // The local part never holds the separator; a URI may, so split at the last one.
  const char* last = static_cast<const char*>(memrchr(name, separator, length));
  const std::uint32_t uri = intern_uri(std::string_view(name, static_cast<std::size_t>(last - name)));
  return intern_local(uri, std::string_view(last + 1, length - static_cast<std::size_t>(last + 1 - name)));
}

// A false return from the attribute loop leaves the node counted but neither linked nor open, so
// the parse has to stop there.
bool XmlDocumentBuilder::start_element(const char* name, const char** attributes, char separator) {
  XmlStore& s = *store_;
  if (s.node_count >= MAX_OFFSET || s.attributes.size() >= MAX_OFFSET || s.name_chars.size() >= MAX_OFFSET) {
    return false;
  }
  const std::uint32_t index = s.node_count;
  XmlNode& node = new_node();
  node.name = intern(name, separator);
  node.attr_begin = static_cast<std::uint32_t>(s.attributes.size());
  node.first_child = XML_NONE;
  node.next_sibling = XML_NONE;
  for (const char** a = attributes; a[0] != nullptr; a += 2) {
    XmlAttributeRecord& attribute = s.attributes.emplace_back();
    attribute.name = intern(a[0], separator);
    attribute.value_begin = static_cast<std::uint32_t>(s.chars.size());
    if (!append_chars(a[1], std::strlen(a[1]))) return false;
    attribute.value_end = static_cast<std::uint32_t>(s.chars.size());
  }
  // Set after the attribute values, which share the buffer, so the text begins past them.
  node.text_begin = node.text_end = static_cast<std::uint32_t>(s.chars.size());
  node.tail_begin = node.tail_end = 0;

  if (!open_.empty()) {
    Open& parent = open_.back();
    // Remembering the last child lets a sibling be appended without walking the chain.
    if (parent.last_child == XML_NONE) {
      s.blocks[parent.index >> XmlStore::BLOCK_BITS][parent.index & XmlStore::BLOCK_MASK].first_child = index;
    } else {
      s.blocks[parent.last_child >> XmlStore::BLOCK_BITS][parent.last_child & XmlStore::BLOCK_MASK].next_sibling =
          index;
    }
    parent.last_child = index;
  }
  open_.push_back(Open{index, XML_NONE});
  run_end_ = &node.text_end;
  return true;
}

// Needs an open element. For <a>x<b>y</b>z</a> the buffer holds "xyz": a's text is 0 to 1, b's
// text 1 to 2 and b's tail 2 to 3.
void XmlDocumentBuilder::end_element() {
  const std::uint32_t index = open_.back().index;
  open_.pop_back();
  if (open_.empty()) {
    run_end_ = nullptr;  // nothing after the root is kept
    return;
  }
  XmlNode& node = store_->blocks[index >> XmlStore::BLOCK_BITS][index & XmlStore::BLOCK_MASK];
  node.tail_begin = node.tail_end = static_cast<std::uint32_t>(store_->chars.size());
  run_end_ = &node.tail_end;
}

XmlDocument XmlDocumentBuilder::take() {
  // Text that was reserved for but not used is given back.
  store_->chars.shrink();
  return XmlDocument(std::move(store_));
}

}  // namespace quarrowind::detail
