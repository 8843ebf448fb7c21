// JSON Feed documents, read with Boost.JSON.
#include <boost/json.hpp>

#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/messages.h"
#include "content/feed_parser.h"
#include "content/feed_reading.h"
#include "content/sanitize.h"
#include "url/simple_remote_url.h"

namespace quarrowind::detail {
namespace {

namespace json = boost::json;

// Far deeper than any JSON Feed with its extensions; a document beyond it
// fails as a whole.
constexpr std::size_t MAX_JSON_DEPTH = 64;


// Absent, null, false, zero, "", [] and {} all count as empty.
bool is_empty(const json::value* value) {
  if (value == nullptr) return true;
  switch (value->kind()) {
    case json::kind::null: return true;
    case json::kind::bool_: return !value->get_bool();
    case json::kind::int64: return value->get_int64() == 0;
    case json::kind::uint64: return value->get_uint64() == 0;
    case json::kind::double_: return value->get_double() == 0.0;
    case json::kind::string: return value->get_string().empty();
    case json::kind::array: return value->get_array().empty();
    case json::kind::object: return value->get_object().empty();
  }
  return true;
}

// The text form of a member: texts unchanged, whole numbers in decimal
// digits, null as empty text, everything else in compact JSON.
std::string text_form(const json::value* value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return std::string(value->get_string());
  if (value->is_int64()) return std::to_string(value->get_int64());
  if (value->is_uint64()) return std::to_string(value->get_uint64());
  return json::serialize(*value);
}

const json::value* member(const json::object& object, std::string_view name) {
  return object.if_contains(json::string_view(name.data(), name.size()));
}

const json::value* first_filled(const json::object& object, std::string_view first, std::string_view second) {
  const json::value* value = member(object, first);
  return is_empty(value) ? member(object, second) : value;
}

// The text with every \u escape of an unpaired surrogate replaced by one of
// U+FFFD, so that a second parse tells such escapes from other faults.
std::string without_lone_surrogates(std::string_view text) {
  std::string out(text);
  auto code_at = [&](std::size_t pos) -> int {  // value of "\uXXXX" at pos, or -1
    if (pos + 6 > out.size() || out[pos] != '\\' || out[pos + 1] != 'u') return -1;
    int code = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
      const char c = out[i];
      const int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) return -1;
      code = code * 16 + digit;
    }
    return code;
  };
  bool in_string = false;
  for (std::size_t pos = 0; pos < out.size(); ++pos) {
    if (out[pos] == '"') {
      in_string = !in_string;
    } else if (in_string && out[pos] == '\\') {
      const int code = code_at(pos);
      if (code >= 0xD800 && code <= 0xDBFF) {
        const int next = code_at(pos + 6);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          pos += 11;
          continue;
        }
      }
      if (code >= 0xD800 && code <= 0xDFFF) out.replace(pos + 2, 4, "fffd");
      ++pos;  // the escaped character, whatever it is
    }
  }
  return out;
}

// Parses the document or fails it: InputError for text that is not JSON,
// FeedLimitError for nesting beyond the limit, InvalidTextError for escapes
// of unpaired surrogates (which have no UTF-8 form).
json::value parse_document(std::string_view text, json::storage_ptr storage) {
  json::parse_options options;
  options.max_depth = MAX_JSON_DEPTH;
  boost::system::error_code error;
  json::value document = json::parse(json::string_view(text.data(), text.size()), error, storage, options);
  if (!error) return document;
  if (error == json::error::too_deep) throw FeedLimitError();
  const std::string repaired = without_lone_surrogates(text);
  if (repaired != text) {
    json::monotonic_resource scratch;
    json::parse(repaired, error, &scratch, options);
    if (!error) throw InvalidTextError();
    if (error == json::error::too_deep) throw FeedLimitError();
  }
  throw InputError(messages::JSON_FEED_UNREADABLE);
}

ArticleItem read_item(const json::object& item, std::string_view source_url) {
  const json::value* url = member(item, "url");
  std::string link = simple_remote_url(text_form(is_empty(url) ? member(item, "external_url") : url));
  std::string published = normal_date(text_form(first_filled(item, "date_published", "date_modified")));
  std::string title = safe_title(text_form(member(item, "title")), ITEM_TITLE_FALLBACK);
  const json::value* id = member(item, "id");
  const std::string identity = is_empty(id) ? std::string() : text_form(id);
  const json::value* body = member(item, "content_html");
  if (is_empty(body)) body = first_filled(item, "content_text", "summary");
  std::string content = sanitize_html(text_form(body));
  return make_item(source_url, identity, std::move(title), std::move(link), std::move(published),
                   std::move(content));
}

}  // namespace

ParsedFeed json_feed(std::string_view data, std::string_view source_url) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  json::monotonic_resource arena;
  const json::value document = parse_document(data, &arena);
  const json::object* root = document.if_object();
  if (root == nullptr) throw InputError(messages::JSON_FEED_WITHOUT_FORMAT);
  const json::value* items = member(*root, "items");
  if (items != nullptr && !items->is_array()) throw InputError(messages::JSON_FEED_WITHOUT_FORMAT);

  ParsedFeed feed;
  feed.title = safe_title(text_form(member(*root, "title")), FEED_TITLE_FALLBACK);
  feed.site_url = simple_remote_url(text_form(member(*root, "home_page_url")));
  if (items != nullptr) {
    feed.items.reserve(items->get_array().size());
    for (const json::value& element : items->get_array()) {
      if (const json::object* item = element.if_object()) feed.items.push_back(read_item(*item, source_url));
    }
  }
  return feed;
}

}  // namespace quarrowind::detail
