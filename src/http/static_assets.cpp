/*
 * Fills the route table that the server answers from. Both public loaders hand load() a function
 * that returns one file's bytes by name, so the size limit and the table are the same for a bundle
 * and a folder. A missing, unreadable or oversized file throws before a table is returned, so
 * callers do not see a partial set.
 */
#include "http/static_assets.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include "base/constants.h"
#include "base/edition_bundle.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/program_dir.h"

namespace quarrowind {
namespace {

struct Route {
  const char* path;
  const char* file;
  const char* content_type;
};

constexpr Route STATIC_ROUTES[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.css", "app.css", "text/css; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
};
// Every file named in STATIC_ROUTES must stand here too: load() looks it up with operator[], which
// yields empty bytes for an unknown name.
constexpr const char* FILES[] = {"index.html", "app.css", "app.js"};

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream need not set errno, so ENOENT stands in when it is zero.
  if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "read " + path.string());
  return bytes;
}

StaticAssets load(const std::function<std::string(const char*)>& read_file) {
  std::map<std::string, std::string> files;
  std::size_t total = 0;
  for (const char* file : FILES) {
    std::string bytes = read_file(file);
    total += bytes.size();
    // The limit applies to the sum over files, not routes: index.html counts once although two
    // routes serve it.
    if (total > MAX_STATIC_BYTES) throw InputError(messages::INTERFACE_TOO_LARGE);
    files[file] = std::move(bytes);
  }
  StaticAssets assets;
  // The bytes are copied, not moved, because the second route to index.html needs them again.
  for (const Route& route : STATIC_ROUTES) assets[route.path] = {route.content_type, files[route.file]};
  return assets;
}

}  // namespace

StaticAssets load_static_assets_from_bundle(const std::map<std::string, std::string_view>& files) {
  return load([&](const char* name) {
    const auto it = files.find(name);
    if (it == files.end()) throw InputError(messages::INTERFACE_INCOMPLETE);
    return std::string(it->second);
  });
}

StaticAssets load_static_assets(const std::optional<std::filesystem::path>& static_dir) {
  if (!static_dir && bundle_available()) return load_static_assets_from_bundle(bundle_static_files());
  const std::filesystem::path folder = static_dir ? *static_dir : program_dir() / "static";
  return load([&](const char* name) { return read_whole_file(folder / name); });
}

}  // namespace quarrowind
