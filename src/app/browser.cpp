#include "app/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace quarrowind {
namespace {

// Runs the opener with its standard streams on /dev/null and waits for it.
void run_opener(const std::string& program, const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

void open_browser_later(std::string url) {
  try {
    std::thread([url = std::move(url)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const char* chosen = std::getenv("BROWSER");
      run_opener(chosen && *chosen ? chosen : "xdg-open", url);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no browser: the address is printed anyway.
  }
}

}  // namespace quarrowind
