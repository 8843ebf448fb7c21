// Fetch settings for tests: a resolver that knows a few test host names
// (and address literals), the real address classifier with the one loopback
// address of the test servers let through, and a short time-out.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fetch/fetch_options.h"

namespace quarrowind::testing {

struct ResolverLog {
  std::vector<std::string> hosts;
  std::vector<unsigned> ports;
};

inline FetchOptions local_options(std::map<std::string, std::vector<std::string>> hosts,
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(8000),
                                  std::shared_ptr<ResolverLog> log = nullptr) {
  FetchOptions options;
  options.timeout = timeout;
  options.guard.resolve = [hosts = std::move(hosts), log](const std::string& host,
                                                          unsigned port) -> std::optional<std::vector<std::string>> {
    if (log) {
      log->hosts.push_back(host);
      log->ports.push_back(port);
    }
    if (const auto found = hosts.find(host); found != hosts.end()) return found->second;
    if (IpAddress::parse(host)) return std::vector<std::string>{host};
    return std::nullopt;
  };
  options.guard.is_globally_reachable = [](const IpAddress& address) {
    return address == *IpAddress::parse("127.0.0.1") || is_globally_reachable(address);
  };
  return options;
}

}  // namespace quarrowind::testing
