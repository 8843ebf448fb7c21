// The certificate authorities that HTTPS answers are verified against, held
// as one OpenSSL X509_STORE. The system's store is read from libcurl's
// default bundle and folder once per process, at the first handshake, and is
// then shared by every handshake on every thread, which only read it (OpenSSL
// guards its lookups, and what its folder lookup caches, with the store's own
// lock). Reading the bundle costs far more than a handshake, and contends
// across threads, so it is never done per request. A store read from a named
// file (tests) belongs to its caller.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace quarrowind {

class TrustStore {
 public:
  // The system's trusted authorities, loaded on first use; a later change
  // of the bundle takes effect at the next start. A bundle or folder that
  // cannot be read is left out; without both, no certificate is trusted.
  static const TrustStore& system();
  // Only the authorities in the PEM file at `path`; nullptr when it cannot
  // be read.
  static std::unique_ptr<TrustStore> from_file(const std::string& path);

  ~TrustStore() { X509_STORE_free(store_); }
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes `context` verify against this store; the context keeps its own
  // reference, so the store may be released before the context.
  void install(SSL_CTX* context) const;

 private:
  explicit TrustStore(X509_STORE* store) : store_(store) {}

  X509_STORE* store_;
};

}  // namespace quarrowind
