#include "url/simple_remote_url.h"

#include <gtest/gtest.h>

#include "url/url.h"

namespace quarrowind {
namespace {

TEST(SimpleRemoteUrl, ReturnsUsableAddressesTrimmedAndOtherwiseUnchanged) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://example.com/feed", "http://example.com/feed"},
      {"  https://Example.COM:8443/a%20b?x=1#top \n", "https://Example.COM:8443/a%20b?x=1#top"},
      {"\xc2\xa0http://example.com\xe3\x80\x80", "http://example.com"},
      {"HTTP://example.com:80", "HTTP://example.com:80"},  // default port and case stay as written
      {"http://example.com:080/", "http://example.com:080/"},
      {"http://example.com:65535/", "http://example.com:65535/"},
      {"http://example.com:/x", "http://example.com:/x"},  // an empty port is no port
      {"http://@example.com/", "http://@example.com/"},    // empty user information passes
      {"http://:@example.com/", "http://:@example.com/"},
      {"http://[::1]:8080/feed", "http://[::1]:8080/feed"},
      {"http://example.com?q", "http://example.com?q"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(simple_remote_url(value), expected) << value;
}

TEST(SimpleRemoteUrl, RefusesEverythingElseWithEmptyText) {
  const std::string cases[] = {
      "",
      "   ",
      "example.com/feed",
      "/feed.xml",
      "//example.com/feed",
      "feed://example.com/rss",
      "ftp://example.com/rss",
      "mailto:someone@example.com",
      "http:example.com",
      "http:/example.com",
      "http:///example.com",
      "http://",
      "http://:80/",
      "http://user@example.com/",
      "http://:secret@example.com/",
      "http://user:secret@example.com/",
      "http://a@b@example.com/",
      "http://example.com:0/",
      "http://example.com:65536/",
      "http://example.com:99999999999999999999/",
      "http://example.com:8a/",
      "http://example.com:+80/",
      "http://[::1/",
      "http://exa mple.com/",
      std::string("http://example.com/\0x", 21),
  };
  for (const std::string& value : cases) EXPECT_EQ(simple_remote_url(value), "") << value;
}

TEST(UrlHostName, IsLowerCaseWithoutPortOrBrackets) {
  EXPECT_EQ(url_host_name("http://Example.COM:8080/x"), "example.com");
  EXPECT_EQ(url_host_name("https://[2001:DB8::1]:443/"), "2001:db8::1");
  EXPECT_EQ(url_host_name("no url"), "");
  // Escapes stay as written, so a title made from the host is always text.
  EXPECT_EQ(url_host_name("https://%FF.Example/feed"), "%ff.example");
  EXPECT_EQ(url_host_name("https://user@host.example:1/"), "host.example");
}

TEST(ParsedUrl, SplitsResolvesAndCopiesIndependently) {
  const std::optional<ParsedUrl> url = ParsedUrl::parse("HTTPS://u:p@Host.example:8443/p/a?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->user(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "Host.example");
  EXPECT_EQ(url->host_name(), "host.example");
  EXPECT_EQ(url->port(), 8443u);
  EXPECT_EQ(url->path(), "/p/a");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "f");

  const std::optional<ParsedUrl> next = url->resolve("../x?y");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->url(), "https://u:p@Host.example:8443/x?y");
  EXPECT_EQ(url->path(), "/p/a");  // the base is unchanged
  const std::optional<ParsedUrl> other = url->resolve("http://other.example/");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->host_name(), "other.example");
  EXPECT_FALSE(other->port());

  ParsedUrl copy = *url;
  copy = *other;
  EXPECT_EQ(copy.url(), "http://other.example/");
  EXPECT_EQ(url->host(), "Host.example");

  // The zone of a link-local IPv6 host survives a copy, escapes as written.
  for (const char* text : {"https://[fe80::1%25eth0]/", "http://[::f%%2F\xcd" "21]:080"}) {
    const std::optional<ParsedUrl> zoned = ParsedUrl::parse(text);
    ASSERT_TRUE(zoned) << text;
    const ParsedUrl zoned_copy = *zoned;
    EXPECT_EQ(zoned_copy.url(), zoned->url()) << text;
  }

  EXPECT_FALSE(ParsedUrl::parse("not a url"));
  EXPECT_FALSE(ParsedUrl::parse("relative/path"));
}

}  // namespace
}  // namespace quarrowind
