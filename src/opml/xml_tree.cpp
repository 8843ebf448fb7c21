#include "opml/xml_tree.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/ascii.h"
#include "base/constants.h"
#include "base/errors.h"
#include "opml/single_byte_charset.h"

namespace quarrowind {
namespace {

// Expat joins namespace URI and local part with this character; the tree
// writes such names as "{uri}local".
constexpr XML_Char kNamespaceSeparator = '}';

struct ExpatDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ExpatDeleter>;


bool starts_with_ascii_ci(const char* text, std::size_t size, std::string_view lower) {
  if (size < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii::to_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

// True when the raw bytes contain "<!doctype" or "<!entity" in any letter case,
// wherever they stand (comments, CDATA and attribute values included).
bool has_forbidden_declaration(std::string_view data) {
  const char* pos = data.data();
  const char* const end = data.data() + data.size();
  while (pos < end) {
    pos = static_cast<const char*>(std::memchr(pos, '<', static_cast<std::size_t>(end - pos)));
    if (pos == nullptr) return false;
    const std::size_t left = static_cast<std::size_t>(end - pos);
    if (starts_with_ascii_ci(pos, left, "<!doctype") || starts_with_ascii_ci(pos, left, "<!entity")) return true;
    ++pos;
  }
  return false;
}

std::string qualified_name(const XML_Char* name) {
  if (std::strchr(name, kNamespaceSeparator) == nullptr) return name;
  std::string qualified;
  qualified.reserve(std::strlen(name) + 1);
  qualified += '{';
  qualified += name;
  return qualified;
}

// Builds the element tree from Expat's callbacks during one parse. Owned by
// the parsing call, on the calling thread. Callbacks never let an exception
// cross Expat: they stop the parser and keep the exception for later.
class TreeBuilder {
 public:
  explicit TreeBuilder(XML_Parser parser) : parser_(parser) {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &TreeBuilder::on_start, &TreeBuilder::on_end);
    XML_SetCharacterDataHandler(parser, &TreeBuilder::on_characters);
    XML_SetUnknownEncodingHandler(parser, &TreeBuilder::on_unknown_encoding, this);
    XML_SetExternalEntityRefHandler(parser, &TreeBuilder::on_external_entity);
    XML_SetSkippedEntityHandler(parser, &TreeBuilder::on_skipped_entity);
    // Every external entity, the external DTD subset and parameter entities
    // included, goes to on_external_entity, which refuses it.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_ALWAYS);
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  // The root element when the whole document parsed, else nothing.
  std::optional<XmlElement> run(std::string_view data) {
    const XML_Status status =
        XML_Parse(parser_, data.empty() ? "" : data.data(), static_cast<int>(data.size()), XML_TRUE);
    if (failure_) std::rethrow_exception(failure_);
    if (status != XML_STATUS_OK || stopped_ || !has_root_) return std::nullopt;
    return std::move(root_);
  }

  // A declared charset that is UTF-8 or UTF-16 under another spelling; the
  // document is then read again with that encoding.
  std::string_view alias_encoding() const { return alias_encoding_; }

 private:
  static TreeBuilder& self(void* data) { return *static_cast<TreeBuilder*>(data); }

  // Expat may still deliver the rest of the current token after a stop (the
  // end of an empty element), so every handler checks stopped_ first.
  void stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void fail() {
    failure_ = std::current_exception();
    stop();
  }

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    TreeBuilder& b = self(data);
    if (b.stopped_) return;
    try {
      if (b.open_.size() >= MAX_XML_DEPTH) {
        b.stop();
        return;
      }
      XmlElement* element = nullptr;
      if (b.open_.empty()) {
        b.root_ = XmlElement();
        b.has_root_ = true;
        element = &b.root_;
      } else {
        // Only the innermost open element gains children, so the pointers
        // to its ancestors in open_ stay valid when this vector grows.
        element = &b.open_.back()->children.emplace_back();
      }
      element->name = qualified_name(name);
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        element->attributes.emplace_back(qualified_name(a[0]), a[1]);
      }
      b.open_.push_back(element);
      b.text_ = &element->text;
    } catch (...) {
      b.fail();
    }
  }

  static void XMLCALL on_end(void* data, const XML_Char*) {
    TreeBuilder& b = self(data);
    if (b.stopped_) return;
    XmlElement* element = b.open_.back();
    b.open_.pop_back();
    b.text_ = b.open_.empty() ? nullptr : &element->tail;
  }

  static void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    TreeBuilder& b = self(data);
    if (b.stopped_ || b.text_ == nullptr) return;
    try {
      b.text_->append(text, static_cast<std::size_t>(length));
    } catch (...) {
      b.fail();
    }
  }

  static int XMLCALL on_unknown_encoding(void* data, const XML_Char* name, XML_Encoding* info) {
    TreeBuilder& b = self(data);
    try {
      const std::string_view charset(name);
      const std::string_view alias = detail::unicode_charset_alias(charset);
      if (!alias.empty()) {
        b.alias_encoding_ = alias;
        return XML_STATUS_ERROR;
      }
      const std::optional<std::array<int, 256>> map = detail::single_byte_charset_map(charset);
      if (!map) return XML_STATUS_ERROR;
      std::copy(map->begin(), map->end(), info->map);
      info->data = nullptr;
      info->convert = nullptr;
      info->release = nullptr;
      return XML_STATUS_OK;
    } catch (...) {
      b.failure_ = std::current_exception();
      return XML_STATUS_ERROR;
    }
  }

  // External entities are never loaded: a reference to one (or to an external
  // DTD subset) fails the parse.
  static int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                        const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  // An entity the reader did not expand (declared outside the document, or
  // not at all) fails the parse instead of vanishing silently.
  static void XMLCALL on_skipped_entity(void* data, const XML_Char*, int) {
    self(data).stop();
  }

  XML_Parser parser_;
  XmlElement root_;
  bool has_root_ = false;
  bool stopped_ = false;
  std::vector<XmlElement*> open_;
  std::string* text_ = nullptr;  // where character data goes: text of the open element or tail of the closed one
  std::string_view alias_encoding_;
  std::exception_ptr failure_;
};

std::optional<XmlElement> parse_tree(std::string_view data, const char* encoding,
                                     std::string_view* alias_encoding) {
  ExpatParser parser(XML_ParserCreateNS(encoding, kNamespaceSeparator));
  if (!parser) throw std::bad_alloc();
  TreeBuilder builder(parser.get());
  std::optional<XmlElement> root = builder.run(data);
  if (alias_encoding != nullptr) *alias_encoding = builder.alias_encoding();
  return root;
}

}  // namespace

XmlElement xml_root(std::string_view data, std::string_view label) {
  if (data.size() > MAX_FEED_BYTES) throw InputError(std::string(label) + " ist zu groß.");
  if (has_forbidden_declaration(data)) {
    throw InputError(std::string(label) + " enthält nicht erlaubte XML Deklarationen.");
  }
  std::string_view alias;
  std::optional<XmlElement> root = parse_tree(data, nullptr, &alias);
  if (!root && !alias.empty()) root = parse_tree(data, std::string(alias).c_str(), nullptr);
  if (!root) throw InputError(std::string(label) + " ist kein gültiges XML.");
  return std::move(*root);
}

}  // namespace quarrowind
