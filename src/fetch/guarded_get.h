// A GET request under the address guard: the address is judged before the
// request, every redirect target before it is followed (the safe redirect
// policy), and the final address once more when a successful answer is in.
// Stateless; safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/fetch_options.h"
#include "fetch/http_exchange.h"

namespace quarrowind {

inline constexpr int MAX_REDIRECTS = 10;

// Runs `check` on the head of a successful (2xx) answer after the guard has
// admitted the final address again, before any body byte is read; it may
// throw to end the request.
using SuccessCheck = std::function<void(const ResponseHead& head)>;

// Sends the GET and follows redirects (301, 302, 303, 307, 308 with a
// Location) with the same header lines. Every target is judged by the guard
// first: a refused one ends the request with the guard's FetchError and
// nothing is sent to it, and so does a Location that gives no address. An
// admitted redirect that is not followed (beyond MAX_REDIRECTS, or back to
// an address already requested) is returned as the final answer. The body
// is read only for a successful answer. Throws FetchError and TransferError.
Answer guarded_get(std::string_view url, const std::vector<std::string>& header_lines,
                   const FetchOptions& options, const SuccessCheck& check = {});

inline bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace quarrowind
