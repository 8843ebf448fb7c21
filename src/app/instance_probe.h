// Probes that a starting copy sends to the port named in an instance record:
// whether anything still listens there, and whether the listener proves the
// record's instance token through GET /api/instance. Both only ever talk to
// 127.0.0.1 and never raise; safe from any thread.
#pragma once

#include <string>

namespace quarrowind::detail {

// True only when a TCP connection to 127.0.0.1:port is refused (1 s limit);
// a connection, a time-out or any other failure gives false.
bool port_refuses_connections(int port);

// True only when 127.0.0.1:port answers GET /api/instance within 2 s with
// status 200 and a JSON object whose "token" equals `token` (ASCII only,
// compared in constant time). The asking side never sends a token.
bool instance_proves_token(int port, const std::string& token);

}  // namespace quarrowind::detail
