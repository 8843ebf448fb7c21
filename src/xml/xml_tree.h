// The element tree of an XML document, as the guard (xml/xml_guard.h) builds
// it for every XML document of the program (OPML files and feed documents).
//
// A parsed document is one XmlDocument: it owns a name table (every distinct
// namespace URI and name stored once), one buffer with all character data and
// attribute values, and a flat store of element records linked by index.
// XmlElement and XmlAttribute are small views into it, valid while the
// document lives (moving the document keeps them valid). A document is
// immutable once built; reading it from several threads at once is safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarrowind {

// Deepest element nesting the guard accepts. Real documents stay far below it;
// the bound keeps recursion over the tree (writing markup back) shallow.
inline constexpr std::size_t MAX_XML_DEPTH = 1024;

// The name of an element or attribute. `uri` is empty for a name in no
// namespace; `lower` is the local-name rule applied to `local` (local_name).
struct XmlName {
  std::string_view uri;
  std::string_view local;
  std::string_view lower;

  // "{uri}local" for a name in a namespace, else the plain local part.
  std::string qualified() const;
};

namespace detail {

inline constexpr std::uint32_t XML_NONE = 0xFFFFFFFFu;

// One element: indices into the document's tables and offsets into its
// character buffer. Its attributes run up to the next element's attr_begin.
struct XmlNode {
  std::uint32_t name;
  std::uint32_t attr_begin;
  std::uint32_t first_child;
  std::uint32_t next_sibling;
  std::uint32_t text_begin, text_end;  // leading text
  std::uint32_t tail_begin, tail_end;  // trailing text
};

struct XmlAttributeRecord {
  std::uint32_t name;
  std::uint32_t value_begin, value_end;
};

struct XmlNameRecord {
  std::uint32_t uri;  // index into uris; 0 is the empty uri
  std::uint32_t local_begin, local_end;
  std::uint32_t lower_begin, lower_end;
};

// A growable byte buffer that, unlike std::string, neither fills reserved
// room nor checks more than capacity on an append: the character data of a
// document arrives in very many short pieces.
class XmlCharBuffer {
 public:
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  void append(const char* text, std::size_t length) {
    if (length > capacity_ - size_) reallocate(std::max(2 * capacity_, size_ + length));
    if (length != 0) std::memcpy(data_.get() + size_, text, length);
    size_ += length;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  // Gives back room far beyond what is used.
  void shrink() {
    if (capacity_ > 2 * size_ + 4096) reallocate(size_);
  }

 private:
  void reallocate(std::size_t capacity) {
    std::unique_ptr<char[]> data(new char[capacity == 0 ? 1 : capacity]);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Everything one document holds. Filled once by XmlDocumentBuilder
// (xml/xml_builder.h), then only read.
struct XmlStore {
  static constexpr unsigned BLOCK_BITS = 10;
  static constexpr std::uint32_t BLOCK_MASK = (1u << BLOCK_BITS) - 1;

  // Elements in document order (the root first), in fixed-size blocks so
  // that growing never copies them.
  std::vector<std::unique_ptr<XmlNode[]>> blocks;
  std::uint32_t node_count = 0;
  std::vector<XmlAttributeRecord> attributes;
  XmlCharBuffer chars;  // all character data and attribute values
  std::vector<XmlNameRecord> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> uris;  // begin, end in name_chars
  std::string name_chars;

  const XmlNode& node(std::uint32_t index) const { return blocks[index >> BLOCK_BITS][index & BLOCK_MASK]; }
  std::string_view text(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(chars.data() + begin, end - begin);
  }
  std::string_view name_text(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(name_chars.data() + begin, end - begin);
  }
  XmlName name(std::uint32_t id) const {
    const XmlNameRecord& n = names[id];
    return XmlName{name_text(uris[n.uri].first, uris[n.uri].second), name_text(n.local_begin, n.local_end),
                   name_text(n.lower_begin, n.lower_end)};
  }
  std::string_view lower_name(std::uint32_t id) const {
    return name_text(names[id].lower_begin, names[id].lower_end);
  }
  std::uint32_t attr_end(std::uint32_t index) const {
    return index + 1 < node_count ? node(index + 1).attr_begin : static_cast<std::uint32_t>(attributes.size());
  }
};

}  // namespace detail

// One attribute of an element: a view into its document.
class XmlAttribute {
 public:
  XmlAttribute(const detail::XmlStore* store, std::uint32_t index) : store_(store), index_(index) {}

  // In a namespace only when written with a prefix.
  XmlName name() const { return store_->name(record().name); }
  // With all references replaced.
  std::string_view value() const { return store_->text(record().value_begin, record().value_end); }

 private:
  const detail::XmlAttributeRecord& record() const { return store_->attributes[index_]; }

  const detail::XmlStore* store_;
  std::uint32_t index_;
};

// The attributes of one element in document order (namespace declarations
// are not attributes).
class XmlAttributes {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = XmlAttribute;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = XmlAttribute;

    iterator() = default;
    iterator(const detail::XmlStore* store, std::uint32_t index) : store_(store), index_(index) {}
    XmlAttribute operator*() const { return XmlAttribute(store_, index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const detail::XmlStore* store_ = nullptr;
    std::uint32_t index_ = 0;
  };

  XmlAttributes(const detail::XmlStore* store, std::uint32_t begin, std::uint32_t end)
      : store_(store), begin_(begin), end_(end) {}
  iterator begin() const { return iterator(store_, begin_); }
  iterator end() const { return iterator(store_, end_); }
  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  XmlAttribute operator[](std::size_t i) const { return XmlAttribute(store_, begin_ + static_cast<std::uint32_t>(i)); }

 private:
  const detail::XmlStore* store_;
  std::uint32_t begin_, end_;
};

class XmlChildren;

// One element of a parsed document: a view into it, cheap to copy. A
// default-constructed element stands for "no element" and tests false.
// Comments and processing instructions are gone, CDATA and references are
// ordinary text.
class XmlElement {
 public:
  XmlElement() = default;
  XmlElement(const detail::XmlStore* store, std::uint32_t index) : store_(store), index_(index) {}

  explicit operator bool() const { return store_ != nullptr; }
  friend bool operator==(const XmlElement&, const XmlElement&) = default;

  XmlName name() const { return store_->name(node().name); }
  // The local-name rule for this element: local part in lower case.
  std::string_view lower_name() const { return store_->lower_name(node().name); }
  // Character data from the start tag to the first child or the end tag.
  std::string_view text() const { return store_->text(node().text_begin, node().text_end); }
  // Character data after the end tag up to the next sibling or the parent's
  // end; always empty for the root.
  std::string_view tail() const { return store_->text(node().tail_begin, node().tail_end); }
  XmlAttributes attributes() const { return XmlAttributes(store_, node().attr_begin, store_->attr_end(index_)); }
  bool has_children() const { return node().first_child != detail::XML_NONE; }
  inline XmlChildren children() const;

 private:
  const detail::XmlNode& node() const { return store_->node(index_); }

  const detail::XmlStore* store_ = nullptr;
  std::uint32_t index_ = 0;
};

// The child elements of one element in document order.
class XmlChildren {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = XmlElement;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = XmlElement;

    iterator() = default;
    iterator(const detail::XmlStore* store, std::uint32_t index) : store_(store), index_(index) {}
    XmlElement operator*() const { return XmlElement(store_, index_); }
    iterator& operator++() {
      index_ = store_->node(index_).next_sibling;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const detail::XmlStore* store_ = nullptr;
    std::uint32_t index_ = detail::XML_NONE;
  };

  XmlChildren(const detail::XmlStore* store, std::uint32_t first) : store_(store), first_(first) {}
  iterator begin() const { return iterator(store_, first_); }
  iterator end() const { return iterator(store_, detail::XML_NONE); }
  bool empty() const { return first_ == detail::XML_NONE; }

 private:
  const detail::XmlStore* store_;
  std::uint32_t first_;
};

XmlChildren XmlElement::children() const { return XmlChildren(store_, node().first_child); }

// A whole parsed document; owns everything its elements and attributes view.
// Move-only.
class XmlDocument {
 public:
  explicit XmlDocument(std::unique_ptr<detail::XmlStore> store) : store_(std::move(store)) {}

  XmlElement root() const { return XmlElement(store_.get(), 0); }
  std::size_t element_count() const { return store_->node_count; }

 private:
  std::unique_ptr<detail::XmlStore> store_;
};

// The local part of an element or attribute name written "{uri}local" or
// plain (namespace dropped), in lower case. Every comparison of element
// names goes through this rule; XmlName::lower holds its result.
std::string local_name(std::string_view name);

}  // namespace quarrowind
