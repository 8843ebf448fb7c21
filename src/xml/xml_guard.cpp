#include "xml/xml_guard.h"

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
#include "base/messages.h"
#include "xml/single_byte_charset.h"
#include "xml/xml_builder.h"

namespace quarrowind {
namespace {

// Expat joins namespace URI and local part with this character; a URI may
// hold it, a local part never does.
constexpr XML_Char NAMESPACE_SEPARATOR = '}';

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

// Feeds Expat's callbacks into the document builder during one parse. Owned
// by the parsing call, on the calling thread. Callbacks never let an exception
// cross Expat: they stop the parser and keep the exception for later.
class TreeBuilder {
 public:
  TreeBuilder(XML_Parser parser, std::size_t size) : parser_(parser), document_(size) {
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

  // The document when it parsed whole, else nothing.
  std::optional<XmlDocument> run(std::string_view data) {
    const XML_Status status =
        XML_Parse(parser_, data.empty() ? "" : data.data(), static_cast<int>(data.size()), XML_TRUE);
    if (failure_) std::rethrow_exception(failure_);
    if (status != XML_STATUS_OK || stopped_ || !document_.has_root()) return std::nullopt;
    return document_.take();
  }

  // A declared charset that is UTF-8 or UTF-16 under another spelling; the
  // document is then read again with that encoding.
  std::string_view alias_encoding() const { return alias_encoding_; }

 private:
  static TreeBuilder& self(void* data) { return *static_cast<TreeBuilder*>(data); }

  // Runs one builder step for a callback. A step that returns false stops the
  // parse; one that throws stops it too and keeps the exception for run().
  // Expat may still deliver the rest of the current token after a stop (the
  // end of an empty element), so a stopped parse runs no further step.
  template <class Step>
  void step(Step&& next) {
    if (stopped_) return;
    try {
      if (next()) return;
    } catch (...) {
      failure_ = std::current_exception();
    }
    stop();
  }

  void stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    TreeBuilder& b = self(data);
    b.step([&] {
      return b.document_.depth() < MAX_XML_DEPTH && b.document_.start_element(name, attributes, NAMESPACE_SEPARATOR);
    });
  }

  static void XMLCALL on_end(void* data, const XML_Char*) {
    TreeBuilder& b = self(data);
    b.step([&] {
      b.document_.end_element();
      return true;
    });
  }

  static void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    TreeBuilder& b = self(data);
    b.step([&] { return b.document_.characters(text, static_cast<std::size_t>(length)); });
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
  detail::XmlDocumentBuilder document_;
  bool stopped_ = false;
  std::string_view alias_encoding_;
  std::exception_ptr failure_;
};

std::optional<XmlDocument> parse_tree(std::string_view data, const char* encoding,
                                     std::string_view* alias_encoding) {
  ExpatParser parser(XML_ParserCreateNS(encoding, NAMESPACE_SEPARATOR));
  if (!parser) throw std::bad_alloc();
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Expat salts its name hashes at random; fuzz builds fix the salt so that a
  // fuzzing run can be repeated exactly. Products keep the random salt.
  XML_SetHashSalt(parser.get(), 1);
#endif
  TreeBuilder builder(parser.get(), data.size());
  std::optional<XmlDocument> root = builder.run(data);
  if (alias_encoding != nullptr) *alias_encoding = builder.alias_encoding();
  return root;
}

}  // namespace

XmlDocument xml_root(std::string_view data, std::string_view label) {
  if (data.size() > MAX_FEED_BYTES) throw InputError(std::string(label) + messages::IS_TOO_LARGE);
  if (has_forbidden_declaration(data)) {
    throw InputError(std::string(label) + messages::HAS_FORBIDDEN_XML_DECLARATIONS);
  }
  std::string_view alias;
  std::optional<XmlDocument> root = parse_tree(data, nullptr, &alias);
  if (!root && !alias.empty()) root = parse_tree(data, std::string(alias).c_str(), nullptr);
  if (!root) throw InputError(std::string(label) + messages::IS_NOT_VALID_XML);
  return std::move(*root);
}

}  // namespace quarrowind
