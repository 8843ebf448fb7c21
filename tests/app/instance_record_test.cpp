/*
 * Checks the small JSON file in which a running process leaves its id, port and token below the
 * data folder. Writing creates the folders and replaces an older record, clearing removes the
 * record if id and token match, and reading yields nothing for files it cannot take. Tests work on
 * real files in a TempDir, under the test process's own id unless another is given.
 */
#include "app/instance_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

const std::string TOKEN = "0123456789abcdef0123456789abcdef";

// Returns the nine permission bits without the file type. ASSERT_EQ cannot be used in a function
// that returns a value, so a failed stat is reported by EXPECT_EQ and yields 0 from the zeroed
// struct.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(InstanceRecord, PathsAreBuiltFromTheProcessIdOnly) {
  EXPECT_EQ(sessions_dir("/data"), fs::path("/data/sessions"));
  EXPECT_EQ(instance_record_path("/data", 4711), fs::path("/data/sessions/4711.json"));
  EXPECT_EQ(instance_record_path("/data"), fs::path("/data/sessions/" + std::to_string(::getpid()) + ".json"));
}

TEST(InstanceRecord, IsWrittenWithItsExactTextAndPrivateModes) {
  TempDir dir;
  const fs::path data_dir = dir / "deep" / "data";
  write_instance_record(data_dir, 43127, TOKEN);
  const fs::path record = instance_record_path(data_dir);
  EXPECT_EQ(read_file(record), "{\"pid\": " + std::to_string(::getpid()) + ", \"port\": 43127, \"token\": \"" + TOKEN +
                                   "\", \"version\": \"2.0\"}");
  EXPECT_EQ(mode_of(sessions_dir(data_dir)), 0700u);
  EXPECT_EQ(mode_of(record), 0600u);
  EXPECT_FALSE(fs::exists(record.string() + ".neu"));

  // Writing again replaces the record.
  write_instance_record(data_dir, 1, TOKEN);
  EXPECT_NE(read_file(record).find("\"port\": 1,"), std::string::npos);
}

TEST(InstanceRecord, WritingFailsSilently) {
  TempDir dir;
  write_file(dir / "not-a-folder", "x");
  // The data folder is a plain file here, so no sessions folder can be made below it; the caller
  // gets no exception.
  EXPECT_NO_THROW(write_instance_record(dir / "not-a-folder", 8765, TOKEN));
  EXPECT_NO_THROW(write_instance_record(dir / "not-a-folder" / "data", 8765, TOKEN));
}

TEST(InstanceRecord, ClearRemovesOnlyARecordWithTheOwnIdAndToken) {
  TempDir dir;
  const fs::path data_dir = dir.path();
  const fs::path own = instance_record_path(data_dir);

  write_instance_record(data_dir, 8765, TOKEN);
  clear_instance_record(data_dir, "ffffffffffffffffffffffffffffffff");
  EXPECT_TRUE(fs::exists(own)) << "a record of an earlier run under the same id must stay";

  const std::string pid = std::to_string(::getpid());
  // Each text fails one condition: the id is a string, the token is absent, the value is an array,
  // the text does not parse, or the id is 1 instead of the own one. The braces need elements of
  // one type, hence the explicit std::string.
  for (const std::string& content :
       {"{\"pid\": \"" + pid + "\", \"port\": 1, \"token\": \"" + TOKEN + "\"}",  // id as text
        "{\"pid\": " + pid + ", \"port\": 1}",                                     // no token
        "[" + pid + "]", std::string("kein JSON"), std::string("{\"pid\": 1, \"token\": \"") + TOKEN + "\"}"}) {
    write_file(own, content);
    clear_instance_record(data_dir, TOKEN);
    EXPECT_TRUE(fs::exists(own)) << content;
  }

  // Same token, but stored under another id: clearing touches the own path alone.
  const fs::path other = instance_record_path(data_dir, 1);
  write_file(other, "{\"pid\": 1, \"port\": 1, \"token\": \"" + TOKEN + "\"}");
  write_instance_record(data_dir, 8765, TOKEN);
  clear_instance_record(data_dir, TOKEN);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));

  EXPECT_NO_THROW(clear_instance_record(dir / "missing", TOKEN));
}

TEST(InstanceRecord, ReadingPassesOverSpecialAndOversizedFiles) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  EXPECT_FALSE(detail::read_instance_record(dir / "fifo.json"));  // must not block
  fs::create_directory(dir / "folder.json");
  EXPECT_FALSE(detail::read_instance_record(dir / "folder.json"));
  write_file(dir / "large.json", "{\"pid\": 5, \"token\": \"" + std::string(70000, 'a') + "\"}");
  EXPECT_FALSE(detail::read_instance_record(dir / "large.json"));
  write_file(dir / "latin1.json", "{\"pid\": 5, \"token\": \"\xe4\"}");
  EXPECT_FALSE(detail::read_instance_record(dir / "latin1.json"));
  // No port and no token, yet it is read: checking the fields is left to those who use the record.
  write_file(dir / "good.json", "{\"pid\": 5}");
  EXPECT_TRUE(detail::read_instance_record(dir / "good.json"));
}

}  // namespace
}  // namespace quarrowind
