// What every format reader does with an item's parts: plain-text titles,
// the identity and the key that lets the store recognise an article again.
#include <openssl/evp.h>

#include <new>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/constants.h"
#include "base/text.h"
#include "content/feed_reading.h"
#include "content/sanitize.h"

namespace quarrowind::detail {
namespace {

// The process's one SHA-256 object of OpenSSL's default provider: fetched at
// first use, because looking it up for every item costs more than hashing a
// short message, and kept until the process ends. OpenSSL lets any number of
// threads use it at once; nothing here changes it.
const EVP_MD* sha256() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

}  // namespace

std::string article_key(std::string_view source_url, std::string_view identity) {
  std::string message;
  message.reserve(source_url.size() + 1 + identity.size());
  message.append(source_url).append(1, '\n').append(identity);
  const EVP_MD* const algorithm = sha256();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (algorithm == nullptr || EVP_Digest(message.data(), message.size(), digest, &length, algorithm, nullptr) != 1) {
    throw std::bad_alloc();  // the digest fails only when OpenSSL runs out of memory
  }
  return ascii::to_hex(digest, length);
}

std::string safe_title(std::string_view value, std::string_view fallback) {
  std::string title = clean_text(sanitize_html(value), MAX_TITLE_BYTES);
  if (title.empty()) return std::string(fallback);
  return title;
}

ArticleItem make_item(std::string_view source_url, std::string_view id, std::string title, std::string link,
                      std::string published, std::string content) {
  ArticleItem item;
  if (!id.empty()) {
    item.key = article_key(source_url, id);
  } else if (!link.empty()) {
    item.key = article_key(source_url, link);
  } else {
    item.key = article_key(source_url, title + '\n' + published);
  }
  item.title = std::move(title);
  item.link = std::move(link);
  item.published = std::move(published);
  item.content = std::move(content);
  return item;
}

}  // namespace quarrowind::detail
