// A fresh temporary folder for one test, removed with everything in it when
// the object goes out of scope. Owned by the test that creates it.
#pragma once

#include <filesystem>
#include <string>

namespace quarrowind::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; fails the test when it cannot.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The shared third-party corpus (../shared/corpus beside the checkout), or
// empty when this machine does not have it.
std::filesystem::path corpus_dir();

}  // namespace quarrowind::testing
