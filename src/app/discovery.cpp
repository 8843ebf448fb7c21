/*
 * Locates subscription exports in a few folders and loads them, together with embedded ones, into
 * one merged list. The search roots lead to resolved file paths, and loading then parses each
 * source and merges the results. Searching keeps no file open, so a file may vanish before it is
 * loaded; the failed open is then recorded under that source's name and the other sources still
 * load.
 */
#include "app/discovery.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/constants.h"
#include "base/errors.h"
#include "base/file_descriptor.h"
#include "base/program_dir.h"
#include "opml/merge_subscriptions.h"
#include "opml/parse_opml.h"

namespace quarrowind {
namespace {

// Opens a found export for reading. Throws std::system_error on failure.
FileDescriptor open_input(const std::filesystem::path& path) {
  // O_NONBLOCK: a file swapped for a FIFO after it was found fails instead of hanging.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) throw std::system_error(errno, std::generic_category(), "open");
  return file;
}

// `path` made absolute with links resolved; it must exist.
std::optional<std::filesystem::path> existing_resolved(const std::filesystem::path& path) {
  std::error_code error;
  // The overload with an error code makes a missing path an ordinary empty result, which lets the
  // caller move on to its next choice.
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// Only "~" and "~/..." are expanded: "~/Desktop" gives "Desktop" under the home folder, while
// "~name" is returned unchanged, as is everything when no home is known.
std::filesystem::path expand_home(const std::filesystem::path& root, const std::filesystem::path& home) {
  const std::string text = root.string();
  if (home.empty() || text.empty() || text[0] != '~') return root;
  if (text.size() == 1) return home;
  if (text[1] != '/') return root;
  return home / text.substr(2);
}

}  // namespace

std::string source_name(const OpmlSource& source) {
  if (const auto* embedded = std::get_if<EmbeddedExport>(&source)) return embedded->name;
  return std::get<std::filesystem::path>(source).filename().string();
}

std::filesystem::path launch_dir() {
  // Started through a launcher: the start file is the first argument.
  if (started_through_launcher()) {
    // A start file that does not resolve is no error; control falls through to the program's own
    // folder.
    if (const auto start_file = existing_resolved(program_invocation_name)) return start_file->parent_path();
  }
  try {
    return program_dir();
  } catch (const std::filesystem::filesystem_error&) {
    std::error_code error;
    // If the current folder cannot be read either, the result is an empty path, not an exception.
    return std::filesystem::current_path(error);
  }
}

std::vector<std::filesystem::path> standard_search_roots(const std::filesystem::path& home) {
  // The launch folder comes first, and this order carries through to the found files and the order
  // in which they are loaded.
  std::vector<std::filesystem::path> roots = {launch_dir()};
  if (!home.empty()) {
    for (const char* folder : {"Downloads", "Desktop", "Documents"}) roots.push_back(home / folder);
  }
  return roots;
}

std::vector<std::filesystem::path> discover_opml_files(const std::vector<std::filesystem::path>& search_roots,
                                                       const std::filesystem::path& home) {
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& root : search_roots) {
    const std::filesystem::path folder = expand_home(root, home);
    for (const char* name : OPML_FILENAMES) {
      std::error_code error;
      // Making the path absolute first keeps a found entry usable even if the current folder
      // changes later.
      const std::filesystem::path absolute = std::filesystem::absolute(folder / name, error);
      if (error) continue;
      // This form tolerates a missing file, so absence is settled by the regular-file test that
      // follows.
      const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
      if (error) continue;
      const bool regular = std::filesystem::is_regular_file(resolved, error);
      if (error || !regular) continue;
      // Comparing resolved paths drops repeats: if two roots are links to the same folder, its
      // export is listed once, at its first position.
      if (std::find(found.begin(), found.end(), resolved) == found.end()) found.push_back(resolved);
    }
  }
  return found;
}

std::vector<Subscription> parse_opml_file(const std::filesystem::path& path) {
  std::string bytes;
  {
    // The one extra byte lets a file over the limit be told from one exactly at it, while memory
    // use stays bounded however large the file is. The descriptor is a temporary that is gone
    // before parsing starts.
    bytes = open_input(path).read_at_most(MAX_OPML_BYTES + 1);
  }
  return parse_opml(bytes);
}

DiscoveredSubscriptions load_discovered_subscriptions(const std::vector<OpmlSource>& sources) {
  DiscoveredSubscriptions result;
  std::vector<std::vector<Subscription>> groups;
  for (const OpmlSource& source : sources) {
    // The name is taken before the attempt because both outcomes need it: it moves into the read
    // list or the failed list.
    std::string name = source_name(source);
    try {
      if (const auto* embedded = std::get_if<EmbeddedExport>(&source)) {
        groups.push_back(parse_opml(embedded->document));
      } else {
        groups.push_back(parse_opml_file(std::get<std::filesystem::path>(source)));
      }
      // Reached only once parsing has succeeded, so a source that throws adds neither a group nor
      // an entry here.
      result.read.push_back(std::move(name));
    } catch (const InputError&) {
      result.failed.push_back(std::move(name));
    } catch (const std::system_error&) {
      result.failed.push_back(std::move(name));
    }
  }
  // Groups stand in source order, and merging waits until all sources were tried, so failed ones
  // simply have no group.
  result.records = merge_subscriptions(groups);
  return result;
}

}  // namespace quarrowind
