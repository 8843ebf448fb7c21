// Runs the html5lib tokenizer tests that start in the data state through our
// tokenizer and compares what our events cover: the decoded text (character
// references above all) and the tags with their attributes. Comments,
// doctypes and parse errors are not compared. Inputs holding a CR are left
// out: the tokenizer keeps CR as written and the text normalisation treats it
// as a line break later.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "content/html_tokenizer.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace json = boost::json;

// Collects events in the html5lib token form: adjacent text merged,
// attributes of a name given twice reduced to the first (as an HTML5
// tokenizer does). One per test case, single-threaded.
class TokenCollector final : public HtmlVisitor {
 public:
  void on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes, bool self_closing) override {
    json::array token{"StartTag", json::string(name)};
    json::object attrs;
    for (const HtmlAttribute& a : attributes) {
      if (!attrs.contains(a.name)) attrs[a.name] = json::string(a.value);
    }
    token.push_back(std::move(attrs));
    if (self_closing) token.push_back(true);
    tokens.push_back(std::move(token));
  }
  void on_end_tag(std::string_view name) override { tokens.push_back(json::array{"EndTag", json::string(name)}); }
  void on_text(std::string_view text) override { append_text(tokens, text); }

  static void append_text(json::array& into, std::string_view text) {
    if (!into.empty() && into.back().as_array().at(0).as_string() == "Character") {
      into.back().as_array().at(1).as_string().append(text);
    } else {
      into.push_back(json::array{"Character", json::string(text)});
    }
  }

  json::array tokens;
};

// The expected tokens without those our events do not cover.
json::array expected_tokens(const json::array& output) {
  json::array tokens;
  for (const json::value& v : output) {
    const json::array& token = v.as_array();
    const json::string& kind = token.at(0).as_string();
    if (kind == "Character") {
      TokenCollector::append_text(tokens, token.at(1).as_string());
    } else if (kind == "StartTag" || kind == "EndTag") {
      json::array copy = token;
      if (kind == "StartTag" && copy.size() > 3 && !copy.at(3).as_bool()) copy.resize(3);
      tokens.push_back(std::move(copy));
    }
  }
  return tokens;
}

class Html5libTokenizer : public ::testing::TestWithParam<std::string> {};

TEST_P(Html5libTokenizer, DecodedOutputMatches) {
  const std::filesystem::path corpus = testing::corpus_dir();
  const std::filesystem::path file = corpus / "html5lib-tests" / "tokenizer" / GetParam();
  if (corpus.empty() || !std::filesystem::exists(file)) {
    GTEST_SKIP() << "html5lib tokenizer tests not found (" << file.string() << "): corpus missing on this machine";
  }
  const json::value doc = json::parse(testing::read_file(file));
  int compared = 0;
  for (const json::value& v : doc.at("tests").as_array()) {
    const json::object& test = v.as_object();
    if (test.contains("initialStates") || test.contains("doubleEscaped") || test.contains("lastStartTag")) continue;
    const std::string_view input = test.at("input").as_string();
    if (input.find('\r') != std::string_view::npos) continue;
    TokenCollector collector;
    tokenize_html(input, collector);
    EXPECT_EQ(json::serialize(collector.tokens), json::serialize(expected_tokens(test.at("output").as_array())))
        << test.at("description").as_string().c_str();
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Html5libTokenizer,
                         ::testing::Values("namedEntities.test", "numericEntities.test", "entities.test",
                                           "test1.test", "test2.test", "test3.test", "test4.test",
                                           "domjs.test", "unicodeChars.test"),
                         [](const auto& info) {
                           std::string name = info.param.substr(0, info.param.find('.'));
                           return name;
                         });

}  // namespace
}  // namespace quarrowind
