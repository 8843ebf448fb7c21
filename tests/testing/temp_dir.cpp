/*
 * Gives each test a folder of its own that lives as long as its TempDir, and reads and writes
 * whole files, reporting failures to GoogleTest.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace quarrowind::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarrowind-test-XXXXXX").string();
  // mkdtemp creates the folder and writes the chosen name over the X characters in pattern.
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away its own rights to the folder, which would stop the removal. Errors
  // are ignored because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The test is marked as failed but goes on.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::filesystem::path corpus_dir() {
  const char* source = std::getenv("QUARROWIND_SOURCE_DIR");
  std::filesystem::path base = source ? source : ".";
  std::filesystem::path corpus = base / ".." / "shared" / "corpus";
  std::error_code ec;
  if (std::filesystem::is_directory(corpus, ec)) return std::filesystem::weakly_canonical(corpus, ec);
  return {};
}

}  // namespace quarrowind::testing
