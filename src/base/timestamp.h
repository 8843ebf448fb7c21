// UTC timestamp text, the form of every stored time: 2024-05-01T09:30:00Z,
// with six digits of fractional seconds before the Z when they are not zero.
// Pure functions of the system clock and their arguments; safe from any thread.
#pragma once

#include <chrono>
#include <string>

namespace quarrowind {

// Microsecond resolution covers the years 1 to 9999 that feed dates may name.
std::string format_utc(std::chrono::sys_time<std::chrono::microseconds> when);

// The current time as UTC timestamp text.
std::string now_text();

}  // namespace quarrowind
