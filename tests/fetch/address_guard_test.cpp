#include "fetch/address_guard.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/errors.h"
#include "local_hosts.h"

namespace quarrowind {
namespace {

constexpr const char* INVALID = "Die Feedadresse ist ungültig.";
constexpr const char* NOT_HTTP = "Nur HTTP und HTTPS Feeds sind erlaubt.";
constexpr const char* BAD_PORT = "Die Feedadresse besitzt keinen gültigen Port.";
constexpr const char* CREDENTIALS = "Feedadressen mit Zugangsdaten werden nicht unterstützt.";
constexpr const char* CONTROL = "Die Feedadresse enthält nicht erlaubte Zeichen.";
constexpr const char* LOCAL_NAME = "Lokale Netzwerkziele sind blockiert.";
constexpr const char* UNRESOLVED = "Die Quelle konnte nicht aufgelöst werden.";
constexpr const char* LOCAL_ADDRESS = "Lokale oder reservierte Netzwerkziele sind blockiert.";

// The sentence the guard refuses `url` with, or "admitted".
std::string verdict(const std::string& url, const AddressGuard& guard) {
  try {
    validate_remote_url(url, guard);
    return "admitted";
  } catch (const FetchError& error) {
    return error.what();
  }
}

// A guard whose resolver knows a few names; every name it is asked is logged.
struct FakeNetwork {
  std::shared_ptr<testing::ResolverLog> log = std::make_shared<testing::ResolverLog>();
  AddressGuard guard = testing::local_options(
                           {
                               {"feed.example", {"93.184.216.34", "2606:2800:220:1::1"}},
                               {"localhost.example.com", {"93.184.216.35"}},
                               {"xn--bcher-kva.example", {"93.184.216.36"}},
                               {"mixed.example", {"93.184.216.34", "10.0.0.7"}},
                               {"mapped.example", {"::ffff:127.0.0.1"}},
                               {"zoned.example", {"fe80::1%eth0"}},
                               {"garbled.example", {"93.184.216.34", "not an address"}},
                               {"empty.example", {}},
                           },
                           std::chrono::milliseconds(8000), log)
                           .guard;
};

TEST(AddressGuard, ChecksRunInOrderWithTheirSentences) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://feed.example/feed.xml", "admitted"},
      {"HTTPS://Feed.Example./feed", "admitted"},
      {"http://@feed.example/", "admitted"},
      {"http://feed.example:8080/", "admitted"},
      {"http://localhost.example.com/", "admitted"},
      {"http://[::1", INVALID},
      {"http://feed.example:65536/", INVALID},
      {"http://feed.example:8a/", INVALID},
      {"ftp://feed.example:99999/", INVALID},
      {"ftp://feed.example/", NOT_HTTP},
      {"ftp://feed.example:0/", NOT_HTTP},
      {"file:///etc/passwd", NOT_HTTP},
      {"http://feed.example:0/", BAD_PORT},
      {"http://user@feed.example/", CREDENTIALS},
      {"http://user:secret@feed.example/", CREDENTIALS},
      {"http://:secret@feed.example/", CREDENTIALS},
      {"http://feed.example/a\tb", CONTROL},
      {"http://feed.example/\n", CONTROL},
      {"http://feed.example/x\x7f", CONTROL},
      {"http://feed\x01.example/", CONTROL},
      {"ftp://feed.example/\t", NOT_HTTP},
      {"http://user@feed.example/\t", CREDENTIALS},
      {"http://localhost/", LOCAL_NAME},
      {"http://LocalHost/", LOCAL_NAME},
      {"http://localhost./", LOCAL_NAME},
      {"http://LOCALHOST..:8080/", LOCAL_NAME},
      {"http://feed.localhost/", LOCAL_NAME},
      {"http://a.b.LOCALHOST./", LOCAL_NAME},
      {"http://.localhost/", LOCAL_NAME},
      {"http:/.localhost/rss", LOCAL_NAME},
      {"http://..localhost./", LOCAL_NAME},
      {"http://unknown.example/", UNRESOLVED},
      {"http://empty.example/", UNRESOLVED},
      {"http://garbled.example/", INVALID},
      {"http://mixed.example/", LOCAL_ADDRESS},
      {"http://mapped.example/", LOCAL_ADDRESS},
      {"http://zoned.example/", LOCAL_ADDRESS},
      {"http://10.1.2.3/", LOCAL_ADDRESS},
      {"http://[::ffff:127.0.0.1]/", LOCAL_ADDRESS},
  };
  FakeNetwork network;
  for (const auto& [url, expected] : cases) EXPECT_EQ(verdict(url, network.guard), expected) << url;
}

TEST(AddressGuard, ResolvesTheCleanedAsciiNameOnTheEffectivePort) {
  const std::pair<std::string, std::pair<std::string, unsigned>> cases[] = {
      {"http://feed.example/", {"feed.example", 80}},
      {"https://FEED.example../", {"feed.example", 443}},
      {"HTTPS://feed.example:8443/", {"feed.example", 8443}},
      {"http://[2606:2800:220:1::1]:81/", {"2606:2800:220:1::1", 81}},
  };
  for (const auto& [url, expected] : cases) {
    FakeNetwork network;
    verdict(url, network.guard);
    ASSERT_EQ(network.log->hosts.size(), 1u) << url;
    EXPECT_EQ(network.log->hosts[0], expected.first) << url;
    EXPECT_EQ(network.log->ports[0], expected.second) << url;
  }
}

// Internationalised names are converted by libcurl, which reads the host in
// the character set of the process's locale.
TEST(AddressGuard, InternationalisedNamesResolveInAsciiFormOrNotAtAll) {
  const std::string url = "http://B\xc3\xbc" "cher.example/feed";
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale on this machine";
  FakeNetwork network;
  const std::string in_utf8_locale = verdict(url, network.guard);
  std::setlocale(LC_CTYPE, "C");
  const std::string in_c_locale = verdict(url, network.guard);
  std::setlocale(LC_CTYPE, previous.c_str());

  EXPECT_EQ(in_utf8_locale, "admitted");
  ASSERT_EQ(network.log->hosts.size(), 1u);
  EXPECT_EQ(network.log->hosts[0], "xn--bcher-kva.example");
  EXPECT_EQ(in_c_locale, UNRESOLVED);
}

TEST(AddressGuard, RefusalsBeforeResolutionResolveNothing) {
  FakeNetwork network;
  for (const char* url : {"http://localhost/", "http://u@feed.example/", "http://feed.example:0/", "http://feed.example/\t"}) {
    verdict(url, network.guard);
  }
  EXPECT_TRUE(network.log->hosts.empty());
}

TEST(AddressGuard, AdmittedTargetCarriesEveryResolvedAddress) {
  FakeNetwork network;
  const AdmittedTarget target = admit_remote_url("https://Feed.Example/x", network.guard);
  EXPECT_EQ(target.host, "feed.example");
  EXPECT_EQ(target.port, 443u);
  ASSERT_EQ(target.addresses.size(), 2u);
  EXPECT_EQ(target.addresses[0].text(), "93.184.216.34");
  EXPECT_EQ(target.addresses[1].text(), "2606:2800:220:1::1");
}

// The program's own guard, with the system resolver on address literals.
TEST(AddressGuard, RealGuardRefusesLoopbackPrivateLinkLocalAndMappedAddresses) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1/", LOCAL_ADDRESS},
      {"http://127.1.2.3:8080/", LOCAL_ADDRESS},
      {"http://0x7f.1/", LOCAL_ADDRESS},
      {"http://[::1]/", LOCAL_ADDRESS},
      {"http://10.0.0.1/", LOCAL_ADDRESS},
      {"http://172.16.5.4/", LOCAL_ADDRESS},
      {"http://192.168.1.1/", LOCAL_ADDRESS},
      {"http://100.64.0.1/", LOCAL_ADDRESS},
      {"http://169.254.169.254/latest/meta-data/", LOCAL_ADDRESS},
      {"http://[fe80::1%25eth0]/", LOCAL_ADDRESS},
      {"http://[fc00::1]/", LOCAL_ADDRESS},
      {"http://[::ffff:127.0.0.1]/", LOCAL_ADDRESS},
      {"http://[::ffff:8.8.8.8]/", LOCAL_ADDRESS},
      {"http://0.0.0.0/", LOCAL_ADDRESS},
      {"http://[::]/", LOCAL_ADDRESS},
      {"http://localhost/", LOCAL_NAME},
      {"http://8.8.8.8/", "admitted"},
      {"https://[2001:4860:4860::8888]/", "admitted"},
  };
  const AddressGuard guard = AddressGuard::system();
  for (const auto& [url, expected] : cases) EXPECT_EQ(verdict(url, guard), expected) << url;
  EXPECT_THROW(validate_remote_url("http://127.0.0.1/"), FetchError);
}

TEST(GlobalReachability, FollowsTheSpecialPurposeRegistries) {
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", true},
      {"93.184.216.34", true},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"10.255.255.255", false},
      {"100.64.0.0", false},
      {"100.127.255.255", false},
      {"100.128.0.0", true},
      {"127.0.0.1", false},
      {"169.254.0.1", false},
      {"172.15.255.255", true},
      {"172.16.0.0", false},
      {"172.31.255.255", false},
      {"172.32.0.0", true},
      {"192.0.0.1", false},
      {"192.0.0.9", true},
      {"192.0.0.10", true},
      {"192.0.0.170", false},
      {"192.0.2.1", false},
      {"192.31.196.1", true},
      {"192.88.99.1", false},
      {"192.168.0.1", false},
      {"192.175.48.1", true},
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.51.100.1", false},
      {"203.0.113.1", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"2606:4700::1111", true},
      {"::", false},
      {"::1", false},
      {"::ffff:8.8.8.8", false},
      {"::ffff:10.0.0.1", false},
      {"64:ff9b::8.8.8.8", true},
      {"64:ff9b::127.0.0.1", false},
      {"64:ff9b::192.168.1.1", false},
      {"64:ff9b:1::1", false},
      {"100::1", false},
      {"2001::1", false},
      {"2001:1::1", true},
      {"2001:1::4", false},
      {"2001:2::1", false},
      {"2001:3::1", true},
      {"2001:4:112::1", true},
      {"2001:10::1", false},
      {"2001:20::1", true},
      {"2001:db8::1", false},
      {"2001:4860:4860::8888", true},
      {"2002:7f00:1::1", false},
      {"2620:4f:8000::1", true},
      {"3fff::1", false},
      {"fc00::1", false},
      {"fdff::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", true},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<IpAddress> address = IpAddress::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(is_globally_reachable(*address), expected) << text;
  }
}

TEST(IpAddressParse, TakesOnlyPlainAddressTexts) {
  for (const char* text : {"1.2.3", "256.1.1.1", "fe80::1%eth0", "", "example.com", "[::1]", "01.2.3.4x"}) {
    EXPECT_FALSE(IpAddress::parse(text)) << text;
  }
  EXPECT_EQ(IpAddress::parse("2001:DB8:0:0::1")->text(), "2001:db8::1");
}

}  // namespace
}  // namespace quarrowind
