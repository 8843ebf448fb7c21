// The authority splitter, and every consumer of a URL authority fed the same
// authorities, one row each: the OPML title host, the remote-address check,
// the Host and Origin guards and the address guard. A row shows where the
// consumers agree on the host and where their own policies part.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "fetch/address_guard.h"
#include "http/guards.h"
#include "url/authority.h"
#include "url/simple_remote_url.h"

namespace quarrowind {
namespace {

struct Row {
  std::string_view authority;
  std::string_view title_host;                  // url_host_name("http://" + authority + "/feed")
  bool simple;                                  // simple_remote_url keeps "http://" + authority + "/feed"
  std::optional<std::string_view> guard_host;   // authority_host(authority)
  bool host_ok;                                 // valid_host(authority) for a server bound to 127.0.0.1
  bool origin_ok;                               // valid_origin("http://" + authority) for the same server on port 8765
  std::string_view fetch;                       // the address guard on "http://" + authority + "/feed"
};

// A refusal sentence of the address guard in a word.
std::string refusal_word(const std::string& sentence) {
  const std::pair<const char*, const char*> words[] = {
      {"Die Feedadresse ist ungültig.", "invalid"},
      {"Nur HTTP und HTTPS Feeds sind erlaubt.", "not http"},
      {"Die Feedadresse besitzt keinen gültigen Port.", "bad port"},
      {"Feedadressen mit Zugangsdaten werden nicht unterstützt.", "credentials"},
      {"Die Feedadresse enthält nicht erlaubte Zeichen.", "control"},
      {"Lokale Netzwerkziele sind blockiert.", "local name"},
      {"Die Quelle konnte nicht aufgelöst werden.", "unresolved"},
      {"Lokale oder reservierte Netzwerkziele sind blockiert.", "local address"},
  };
  for (const auto& [text, word] : words) {
    if (sentence == text) return word;
  }
  return "unknown refusal: " + sentence;
}

// The address guard's verdict with a resolver that knows a few public names
// and reads address literals as themselves: "admit host:port", or the
// refusal, with the name and port the resolver was asked, if any.
std::string fetch_verdict(const std::string& url) {
  std::string asked;
  const AddressGuard guard{
      [&asked](const std::string& host, unsigned port) -> std::optional<std::vector<std::string>> {
        asked = host + ":" + std::to_string(port);
        if (host == "feed.example" || host == "evil.example" || host == "localhost.evil.example") {
          return std::vector<std::string>{"93.184.216.34"};
        }
        if (IpAddress::parse(host)) return std::vector<std::string>{host};
        return std::nullopt;
      },
      [](const IpAddress& address) { return is_globally_reachable(address); }};
  try {
    const AdmittedTarget target = admit_remote_url(url, guard);
    return "admit " + target.host + ":" + std::to_string(target.port);
  } catch (const FetchError& error) {
    const std::string word = refusal_word(error.what());
    return asked.empty() ? word : word + " " + asked;
  }
}

std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The row as it would be written in the table below, from what the
// consumers answer today.
std::string actual_row(std::string_view authority) {
  const std::string a(authority);
  const std::optional<std::string> guard_host = authority_host(a);
  std::ostringstream row;
  row << "{" << literal(a) << ", " << literal(url_host_name("http://" + a + "/feed")) << ", "
      << (simple_remote_url("http://" + a + "/feed").empty() ? "false" : "true") << ", "
      << (guard_host ? literal(*guard_host) : std::string("std::nullopt")) << ", "
      << (valid_host(a, "127.0.0.1") ? "true" : "false") << ", "
      << (valid_origin("http://" + a, "127.0.0.1", 8765) ? "true" : "false") << ", "
      << literal(fetch_verdict("http://" + a + "/feed")) << "},";
  return row.str();
}

std::string expected_row(const Row& r) {
  std::ostringstream row;
  row << "{" << literal(r.authority) << ", " << literal(r.title_host) << ", " << (r.simple ? "true" : "false") << ", "
      << (r.guard_host ? literal(*r.guard_host) : std::string("std::nullopt")) << ", "
      << (r.host_ok ? "true" : "false") << ", " << (r.origin_ok ? "true" : "false") << ", " << literal(r.fetch)
      << "},";
  return row.str();
}

// Columns: authority, title host, simple, guard host, Host ok, Origin ok, address guard.
const Row ROWS[] = {
    // Plain names, addresses and upper case.
    {"", "", false, "", false, false, "unresolved feed:80"},  // the URL splitter reads "http:///feed" as host "feed"
    {"feed.example", "feed.example", true, "feed.example", false, false, "admit feed.example:80"},
    {"FEED.Example", "feed.example", true, "feed.example", false, false, "admit feed.example:80"},
    {"evil.example", "evil.example", true, "evil.example", false, false, "admit evil.example:80"},
    {"localhost.evil.example", "localhost.evil.example", true, "localhost.evil.example", false, false, "admit localhost.evil.example:80"},
    {"localhost", "localhost", true, "localhost", true, false, "local name"},
    {"LocalHost", "localhost", true, "localhost", true, false, "local name"},
    {"LOCALHOST", "localhost", true, "localhost", true, false, "local name"},
    {"feed.localhost", "feed.localhost", true, "feed.localhost", false, false, "local name"},
    {"127.0.0.1", "127.0.0.1", true, "127.0.0.1", true, false, "local address 127.0.0.1:80"},
    {"127.0.0.1:8765", "127.0.0.1", true, "127.0.0.1", true, true, "local address 127.0.0.1:8765"},
    {"0.0.0.0", "0.0.0.0", true, "0.0.0.0", false, false, "local address 0.0.0.0:80"},
    {"127.0.0.2", "127.0.0.2", true, "127.0.0.2", false, false, "local address 127.0.0.2:80"},
    {"::1", "", false, "", false, false, "invalid"},  // without brackets the host ends at the first ":"

    // IPv6 literals in brackets, with and without port and zone.
    {"[::1]", "::1", true, "::1", true, false, "local address ::1:80"},
    {"[::1]:8765", "::1", true, "::1", true, true, "local address ::1:8765"},
    {"[::1]:", "::1", true, "::1", true, false, "local address ::1:80"},
    {"[::1]:0", "::1", false, "::1", true, false, "bad port"},
    {"[::1]:65536", "::1", false, "::1", true, false, "invalid"},
    {"[::1]:8a", "::1", false, "::1", true, false, "invalid"},
    {"[2001:DB8::1]", "2001:db8::1", true, "2001:db8::1", false, false, "local address 2001:db8::1:80"},
    {"[2606:2800:220:1::1]:81", "2606:2800:220:1::1", true, "2606:2800:220:1::1", false, false, "admit 2606:2800:220:1::1:81"},
    {"[2606:2800:220:1::1]:65535", "2606:2800:220:1::1", true, "2606:2800:220:1::1", false, false, "admit 2606:2800:220:1::1:65535"},
    {"[fe80::1%25eth0]", "fe80::1%25eth0", true, "fe80::1%25eth0", false, false, "local address fe80::1:80"},
    {"[fe80::1%25eth0]:80", "fe80::1%25eth0", true, "fe80::1%25eth0", false, false, "local address fe80::1:80"},
    {"[FE80::1%25Eth0]:8080", "fe80::1%25eth0", true, "fe80::1%25eth0", false, false, "local address fe80::1:8080"},
    {"[fe80::1%eth0]", "fe80::1%eth0", true, "fe80::1%eth0", false, false, "local address fe80::1:80"},
    {"[::1%25lo]", "::1%25lo", true, "::1%25lo", false, false, "local address ::1:80"},
    {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1", true, "::ffff:127.0.0.1", false, false, "local address ::ffff:127.0.0.1:80"},
    {"[::FFFF:7F00:1]", "::ffff:7f00:1", true, "::ffff:7f00:1", false, false, "local address ::ffff:7f00:1:80"},

    // User information: empty, user only, user and password, "@" in odd places.
    {"@feed.example", "feed.example", true, "feed.example", false, false, "admit feed.example:80"},
    {":@feed.example", "feed.example", true, "feed.example", false, false, "admit feed.example:80"},
    {"::@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"user@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"user:pw@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {":pw@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"user:@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"a:b:c@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"@@feed.example", "feed.example", false, "feed.example", false, false, "invalid"},
    {"a@b@feed.example", "feed.example", false, "feed.example", false, false, "invalid"},
    {"user@localhost", "localhost", false, "localhost", true, false, "credentials"},
    {"user@localhost:1", "localhost", false, "localhost", true, false, "credentials"},
    {"feed.example@localhost", "localhost", false, "localhost", true, false, "credentials"},
    {"feed.example:80@localhost", "localhost", false, "localhost", true, false, "credentials"},
    {"feed.example:@localhost", "localhost", false, "localhost", true, false, "credentials"},
    {"localhost@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"@localhost", "localhost", true, "localhost", true, false, "local name"},
    {"evil@", "", false, "", false, false, "invalid"},
    {"@", "", false, "", false, false, "invalid"},
    {"u@[::1]:80", "::1", false, "::1", true, false, "credentials"},
    {"[::1]@feed.example", "feed.example", false, "feed.example", false, false, "credentials"},
    {"@[::1]", "::1", true, "::1", true, false, "local address ::1:80"},
    {"[@]feed.example", "]feed.example", false, "]feed.example", false, false, "invalid"},

    // The authority ends at the first "/", "?" or "#", also before an "@".
    {"localhost/path", "localhost", true, "localhost", true, false, "local name"},
    {"localhost?x", "localhost", true, "localhost", true, false, "local name"},
    {"evil.example#@localhost", "evil.example", true, "evil.example", false, false, "admit evil.example:80"},
    {"evil.example/@localhost", "evil.example", true, "evil.example", false, false, "admit evil.example:80"},
    {"localhost?@evil.example", "localhost", true, "localhost", true, false, "local name"},

    // Percent-escapes: kept as written by the authority readers, decoded by
    // the URL splitter behind the address guard.
    {"%66eed.example", "%66eed.example", true, "%66eed.example", false, false, "admit feed.example:80"},
    {"%FF.Example", "%ff.example", true, "%ff.example", false, false, "unresolved"},
    {"local%68ost", "local%68ost", true, "local%68ost", false, false, "local name"},
    {"feed%2eexample", "feed%2eexample", true, "feed%2eexample", false, false, "admit feed.example:80"},
    {"%5B::1%5D", "%5b", false, "%5b", false, false, "invalid"},
    {"%5b::1%5d", "%5b", false, "%5b", false, false, "invalid"},

    // Unbalanced and misplaced brackets. Only a "[" without any "]" or a "]"
    // without any "[" counts as unbalanced; otherwise the host is the text
    // from the first "[" to the next "]". The Host guard passes the rows
    // marked "lenient": text around the brackets is ignored. No browser
    // sends such a Host, and each names the loopback address, so they are
    // kept as they are.
    {"[::1", "", false, std::nullopt, false, false, "invalid"},
    {"::1]", "", false, std::nullopt, false, false, "invalid"},
    {"[", "", false, std::nullopt, false, false, "invalid"},
    {"]", "", false, std::nullopt, false, false, "invalid"},
    {"[::1]]", "::1", false, "::1", true, false, "invalid"},  // lenient
    {"[[::1]", "[::1", false, "[::1", false, false, "invalid"},
    {"[[::1]]", "[::1", false, "[::1", false, false, "invalid"},
    {"x[::1]", "::1", false, "::1", true, false, "invalid"},                  // lenient
    {"evil.example[::1]", "::1", false, "::1", true, false, "invalid"},       // lenient
    {"[::1]x", "::1", false, "::1", true, false, "invalid"},                  // lenient
    {"[::1]x:80", "::1", false, "::1", true, false, "invalid"},               // lenient
    {"[::1]:80]", "::1", false, "::1", true, false, "invalid"},               // lenient
    {"]::1[", "", false, "", false, false, "invalid"},
    {"[]", "", false, "", false, false, "invalid"},
    {"[]:80", "", false, "", false, false, "invalid"},

    // Ports: none, empty, the range ends and beyond, non-digits.
    {"feed.example:", "feed.example", true, "feed.example", false, false, "admit feed.example:80"},
    {"feed.example:0", "feed.example", false, "feed.example", false, false, "bad port"},
    {"feed.example:1", "feed.example", true, "feed.example", false, false, "admit feed.example:1"},
    {"feed.example:65535", "feed.example", true, "feed.example", false, false, "admit feed.example:65535"},
    {"feed.example:65536", "feed.example", false, "feed.example", false, false, "invalid"},
    {"feed.example:99999999999999999999", "feed.example", false, "feed.example", false, false, "invalid"},
    {"feed.example:8a", "feed.example", false, "feed.example", false, false, "invalid"},
    {"feed.example:+80", "feed.example", false, "feed.example", false, false, "invalid"},
    {"feed.example:-1", "feed.example", false, "feed.example", false, false, "invalid"},
    {"feed.example:080", "feed.example", true, "feed.example", false, false, "admit feed.example:80"},
    {"feed.example:1:2", "feed.example", false, "feed.example", false, false, "invalid"},
    {"feed.example::80", "feed.example", false, "feed.example", false, false, "invalid"},
    {":80", "", false, "", false, false, "invalid"},
    {":", "", false, "", false, false, "invalid"},
    {"localhost:8765", "localhost", true, "localhost", true, true, "local name"},
    {"localhost:0", "localhost", false, "localhost", true, false, "bad port"},
    {"localhost:65536", "localhost", false, "localhost", true, false, "invalid"},
    {"localhost:x", "localhost", false, "localhost", true, false, "invalid"},

    // Trailing dots: kept in the title host, dropped by the guards.
    {"feed.example.", "feed.example.", true, "feed.example", false, false, "admit feed.example:80"},
    {"feed.example..", "feed.example..", true, "feed.example", false, false, "admit feed.example:80"},
    {"FEED.EXAMPLE.:8080", "feed.example.", true, "feed.example", false, false, "admit feed.example:8080"},
    {"localhost.", "localhost.", true, "localhost", true, false, "local name"},
    {"localhost..:1", "localhost..", true, "localhost", true, false, "local name"},
    {"LOCALHOST.", "localhost.", true, "localhost", true, false, "local name"},
    {"feed.localhost.", "feed.localhost.", true, "feed.localhost", false, false, "local name"},
    {"127.0.0.1.", "127.0.0.1.", true, "127.0.0.1", true, false, "local address 127.0.0.1:80"},
    {".", ".", true, "", false, false, "unresolved"},
    {"..", "..", true, "", false, false, "unresolved"},
};

TEST(Authority, EveryConsumerReadsTheSameAuthoritiesAsBefore) {
  for (const Row& row : ROWS) EXPECT_EQ(actual_row(row.authority), expected_row(row));
}

// The record itself, written as "user|password|host|bracketed|port" with "-"
// for an absent user information or port.
std::string split_text(std::string_view text) {
  const std::optional<Authority> a = split_authority(text);
  if (!a) return "unbalanced";
  std::string out = a->has_user_info ? std::string(a->user) + "|" + std::string(a->password) : "-|";
  out += "|" + std::string(a->host) + (a->bracketed ? "|[]|" : "||");
  return out + (a->port ? std::string(*a->port) : "-");
}

TEST(SplitAuthority, SplitsAsWrittenAndRefusesUnbalancedBrackets) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Host.Example", "-||Host.Example||-"},
      {"host:", "-||host||"},
      {"host:80:81", "-||host||80:81"},
      {"u:p:q@h@host:8/x?y#z", "u|p:q@h|host||8"},
      {"@host", "||host||-"},
      {"[::1%25eth0]:80", "-||::1%25eth0|[]|80"},
      {"[::1]x:80", "-||::1|[]|80"},
      {"x[::1]", "-||::1|[]|-"},
      {"]@[host", "]||host|[]|-"},  // balanced across the "@": no "]" after the host
      {"[::1", "unbalanced"},
      {"::1]:80", "unbalanced"},
      {"[::1]/]", "-||::1|[]|-"},  // the path does not count
      {"", "-||||-"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(split_text(text), expected) << text;
}

}  // namespace
}  // namespace quarrowind
