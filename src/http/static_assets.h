// The browser client's three files, loaded once when the server is built and
// then only read. Route -> (content type, bytes). The server owns the loaded
// set; connection threads read it without a lock, since it never changes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarrowind {

struct StaticAsset {
  std::string content_type;
  std::string bytes;
};

using StaticAssets = std::map<std::string, StaticAsset, std::less<>>;

// From `static_dir` when given; otherwise from the edition bundle when the
// build has one, else from the folder "static" beside the executable.
// Throws InputError for a missing bundle file or assets over MAX_STATIC_BYTES,
// std::system_error for a file that cannot be read.
StaticAssets load_static_assets(const std::optional<std::filesystem::path>& static_dir = std::nullopt);

// The same rules for an explicit set of bundled files (file name -> bytes).
StaticAssets load_static_assets_from_bundle(const std::map<std::string, std::string_view>& files);

}  // namespace quarrowind
