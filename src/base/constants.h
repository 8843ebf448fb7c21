// Program-wide constants shared by several subsystems.
#pragma once

#include <chrono>
#include <cstddef>

namespace quarrowind {

inline constexpr const char* APP_VERSION = "2.0";
inline constexpr const char* USER_AGENT = "Quarrowind/2.0 (lokaler Feedreader)";
inline constexpr std::size_t MAX_OPML_BYTES = 2097152;
inline constexpr std::size_t MAX_FEED_BYTES = 4194304;
inline constexpr std::size_t MAX_ARTICLE_BYTES = 614400;
inline constexpr std::size_t MAX_JSON_BYTES = 65536;
inline constexpr std::chrono::seconds FETCH_TIMEOUT{8};
inline constexpr int FETCH_WORKERS = 6;
inline constexpr std::size_t MAX_STATIC_BYTES = 524288;
inline constexpr std::size_t MIN_ARTICLE_CONTENT_CHARS = 160;
inline constexpr std::size_t MIN_EXTRACTED_ARTICLE_CHARS = 240;
inline constexpr std::size_t MAX_ARTICLE_CANDIDATES = 32;

}  // namespace quarrowind
