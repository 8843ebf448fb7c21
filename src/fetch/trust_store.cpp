#include "fetch/trust_store.h"

#include <openssl/err.h>

#include <new>

#include "fetch/curl_handles.h"

namespace quarrowind {
namespace {

X509_STORE* new_store() {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) throw std::bad_alloc();
  // As libcurl sets up its own stores: an authority in the store is an
  // anchor even when it is an intermediate one.
  X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
  return store;
}

// The bundle and folder libcurl was built to trust.
std::string curl_default(CURLINFO what) {
  const CurlEasy easy = make_curl_easy();
  char* path = nullptr;
  if (curl_easy_getinfo(easy.get(), what, &path) != CURLE_OK || path == nullptr) return {};
  return path;
}

}  // namespace

const TrustStore& TrustStore::system() {
  static const TrustStore loaded = [] {
    X509_STORE* store = new_store();
    const std::string bundle = curl_default(CURLINFO_CAINFO);
    const std::string folder = curl_default(CURLINFO_CAPATH);
    if (!bundle.empty()) X509_STORE_load_file(store, bundle.c_str());
    // The folder is searched by subject hash only when the bundle lacks an issuer.
    if (!folder.empty()) X509_STORE_load_path(store, folder.c_str());
    ERR_clear_error();  // a missing file is not this thread's next error
    return TrustStore(store);
  }();
  return loaded;
}

std::unique_ptr<TrustStore> TrustStore::from_file(const std::string& path) {
  X509_STORE* store = new_store();
  if (X509_STORE_load_file(store, path.c_str()) != 1) {
    ERR_clear_error();
    X509_STORE_free(store);
    return nullptr;
  }
  return std::unique_ptr<TrustStore>(new TrustStore(store));
}

void TrustStore::install(SSL_CTX* context) const { SSL_CTX_set1_cert_store(context, store_); }

}  // namespace quarrowind
