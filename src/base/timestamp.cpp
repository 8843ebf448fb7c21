/*
 * Renders a UTC time point as fixed-width date and time text, with the current time passing
 * through the same formatter.
 */
#include "base/timestamp.h"

#include <cstdio>

namespace quarrowind {

std::string format_utc(std::chrono::sys_time<std::chrono::microseconds> micros) {
  using namespace std::chrono;
  // Flooring, unlike truncation, keeps the time of day non-negative before 1970: one microsecond
  // before the epoch gives the previous day at 23:59:59.999999.
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  char text[40];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  const auto fraction = clock.subseconds().count();
  // Padded to six digits, so 1500 microseconds reads ".001500".
  if (fraction != 0) n += std::snprintf(text + n, sizeof text - n, ".%06lld", static_cast<long long>(fraction));
  return std::string(text, n) + "Z";
}

std::string now_text() {
  return format_utc(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

}  // namespace quarrowind
