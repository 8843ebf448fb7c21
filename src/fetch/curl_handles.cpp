/*
 * Creates easy handles and grows string lists, turning libcurl's null returns into std::bad_alloc.
 */
#include "fetch/curl_handles.h"

#include <new>
#include <stdexcept>

namespace quarrowind {

CurlEasy make_curl_easy() {
  // The static initialiser runs once, even when several threads ask for their first handle
  // together.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
  CURL* handle = curl_easy_init();
  if (handle == nullptr) throw std::bad_alloc();
  return CurlEasy(handle);
}

void CurlList::append(const std::string& line) {
  curl_slist* extended = curl_slist_append(list_, line.c_str());
  if (extended == nullptr) throw std::bad_alloc();
  list_ = extended;
}

}  // namespace quarrowind
