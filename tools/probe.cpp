// quarrowind-probe COMMAND FILE [OPTIONS]
//
// Runs one of the program's input readers on a local file and prints what it
// makes of it, for looking at real-world documents by hand:
//   parse-feed FILE [--url URL] [--content-type TYPE]   parsed feed as JSON
//   sanitize FILE                                        plain text of the HTML
//   parse-opml FILE                                      subscriptions as JSON
//   extract-page FILE [--content-type TYPE]              main text of a web page
// A refusal prints its German sentence on standard error and ends with
// status 1; a usage error ends with status 2.
#include <boost/json.hpp>

#include <algorithm>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"
#include "content/feed_parser.h"
#include "content/sanitize.h"
#include "opml/parse_opml.h"

namespace {

using namespace quarrowind;
namespace json = boost::json;

constexpr const char* USAGE =
    "Aufruf: quarrowind-probe parse-feed DATEI [--url URL] [--content-type TYP]\n"
    "        quarrowind-probe sanitize DATEI\n"
    "        quarrowind-probe parse-opml DATEI\n"
    "        quarrowind-probe extract-page DATEI [--content-type TYP]\n";

// The file and the options given after it, by name without the dashes.
struct Arguments {
  std::string file;
  std::map<std::string, std::string> options;

  std::string option(const std::string& name, std::string fallback = {}) const {
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
  }
};

// One command: the options it takes and what it prints for the file's bytes.
struct Command {
  std::vector<std::string> options;
  std::function<std::string(const std::string& data, const Arguments& args)> run;
};

class UsageError : public std::exception {};

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("Die Datei kann nicht gelesen werden.");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw InputError("Die Datei kann nicht gelesen werden.");
  return bytes.str();
}

std::string feed_as_json(const std::string& data, const Arguments& args) {
  const ParsedFeed feed =
      parse_feed(data, args.option("url", "https://example.org/feed"), args.option("content-type"));
  json::array items;
  for (const ArticleItem& item : feed.items) {
    items.push_back(json::object{{"key", item.key},
                                 {"title", item.title},
                                 {"link", item.link},
                                 {"published", item.published},
                                 {"content", item.content}});
  }
  return json::serialize(json::object{{"title", feed.title}, {"site_url", feed.site_url}, {"items", items}});
}

std::string subscriptions_as_json(const std::string& data, const Arguments&) {
  json::array records;
  for (const Subscription& s : parse_opml(data)) {
    json::array folders(s.folders.begin(), s.folders.end());
    records.push_back(
        json::object{{"url", s.url}, {"title", s.title}, {"site_url", s.site_url}, {"folders", folders}});
  }
  return json::serialize(records);
}

std::string plain_text(const std::string& data, const Arguments&) { return sanitize_html(data); }

std::string main_text(const std::string& data, const Arguments& args) {
  return extract_article_text(decode_html(data, args.option("content-type")));
}

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"parse-feed", {{"url", "content-type"}, feed_as_json}},
      {"sanitize", {{}, plain_text}},
      {"parse-opml", {{}, subscriptions_as_json}},
      {"extract-page", {{"content-type"}, main_text}},
  };
  return table;
}

Arguments parse_arguments(const Command& command, const std::vector<std::string>& words) {
  Arguments args;
  bool have_file = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.starts_with("--")) {
      std::string name = word.substr(2);
      std::optional<std::string> value;
      if (const std::size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      } else if (i + 1 < words.size()) {
        value = words[++i];
      }
      const bool known = std::find(command.options.begin(), command.options.end(), name) != command.options.end();
      if (!known || !value || args.options.count(name) != 0) throw UsageError();
      args.options[name] = *value;
    } else if (!have_file) {
      args.file = word;
      have_file = true;
    } else {
      throw UsageError();
    }
  }
  if (!have_file) throw UsageError();
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
  const auto command = argc >= 2 ? commands().find(argv[1]) : commands().end();
  if (command == commands().end()) {
    std::cerr << USAGE;
    return 2;
  }
  Arguments args;
  try {
    args = parse_arguments(command->second, words);
  } catch (const UsageError&) {
    std::cerr << USAGE;
    return 2;
  }
  try {
    const std::string output = command->second.run(read_whole_file(args.file), args);
    std::cout << output << '\n' << std::flush;
    return std::cout ? 0 : 1;
  } catch (const InputError& error) {
    std::cerr << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    // Limits and malformed text: the program itself reports these with its
    // general sentence; the probe names the kind for the developer.
    std::cerr << "Nicht lesbar (" << error.what() << ")\n";
    return 1;
  }
}
