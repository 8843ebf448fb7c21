/*
 * Folds the lists, in order, into one vector with a single record per feed address. The index maps
 * each address, as simple_remote_url returns it, to a position in that vector; positions stay
 * valid when the vector grows, which pointers would not.
 */
#include "opml/merge_subscriptions.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/constants.h"
#include "base/text.h"
#include "url/simple_remote_url.h"

namespace quarrowind {
namespace {

constexpr std::size_t MAX_FOLDER_BYTES = 4000;

}  // namespace

std::vector<Subscription> merge_subscriptions(const std::vector<std::vector<Subscription>>& groups) {
  std::vector<Subscription> merged;
  std::unordered_map<std::string, std::size_t> index;
  for (const std::vector<Subscription>& group : groups) {
    for (const Subscription& source : group) {
      std::string url = simple_remote_url(source.url);
      if (url.empty()) continue;
      std::string site_url = simple_remote_url(source.site_url);
      // merged.size() is the position a new record is about to take: for feeds A, B, A the index
      // gets A=0 and B=1, and the third source leads back to record 0.
      auto [it, inserted] = index.try_emplace(url, merged.size());
      if (inserted) {
        Subscription& record = merged.emplace_back();
        std::string title = clean_text(source.title, MAX_TITLE_BYTES);
        // Must run before url is moved into the record below.
        record.title = title.empty() ? url_host_name(url) : std::move(title);
        record.url = std::move(url);
        record.site_url = std::move(site_url);
      } else if (merged[it->second].site_url.empty()) {
        merged[it->second].site_url = std::move(site_url);
      }
      Subscription& record = merged[it->second];
      for (const std::string& entry : source.folders) {
        std::string folder = clean_text(entry, MAX_FOLDER_BYTES);
        if (!folder.empty() && std::find(record.folders.begin(), record.folders.end(), folder) == record.folders.end()) {
          record.folders.push_back(std::move(folder));
        }
      }
    }
  }
  return merged;
}

}  // namespace quarrowind
