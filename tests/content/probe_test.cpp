// The developer probe as a program: each command on a small file, its JSON
// and text output, refusals on standard error with status 1 and usage
// errors with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using testing::ProgramResult;

// The test framework builds a new fixture for each test, so every test writes its input files into
// a directory object of its own.
class Probe : public ::testing::Test {
 protected:
  ProgramResult run(const std::vector<std::string>& args) {
    return testing::run_to_end(QUARROWIND_PROBE, args, {});
  }

  // Returns the path as a string, ready to be passed as an argument of the probe.
  std::string file(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    testing::write_file(path, bytes);
    return path.string();
  }

  testing::TempDir dir_;
};

// Comparing the whole output fixes the field order, the missing blanks and the closing line feed.
// The date 11:30 at +0200 must come out as 09:30 UTC. The description is unescaped to
// "<p>Grüße</p>" first and then reduced to its text.
TEST_F(Probe, ParseFeedPrintsCompactJsonInFieldOrder) {
  const std::string feed = file("feed.xml",
                                "<rss><channel><title>Blog</title><link>https://example.org/</link>"
                                "<item><title>Eins &amp; zwei</title><guid>urn:1</guid><link>https://example.org/1</link>"
                                "<pubDate>Tue, 10 Jun 2003 11:30:00 +0200</pubDate>"
                                "<description>&lt;p&gt;Grüße&lt;/p&gt;</description></item></channel></rss>");
  const ProgramResult result = run({"parse-feed", feed});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\"title\":\"Blog\",\"site_url\":\"https://example.org/\",\"items\":[{\"key\":"
            "\"1f5d133c304a09ced963c2fd9b80bd4c5dd5b552be4b7c9e867fc9018aa502f4\",\"title\":\"Eins & zwei\","
            "\"link\":\"https://example.org/1\",\"published\":\"2003-06-10T09:30:00Z\",\"content\":\"Grüße\"}]}\n");

  // The same file under another feed address must give the item another key, although its guid is
  // unchanged. The first eight digits of the old key are enough to notice it.
  const ProgramResult other = run({"parse-feed", feed, "--url", "https://example.org/other"});
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.out.find("1f5d133c"), std::string::npos);
}

TEST_F(Probe, RefusalsGoToStandardErrorWithStatusOne) {
  const std::string feed = file("feed.xml", "<rss><channel/></rss>");
  // The file holds XML, but the declared content type decides, so it is read as JSON and refused.
  // Standard output must stay empty on a refusal.
  const ProgramResult as_json = run({"parse-feed", feed, "--content-type", "application/json; charset=utf-8"});
  EXPECT_EQ(as_json.status, 1);
  EXPECT_EQ(as_json.out, "");
  EXPECT_EQ(as_json.err, "Der JSON Feed ist nicht lesbar.\n");

  const ProgramResult broken = run({"parse-opml", file("broken.opml", "<opml><body>")});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "Die OPML-Datei ist kein gültiges XML.\n");

  // This file is never created, so the refusal comes from reading it and not from its content.
  const ProgramResult missing = run({"sanitize", (dir_ / "fehlt.html").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Die Datei kann nicht gelesen werden.\n");
}

// The file exists, so a status of 2 can only come from the arguments. The calls cover no command,
// an unknown one, a missing file, a second file, an option without its value, an option given
// twice and an option that the command does not take.
TEST_F(Probe, UsageErrorsEndWithStatusTwo) {
  const std::string feed = file("feed.xml", "<rss/>");
  const std::vector<std::vector<std::string>> calls = {
      {},
      {"unknown", feed},
      {"parse-feed"},
      {"parse-feed", feed, feed},
      {"parse-feed", feed, "--url"},
      {"parse-feed", feed, "--url", "a", "--url", "b"},
      {"sanitize", feed, "--url", "https://example.org/"},
  };
  for (const auto& call : calls) {
    const ProgramResult result = run(call);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(call);
    EXPECT_NE(result.err.find("Aufruf: quarrowind-probe"), std::string::npos);
  }
}

// The sanitize command prints plain text with a line feed added, while parse-opml prints JSON.
TEST_F(Probe, SanitizeOpmlAndPageCommands) {
  const ProgramResult text = run({"sanitize", file("page.html", "<p>A</p><script>x()</script><p>B &amp; C</p>")});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "A\n\nB & C\n");

  // The outer outline has no xmlUrl, so it becomes a folder name of the feed inside it and not a
  // subscription.
  const ProgramResult opml = run({"parse-opml", file("subs.opml",
                                                     "<opml><body><outline text='Tech'>"
                                                     "<outline text='A' xmlUrl='https://a.org/feed'/>"
                                                     "</outline></body></opml>")});
  EXPECT_EQ(opml.status, 0) << opml.err;
  EXPECT_EQ(opml.out, "[{\"url\":\"https://a.org/feed\",\"title\":\"A\",\"site_url\":\"\",\"folders\":[\"Tech\"]}]\n");

  // Twelve sentences of 52 characters give an article body of 624 characters. The sentence stands
  // in the JSON-LD block alone and the visible body says just "kurz", so finding it in the output
  // proves that the block was read.
  std::string body;
  for (int i = 0; i < 12; ++i) body += "Ein ausführlicher Satz über das Thema des Artikels. ";
  const std::string page = "<html><head><script type=\"application/ld+json\">{\"@type\":\"NewsArticle\","
                           "\"articleBody\":\"" + body + "\"}</script></head><body><p>kurz</p></body></html>";
  const ProgramResult extracted =
      run({"extract-page", file("article.html", page), "--content-type", "text/html; charset=utf-8"});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_NE(extracted.out.find("Ein ausführlicher Satz über das Thema"), std::string::npos) << extracted.out;
}

}  // namespace
}  // namespace quarrowind
