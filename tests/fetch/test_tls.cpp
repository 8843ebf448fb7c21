/*
 * Builds a small certificate chain in memory so that TLS tests need no key files. The constructor
 * makes a self-signed authority, then a server certificate signed with the authority's key, and
 * loads the latter with its key into a TLS context. The authority's certificate is kept as PEM
 * text. The helpers return owning pointers or throw through check(), and extensions have to be
 * added before signing because the signature covers them.
 */
#include "test_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quarrowind::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Turns a failed OpenSSL call into an exception, so a test stops at the set-up step named in the
// message.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test TLS set-up failed: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The issuer and subject given here are what "hash" and "keyid" values are computed from, so the
  // key must already be set on the certificate.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

Cert new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour ago until one day ahead, which tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data pointer belongs to the BIO, so the text is copied before the BIO is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestTls::TestTls(const std::string& host_name) {
  const Key authority_key = new_key();
  const Cert authority = new_certificate(authority_key.get(), "Quarrowind Test Authority", 1);
  X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
  add_extension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Needed before the server certificate is made, whose authority key identifier copies this
  // value.
  add_extension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(authority.get(), authority_key.get(), EVP_sha256()) > 0, "sign authority");

  const Key server_key = new_key();
  const Cert server = new_certificate(server_key.get(), host_name.c_str(), 2);
  X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
  add_extension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), authority.get(), NID_subject_alt_name, ("DNS:" + host_name).c_str());
  add_extension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(server.get(), authority_key.get(), EVP_sha256()) > 0, "sign server");

  context_ = SSL_CTX_new(TLS_server_method());
  check(context_ != nullptr, "context");
  check(SSL_CTX_use_certificate(context_, server.get()) == 1, "use certificate");
  // Loaded after the certificate, so OpenSSL also checks that the two belong together. The context
  // holds its own references, and the local key and certificate may go.
  check(SSL_CTX_use_PrivateKey(context_, server_key.get()) == 1, "use key");
  authority_pem_ = to_pem(authority.get());
}

TestTls::~TestTls() { SSL_CTX_free(context_); }

}  // namespace quarrowind::testing
