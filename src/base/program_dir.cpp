#include "base/program_dir.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quarrowind {
namespace {

// The file that holds this code, as the kernel names its mapping; nothing
// when it cannot be told.
std::optional<std::filesystem::path> own_program_file() {
  std::ifstream maps("/proc/self/maps");
  if (!maps) return std::nullopt;
  const auto here = reinterpret_cast<std::uintptr_t>(&own_program_file);
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &low, &high) != 2) continue;
    if (here < low || here >= high) continue;
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return std::filesystem::path(line.substr(slash));
  }
  return std::nullopt;
}

}  // namespace

bool started_through_launcher() {
  std::error_code error;
  // The kernel names the running executable absolute with links resolved.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return true;
  const std::optional<std::filesystem::path> own_file = own_program_file();
  return own_file && *own_file != executable;
}

std::filesystem::path program_dir() {
  if (const std::optional<std::filesystem::path> own_file = own_program_file()) return own_file->parent_path();
  return std::filesystem::canonical("/proc/self/exe").parent_path();
}

}  // namespace quarrowind
