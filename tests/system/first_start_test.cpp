// Two copies of the real program started at the same moment on a data folder
// that does not exist yet: both must create or open the database and serve.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "system_program.h"

namespace quarrowind {
namespace {

using system_testing::ProgramHome;

TEST(FirstStartTest, TwoCopiesStartedAtOnceOnANewDataFolderBothServe) {
  constexpr int ROUNDS = 40;
  for (int round = 0; round < ROUNDS; ++round) {
    ProgramHome home;
    std::unique_ptr<testing::RunningProgram> programs[2];
    std::string failures[2];
    std::thread starters[2];
    for (int i = 0; i < 2; ++i) {
      starters[i] = std::thread([&, i] {
        try {
          programs[i] = home.start();
        } catch (const std::exception& error) {
          failures[i] = error.what();
        }
      });
    }
    for (std::thread& starter : starters) starter.join();
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(programs[i], nullptr) << "round " << round << ", copy " << i << ": " << failures[i];
    }
  }
}

}  // namespace
}  // namespace quarrowind
