#include "base/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quarrowind {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a fresh pipe, each owned by a FileDescriptor.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_end = FileDescriptor(ends[0]);
    write_end = FileDescriptor(ends[1]);
  }
  FileDescriptor read_end;
  FileDescriptor write_end;
};

TEST(FileDescriptor, ClosesExactlyOnceWhoeverHoldsItLast) {
  int fd = -1;
  {
    Pipe pipe;
    fd = pipe.read_end.get();
    FileDescriptor moved(std::move(pipe.read_end));
    EXPECT_FALSE(pipe.read_end.valid());
    EXPECT_EQ(moved.get(), fd);
    EXPECT_TRUE(is_open(fd));  // the moved-from holder closed nothing
  }
  EXPECT_FALSE(is_open(fd));

  Pipe first;
  Pipe second;
  const int replaced = first.read_end.get();
  const int kept = second.read_end.get();
  first.read_end = std::move(second.read_end);
  EXPECT_FALSE(is_open(replaced));  // assignment closes what was held before
  EXPECT_TRUE(is_open(kept));
  EXPECT_EQ(first.read_end.get(), kept);

  first.write_end.reset();
  EXPECT_FALSE(first.write_end.valid());
  first.write_end.reset();  // nothing held: no second close
}

TEST(FileDescriptor, CloseReportsTheOutcome) {
  Pipe pipe;
  const int fd = pipe.write_end.get();
  EXPECT_TRUE(pipe.write_end.close());
  EXPECT_FALSE(pipe.write_end.valid());
  EXPECT_FALSE(is_open(fd));
  EXPECT_FALSE(pipe.write_end.close());  // nothing left to close
  EXPECT_FALSE(FileDescriptor().close());
}

TEST(FileDescriptor, ReadsUntilTheEndOrTheLimit) {
  // Bytes written, limit, bytes expected back.
  const struct {
    std::size_t written;
    std::size_t limit;
    std::size_t read;
  } cases[] = {
      {0, 10, 0},
      {5, 10, 5},
      {10, 10, 10},
      {11, 10, 10},
      {200000, 1000000, 200000},  // more than one chunk, arriving in pieces
      {200000, 150001, 150001},  // what is left fits into the pipe, so the writer ends
  };
  for (const auto& c : cases) {
    Pipe pipe;
    std::string text(c.written, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::write(pipe.write_end.get(), text.data() + done, 
                                  std::min<std::size_t>(7000, text.size() - done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      pipe.write_end.reset();
    });
    const std::string bytes = pipe.read_end.read_at_most(c.limit);
    writer.join();
    EXPECT_EQ(bytes, text.substr(0, c.read)) << c.written << " " << c.limit;
  }
}

TEST(FileDescriptor, AFailedReadThrows) {
  Pipe pipe;
  EXPECT_THROW(pipe.write_end.read_at_most(10), std::system_error);  // the write end cannot be read
  EXPECT_THROW(FileDescriptor().read_at_most(10), std::system_error);
}

}  // namespace
}  // namespace quarrowind
