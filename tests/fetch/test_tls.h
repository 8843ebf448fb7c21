// A throw-away certificate authority and a server certificate for one host
// name, made at test time, with a server-side TLS context. Owned by one test;
// the context is only read by the test server's threads.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace quarrowind::testing {

class TestTls {
 public:
  explicit TestTls(const std::string& host_name);
  ~TestTls();
  TestTls(const TestTls&) = delete;
  TestTls& operator=(const TestTls&) = delete;

  SSL_CTX* server_context() const { return context_; }
  // The authority's certificate in PEM form, for the client to trust.
  const std::string& authority_pem() const { return authority_pem_; }

 private:
  SSL_CTX* context_ = nullptr;
  std::string authority_pem_;
};

}  // namespace quarrowind::testing
