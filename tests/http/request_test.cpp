/*
 * These tests cover the pieces around one HTTP exchange: splitting the request target, judging the
 * body length, parsing the JSON body and writing the response head. They call the functions
 * directly, without a socket. Refusals are compared by their full sentence, so changing the
 * wording of an InputError breaks them.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "base/errors.h"
#include "http/request_body.h"
#include "http/request_target.h"
#include "http/response.h"

namespace quarrowind {
namespace {

TEST(RequestTarget, SplitsPathAndQuery) {
  struct Case {
    std::string_view target;
    std::string_view path;
  };
  // Escapes in the path stay undecoded, as %41 shows, whereas query values are decoded. A fragment
  // ends the target, so a question mark after # starts no query. An absolute URL is reduced to its
  // path.
  const Case cases[] = {
      {"/", "/"},
      {"/app.js?v=1", "/app.js"},
      {"/api/articles/%41", "/api/articles/%41"},
      {"/x#frag?not=query", "/x"},
      {"http://localhost:8765/api/instance?x", "/api/instance"},
      {"*", "*"},
      {"/a:b", "/a:b"},
  };
  for (const Case& c : cases) EXPECT_EQ(split_request_target(c.target).path, c.path) << c.target;
}

TEST(RequestTarget, DecodesQueryValuesInOrder) {
  // One target packs in the query rules: a plus sign means a space, names are decoded like values
  // so %6B becomes k, a pair splits at its first equals sign, and the fragment #x is dropped.
  const Query query =
      split_request_target("/api/articles?mode=unread&mode=starred&q=zwei+W%C3%B6rter&&empty=&bare&bad=%FF%41&%6B=v&eq=a=b#x")
          .query;
  EXPECT_EQ(query.at("mode"), (std::vector<std::string>{"unread", "starred"}));
  // For a repeated name the map keeps all values in order, while single() gives the last one.
  EXPECT_EQ(single(query, "mode", "all"), "starred");
  EXPECT_EQ(single(query, "q", ""), "zwei Wörter");
  EXPECT_EQ(single(query, "empty", "default"), "");
  // A name without an equals sign is present with an empty value, so the default is not used. The
  // default is for absent names.
  EXPECT_EQ(single(query, "bare", "default"), "");
  EXPECT_EQ(single(query, "missing", "default"), "default");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, while the following %41 still decodes. The
  // literal is split because A would otherwise be read as part of the hex escape.
  EXPECT_EQ(single(query, "bad", ""), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(single(query, "k", ""), "v");
  EXPECT_EQ(single(query, "eq", ""), "a=b");
  // The doubled ampersand must not create an entry with an empty name.
  EXPECT_EQ(query.count(""), 0u);
}

TEST(RequestBody, LengthRules) {
  struct Case {
    std::optional<std::string_view> header;
    std::size_t length;           // when accepted
    const char* error;            // when refused
  };
  // The limit passed below is 100 and inclusive. A negative number or one too long for the integer
  // type gets the same sentence as 101, while text that is no integer gets the other. Outer blanks
  // are trimmed, and an underscore between digits is ignored, so 1_0 gives 10.
  const Case cases[] = {
      {std::nullopt, 0, nullptr},
      {"0", 0, nullptr},
      {" 12 ", 12, nullptr},
      {"1_0", 10, nullptr},
      {"100", 100, nullptr},
      {"101", 0, "Die Anfrage ist zu groß."},
      {"-1", 0, "Die Anfrage ist zu groß."},
      {"99999999999999999999999", 0, "Die Anfrage ist zu groß."},
      {"abc", 0, "Die Anfrage besitzt keine gültige Größe."},
      {"", 0, "Die Anfrage besitzt keine gültige Größe."},
      {"1.5", 0, "Die Anfrage besitzt keine gültige Größe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    if (c.error) {
      try {
        request_body_length(c.header, 100);
        // This records a failure without throwing, so the catch below cannot swallow it.
        ADD_FAILURE() << "accepted";
      } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      EXPECT_EQ(request_body_length(c.header, 100), c.length);
    }
  }
}

TEST(RequestBody, JsonObjectRules) {
  // A request without a body counts as an empty object, not as invalid JSON.
  EXPECT_TRUE(parse_json_body("").empty());
  // A repeated key is accepted and its last value is kept.
  EXPECT_EQ(boost::json::serialize(parse_json_body(R"({"a":1,"a":2})")), R"({"a":2})");
  // Valid JSON of another type gets the first sentence, unreadable input the second. The hundred
  // nested arrays are well-formed, yet they get the second because of their depth. A byte order
  // mark and trailing data are refused as well.
  const std::pair<std::string, const char*> refused[] = {
      {"[]", "Die JSON Anfrage muss ein Objekt sein."},
      {"1", "Die JSON Anfrage muss ein Objekt sein."},
      {"null", "Die JSON Anfrage muss ein Objekt sein."},
      {"{", "Die JSON Anfrage ist ungültig."},
      {"\xEF\xBB\xBF{}", "Die JSON Anfrage ist ungültig."},
      {"{\"a\":\"\xFF\"}", "Die JSON Anfrage ist ungültig."},
      {"{} {}", "Die JSON Anfrage ist ungültig."},
      {std::string(100, '[') + std::string(100, ']'), "Die JSON Anfrage ist ungültig."},
  };
  for (const auto& [body, message] : refused) {
    try {
      parse_json_body(body);
      ADD_FAILURE() << "accepted " << body;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), message) << body;
    }
  }
}

TEST(Response, HeadHasTheFixedFieldOrder) {
  const std::string head = response_head(404, "application/json; charset=utf-8", 27, true);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // stops before the changing date.
  EXPECT_EQ(head.rfind("HTTP/1.1 404 Not Found\r\nServer: Quarrowind\r\nDate: ", 0), 0u);
  std::vector<std::string> names;
  // Starts after the status line and takes one header per round, up to its colon. The loop ends
  // when the next line break sits at start itself, which is the blank line closing the head.
  for (std::size_t start = head.find("\r\n") + 2, end; (end = head.find("\r\n", start)) != start; start = end + 2) {
    names.push_back(head.substr(start, head.find(':', start) - start));
  }
  const std::vector<std::string> expected = {"Server",
                                             "Date",
                                             "Content-Type",
                                             "Content-Length",
                                             "Content-Security-Policy",
                                             "X-Content-Type-Options",
                                             "Referrer-Policy",
                                             "Permissions-Policy",
                                             "Cross-Origin-Resource-Policy",
                                             "Cache-Control"};
  EXPECT_EQ(names, expected);
  EXPECT_NE(head.find("Content-Length: 27\r\n"), std::string::npos);
  EXPECT_NE(head.find("Cache-Control: no-store\r\n\r\n"), std::string::npos);
  // The last argument selects the cache rule: true gave no-store above, false gives no-cache here.
  EXPECT_NE(response_head(200, "text/css; charset=utf-8", 1, false).find("Cache-Control: no-cache\r\n"),
            std::string::npos);
  // The HTTP date format has a fixed width: 26 characters up to and including the last space, then
  // GMT, makes 29.
  EXPECT_EQ(http_date().size(), 29u);
  EXPECT_EQ(http_date().substr(26), "GMT");
}

}  // namespace
}  // namespace quarrowind
