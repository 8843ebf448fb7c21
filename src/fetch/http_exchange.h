// One GET request and its answer over a fresh connection that may only go to
// the addresses the guard admitted. Redirects are not followed here. Each
// call owns its own curl handle, connection and TLS session, none of which
// outlives it; HTTPS answers are verified against the process's shared trust
// store (fetch/trust_store.h). Safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "fetch/address_guard.h"
#include "fetch/fetch_options.h"

namespace quarrowind {

// Status and header fields of an answer, in the order received. A plain
// record owned by the caller.
struct ResponseHead {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> fields;

  // The first value of the field `name`, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::string header_or_empty(std::string_view name) const { return header(name).value_or(std::string()); }
};

// Whether the body of an answer is wanted, decided once its head is in.
enum class BodyChoice { read, skip };
using HeadDecision = std::function<BodyChoice(const ResponseHead& head)>;

struct Answer {
  ResponseHead head;
  std::string raw_body;  // as received, at most BoundedBody::READ_LIMIT bytes; empty when skipped
};

// Sends a GET with `header_lines` ("Name: value") to `target`. `decide` runs
// once the head of the final answer is complete, before any body byte is
// taken; whatever it throws ends the request and is rethrown unchanged.
// Throws TransferError for transport failures.
Answer exchange_once(const AdmittedTarget& target, const std::vector<std::string>& header_lines,
                     const FetchOptions& options, const HeadDecision& decide);

}  // namespace quarrowind
