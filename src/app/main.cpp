// The program's start point.
#include <clocale>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"

int main(int argc, char** argv) {
  // Writes to a client that went away must fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  // Character classification as UTF-8, so that the address guard can convert
  // internationalised host names for lookup (fetch/address_guard.h); numbers
  // and messages keep the C locale. Set before any thread starts.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quarrowind::run_program(args);
  // Connection threads are detached and must not hold the process open or
  // race with static destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}
