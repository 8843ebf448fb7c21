// Finding and reading the subscription exports that the program picks up by
// itself at start-up: the two export files of the NetNewsWire feed reader in
// a few standard folders, and the exports compiled into the edition bundle.
// Free functions without state; they only read the file system and are safe
// from any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/records.h"

namespace quarrowind {

// The only file names looked for, in this order.
inline constexpr std::array<const char*, 2> OPML_FILENAMES = {"Subscriptions-OnMyMac.opml",
                                                              "Subscriptions-OnMyiPhone.opml"};

// An export compiled into the edition bundle.
struct EmbeddedExport {
  std::string name;
  std::string_view document;  // bundle bytes, alive for the whole run
};

// Where subscriptions come from: an embedded export, or a found file given by
// its absolute path with links resolved.
using OpmlSource = std::variant<EmbeddedExport, std::filesystem::path>;

// The name by which a source is counted: the export's name or the file name.
std::string source_name(const OpmlSource& source);

// What loading the sources gave: the merged records of all readable sources,
// and the names of the sources read and of those that failed.
struct DiscoveredSubscriptions {
  std::vector<Subscription> records;
  std::vector<std::string> read;
  std::vector<std::string> failed;
};

// The folder the user started the program from: the folder of the running
// executable with links resolved; when a launcher runs the program's file
// (the executable is not the file holding this code), the folder of the
// start file named by the first argument, or else of the program's own file;
// the current folder when none of them can be told.
std::filesystem::path launch_dir();

// The launch directory, then "Downloads", "Desktop" and "Documents" in `home`
// (left out when there is no home directory).
std::vector<std::filesystem::path> standard_search_roots(const std::filesystem::path& home);

// The export files in `search_roots` (a leading "~" stands for `home`): for
// each root and each of OPML_FILENAMES in order, the candidate's resolved
// path when it is a regular file (links followed) not found before. Folders
// are never listed; candidates that cannot be checked are skipped.
std::vector<std::filesystem::path> discover_opml_files(const std::vector<std::filesystem::path>& search_roots,
                                                       const std::filesystem::path& home);

// Reads at most MAX_OPML_BYTES + 1 bytes of a file and parses them. Throws
// InputError from the OPML reader, std::system_error when the file cannot be
// opened or read.
std::vector<Subscription> parse_opml_file(const std::filesystem::path& path);

// The bundle's exports in bundle order; empty without a bundle.
std::vector<OpmlSource> embedded_opml_sources();

// Reads every source in order; a source that cannot be read or parsed only
// counts as failed. Never throws because of a source.
DiscoveredSubscriptions load_discovered_subscriptions(const std::vector<OpmlSource>& sources);

}  // namespace quarrowind
