// Owning wrappers for libcurl handles: an easy handle and a string list.
// Each wrapper owns its handle alone and is used by one thread at a time.
// libcurl's process-wide set-up (curl_global_init) runs once, inside the
// first make_curl_easy() on any thread, and lasts for the process.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace quarrowind {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new easy handle; libcurl's global state is set up once before the first.
CurlEasy make_curl_easy();

// A curl_slist built line by line, freed on destruction.
class CurlList {
 public:
  CurlList() = default;
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  ~CurlList() { curl_slist_free_all(list_); }

  void append(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace quarrowind
