/*
 * Makes missing parents first by recursing upward until an existing folder is met, then the folder
 * itself.
 */
#include "base/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace quarrowind {

void create_directories(const std::filesystem::path& dir, mode_t mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) create_directories(parent, mode);
  // EEXIST passes because another process may have just made the folder; the check below rejects a
  // plain file.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + dir.string());
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    throw std::system_error(ENOTDIR, std::generic_category(), "mkdir " + dir.string());
  }
}

}  // namespace quarrowind
