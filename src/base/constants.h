// Program-wide constants shared by several subsystems: the version, how the
// program names itself to servers, and the limits that bound what one input,
// request or answer may cost. Constant data, safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>

namespace quarrowind {

// The version the browser shows and a later start compares with the running
// instance's. QUARROWIND_VERSION is the CMake project version, defined for
// every user of quarrowind_base (base/CMakeLists.txt).
inline constexpr const char* APP_VERSION = QUARROWIND_VERSION;
// How every request to a feed server or to a running instance names the program.
inline constexpr const char* USER_AGENT = "Quarrowind/" QUARROWIND_VERSION " (lokaler Feedreader)";
// The port the server listens on when neither the command line nor the
// edition names one. Written once as a macro, so that the help text can carry
// the same number (base/messages.h).
#define QUARROWIND_DEFAULT_PORT 8765
inline constexpr int DEFAULT_PORT = QUARROWIND_DEFAULT_PORT;
// 2 MB per OPML export: ample for thousands of subscriptions, small enough to
// parse in memory at once. QUARROWIND_MAX_OPML_BYTES is set in the top
// CMakeLists.txt, which also builds it into the browser client.
inline constexpr std::size_t MAX_OPML_BYTES = QUARROWIND_MAX_OPML_BYTES;
// 4 MB per feed body, raw and unpacked: real feeds stay far below it, and it bounds each concurrent fetch.
inline constexpr std::size_t MAX_FEED_BYTES = 4194304;
// 600 KB of UTF-8 per article text: more than any real article, and keeps each row and answer bounded.
inline constexpr std::size_t MAX_ARTICLE_BYTES = 614400;
// 2000 bytes of UTF-8 per feed or article title: room for any real headline,
// and a bound on every list row and source entry.
inline constexpr std::size_t MAX_TITLE_BYTES = 2000;
// 64 KB per JSON request or instance answer: these are small objects, so larger ones are refused unparsed.
inline constexpr std::size_t MAX_JSON_BYTES = 65536;
// Each blocking network step of a request gives up after 8 s, so one dead server cannot stall a refresh.
inline constexpr std::chrono::seconds FETCH_TIMEOUT{8};
// Feeds fetched at once: enough to hide network latency, few enough to be polite and bound memory in flight.
inline constexpr int FETCH_WORKERS = 6;
// 512 KB for the three browser-client files, held in memory all along; more means a damaged installation.
inline constexpr std::size_t MAX_STATIC_BYTES = 524288;
// A stored text this long counts as complete; a shorter one is a teaser whose page is fetched on demand.
inline constexpr std::size_t MIN_ARTICLE_CONTENT_CHARS = 160;
// A block of a page needs this many characters to count as the main text rather than furniture.
inline constexpr std::size_t MIN_EXTRACTED_ARTICLE_CHARS = 240;
// Blocks of one page weighed as main text at most: bounds the work a hostile page can cause.
inline constexpr std::size_t MAX_ARTICLE_CANDIDATES = 32;

}  // namespace quarrowind
