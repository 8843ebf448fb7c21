// The settings every outgoing request runs under. The program always uses
// the defaults; tests replace the guard's resolver and classifier, shorten
// the time-out and name their own certificate authority. Plain values, only
// read while requests run; one set may serve requests on several threads.
#pragma once

#include <chrono>
#include <string>

#include "base/constants.h"
#include "fetch/address_guard.h"

namespace quarrowind {

struct FetchOptions {
  AddressGuard guard = AddressGuard::system();
  // Limit of every single blocking step: connecting with the TLS handshake,
  // and each wait for answer bytes. Not a limit on the whole request.
  std::chrono::milliseconds timeout = FETCH_TIMEOUT;
  // A PEM file of certificate authorities to trust in place of the system's
  // authorities, read for each request; empty for the system's trust store,
  // which is read once per process.
  std::string ca_file;
};

}  // namespace quarrowind
