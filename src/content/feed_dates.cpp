// Feed dates to UTC timestamp text: Internet message dates (the form of RSS
// pubDate) read leniently, then ISO 8601 calendar dates with an optional time.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/timestamp.h"
#include "base/unicode.h"
#include "content/feed_reading.h"

namespace quarrowind::detail {
namespace {

// A wall-clock time as written, with its offset from UTC when one is named.
struct WrittenTime {
  // Both readers fill these fields only with values read from plain digits or month names, so none
  // is ever negative; the upper limits are left to valid_fields.
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  // Minutes east of UTC, so +0530 is 330 and -0800 is -480. Empty means no usable zone was
  // written, and utc_text then counts the time as UTC.
  std::optional<int> offset_minutes;
};

using ascii::is_alpha;
using ascii::is_digit;

// The value of 1 to max_digits ASCII digits, or nothing.
std::optional<int> number(std::string_view text, std::size_t max_digits) {
  // The length limit also keeps the sum below from overflowing, as callers ask for four digits at
  // most. Empty text, signs and blanks give nothing, while leading zeros are fine: "08" is 8.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The last check of both readers, which themselves accept any digits, such as hour 25. The year is
// tested first, then the calendar decides on the day: 29 February passes for 2024 and fails for
// 2023.
bool valid_fields(const WrittenTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
  const std::chrono::year_month_day date{std::chrono::year(t.year), std::chrono::month(static_cast<unsigned>(t.month)),
                                         std::chrono::day(static_cast<unsigned>(t.day))};
  // A leap second written as 23:59:60 is refused, and with it the whole date.
  return t.day >= 1 && date.ok() && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// ---- Internet message dates -------------------------------------------------

std::optional<int> month_number(std::string_view token) {
  static constexpr std::array<std::string_view, 12> SHORT = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  static constexpr std::array<std::string_view, 12> LONG = {"january", "february", "march",     "april",
                                                             "may",     "june",     "july",      "august",
                                                             "september", "october", "november", "december"};
  for (int i = 0; i < 12; ++i) {
    // The tables count from 0 and months from 1, so "mar" at index 2 gives 3. Both tables must
    // keep calendar order.
    if (ascii::iequals(token, SHORT[i]) || ascii::iequals(token, LONG[i])) return i + 1;
  }
  if (ascii::iequals(token, "sept")) return 9;
  return std::nullopt;
}

bool is_day_name(std::string_view token) {
  static constexpr std::array<std::string_view, 14> DAYS = {
      "mon", "tue", "wed", "thu", "fri", "sat", "sun",
      "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  for (std::string_view day : DAYS) {
    if (ascii::iequals(token, day)) return true;
  }
  return false;
}

// Offset in minutes of a zone name or a signed four-digit offset; nothing for
// an unknown zone and for -0000, which both mean "no zone".
std::optional<int> zone_offset(std::string_view token) {
  // The sign and exactly four digits: "+0530" gives 5 * 60 + 30 = 330. Text of any other length is
  // looked up among the zone names.
  if (token.size() == 5 && (token[0] == '+' || token[0] == '-')) {
    const std::optional<int> hours = number(token.substr(1, 2), 2);
    const std::optional<int> minutes = number(token.substr(3, 2), 2);
    if (!hours || !minutes) return std::nullopt;
    const int offset = *hours * 60 + *minutes;
    // "+0000" goes on and gives 0, a stated offset of zero.
    if (offset == 0 && token[0] == '-') return std::nullopt;
    return token[0] == '-' ? -offset : offset;
  }
  static constexpr std::pair<std::string_view, int> ZONES[] = {
      {"ut", 0},         {"utc", 0},        {"gmt", 0},        {"z", 0},          {"ast", -4 * 60},
      {"adt", -3 * 60},  {"est", -5 * 60},  {"edt", -4 * 60},  {"cst", -6 * 60},  {"cdt", -5 * 60},
      {"mst", -7 * 60},  {"mdt", -6 * 60},  {"pst", -8 * 60},  {"pdt", -7 * 60},
  };
  for (const auto& [name, offset] : ZONES) {
    if (ascii::iequals(token, name)) return offset;
  }
  return std::nullopt;
}

// "hh:mm" or "hh:mm:ss".
bool read_clock(std::string_view token, WrittenTime& t) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = token.find(':', start);
    parts.push_back(token.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // Every colon starts a new part, even an empty one, so "12:" has two parts and "12::30" three;
  // number then refuses the empty ones.
  if (parts.size() != 2 && parts.size() != 3) return false;
  const std::optional<int> hour = number(parts[0], 2);
  const std::optional<int> minute = number(parts[1], 2);
  const std::optional<int> second = parts.size() == 3 ? number(parts[2], 2) : std::optional<int>(0);
  if (!hour || !minute || !second) return false;
  // Set only after all the parts were read, so a false result leaves t as it was. Ranges are not
  // checked here: "25:00" passes and fails later in valid_fields.
  t.hour = *hour;
  t.minute = *minute;
  t.second = *second;
  return true;
}

std::optional<WrittenTime> read_message_date(std::string_view text) {
  // Commas only separate; blanks split the rest into words.
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (ascii::is_space(text[pos]) || text[pos] == ',')) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !ascii::is_space(text[pos]) && text[pos] != ',') ++pos;
    // Separators at the end of the text leave nothing between start and pos; the test keeps an
    // empty word out of the list.
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  // A leading day name is skipped, also one in another language when it is
  // followed by a complete date.
  std::size_t at = 0;
  if (!words.empty()) {
    const std::string_view first = words.front();
    const bool word = std::all_of(first.begin(), first.end(), is_alpha);
    // "Lun 10 Jun 2003" has four words and loses its first, while "June 10 2003 12:00" keeps it
    // because it is a month. With only three words an unknown first word stays, since dropping it
    // would leave too few fields for a date.
    if (is_day_name(first) || (word && words.size() >= 4 && !month_number(first))) at = 1;
  }

  // The old dash form "10-Jun-03" carries day, month and year in one word.
  std::vector<std::string_view> fields(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  if (!fields.empty()) {
    const std::string_view first = fields.front();
    const std::size_t dash1 = first.find('-');
    const std::size_t dash2 = dash1 == std::string_view::npos ? dash1 : first.find('-', dash1 + 1);
    // Exactly two dashes, the first not at the start. "10-Jun-03" becomes "10", "Jun", "03", and
    // the words after it follow as in the spaced form. An ISO date such as 2003-06-10 is split as
    // well, but finds no month name below and so ends up with the ISO reader.
    if (dash1 != std::string_view::npos && dash1 > 0 && dash2 != std::string_view::npos &&
        first.find('-', dash2 + 1) == std::string_view::npos) {
      const std::string_view parts[3] = {first.substr(0, dash1), first.substr(dash1 + 1, dash2 - dash1 - 1),
                                         first.substr(dash2 + 1)};
      fields.erase(fields.begin());
      fields.insert(fields.begin(), std::begin(parts), std::end(parts));
    }
  }
  if (fields.size() < 3) return std::nullopt;

  WrittenTime t;
  // Day and month in either order.
  std::optional<int> month = month_number(fields[1]);
  std::string_view day_word = fields[0];
  if (!month) {
    // The second word is tried first, for "10 Jun"; only when it is no month is "Jun 10" assumed.
    // Months must be names here, so a purely numeric date never gets past this reader.
    month = month_number(fields[0]);
    day_word = fields[1];
  }
  const std::optional<int> day = number(day_word, 2);
  if (!month || !day) return std::nullopt;
  t.month = *month;
  t.day = *day;

  // Year and time in either order; the time may carry its offset directly.
  std::string_view year_word = fields[2];
  std::string_view clock_word = fields.size() > 3 ? fields[3] : std::string_view();
  // In "Tue Jun 10 04:00:00 2003" the time stands before the year. The colon tells them apart, and
  // after the swap the rest need not care about the order. When no year follows the time,
  // year_word becomes empty and the date fails.
  if (year_word.find(':') != std::string_view::npos) std::swap(year_word, clock_word);
  std::string_view zone_word = fields.size() > 4 ? fields[4] : std::string_view();
  const std::size_t sign = clock_word.find_first_of("+-");
  // "12:00:00+0200" is cut into "12:00:00" and "+0200", which takes precedence over a separate
  // zone word. A sign at the very start is not cut off, so such a word fails as a clock time.
  if (sign != std::string_view::npos && sign > 0) {
    zone_word = clock_word.substr(sign);
    clock_word = clock_word.substr(0, sign);
  }
  const std::optional<int> year = number(year_word, 4);
  if (!year) return std::nullopt;
  // The number of digits decides, not the value: "68" is 2068 and "69" is 1969, but "0068" stays
  // the year 68.
  t.year = year_word.size() <= 2 ? (*year <= 68 ? 2000 + *year : 1900 + *year) : *year;
  // A date without time means midnight, but only when nothing follows it.
  if (clock_word.empty()) {
    if (fields.size() > 3) return std::nullopt;
  } else if (!read_clock(clock_word, t)) {
    return std::nullopt;
  }
  // An unknown zone name does not fail the date; the offset stays empty and the time counts as
  // UTC.
  if (!zone_word.empty()) t.offset_minutes = zone_offset(zone_word);
  if (!valid_fields(t)) return std::nullopt;
  return t;
}

// ---- ISO 8601 ---------------------------------------------------------------

// Reads ASCII digits at pos exactly `count` of them.
std::optional<int> fixed_digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  const std::optional<int> value = number(text.substr(pos, count), count);
  // The position moves only on success, so after a failure it still points at the text that did
  // not fit.
  if (value) pos += count;
  return value;
}

// "+hh:mm", "+hhmm" or "+hh" (or with "-") up to the end of the text.
std::optional<int> iso_offset(std::string_view text) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  std::size_t pos = 1;
  const std::optional<int> hours = fixed_digits(text, pos, 2);
  if (!hours) return std::nullopt;
  int minutes = 0;
  if (pos < text.size()) {
    // The colon is optional, but once anything follows the hours, two minute digits must come:
    // "+05" and "+0530" are read, "+05:" is not.
    if (text[pos] == ':') ++pos;
    const std::optional<int> m = fixed_digits(text, pos, 2);
    if (!m) return std::nullopt;
    minutes = *m;
  }
  // Nothing may follow the offset. "-03:30" gives -(3 * 60 + 30) = -210, and "+24:00" is out of
  // range.
  if (pos != text.size() || *hours > 23 || minutes > 59) return std::nullopt;
  const int offset = *hours * 60 + minutes;
  return text[0] == '-' ? -offset : offset;
}

std::optional<WrittenTime> read_iso_date(std::string_view text) {
  WrittenTime t;
  std::size_t pos = 0;
  const std::optional<int> year = fixed_digits(text, pos, 4);
  // The test also steps over the dash. The bounds check must come before it, as the text may end
  // right after the year.
  if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const std::optional<int> month = fixed_digits(text, pos, 2);
  if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const std::optional<int> day = fixed_digits(text, pos, 2);
  if (!day) return std::nullopt;
  t.year = *year;
  t.month = *month;
  t.day = *day;
  if (pos < text.size()) {
    const char separator = text[pos++];
    if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
    // A separator must be followed by an hour. Minutes, seconds and fraction may each be left out,
    // but only from the end, so "2024-05-01T12+02:00" is read.
    const std::optional<int> hour = fixed_digits(text, pos, 2);
    if (!hour) return std::nullopt;
    t.hour = *hour;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      const std::optional<int> minute = fixed_digits(text, pos, 2);
      if (!minute) return std::nullopt;
      t.minute = *minute;
      if (pos < text.size() && text[pos] == ':') {
        ++pos;
        const std::optional<int> second = fixed_digits(text, pos, 2);
        if (!second) return std::nullopt;
        t.second = *second;
        if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
          ++pos;
          const std::size_t start = pos;
          while (pos < text.size() && is_digit(text[pos])) ++pos;
          if (pos == start) return std::nullopt;
          // Six digits of microseconds; further digits are dropped.
          for (std::size_t i = 0; i < 6; ++i) {
            // Missing places count as zero, which keeps the scale: ".5" becomes 500000 and
            // ".1234567" becomes 123456.
            t.microsecond = t.microsecond * 10 + (start + i < pos ? text[start + i] - '0' : 0);
          }
        }
      }
    }
    if (pos < text.size()) {
      // Whatever is left must be a complete offset. Unlike an unknown zone in a message date, any
      // other trailing text fails the date.
      t.offset_minutes = iso_offset(text.substr(pos));
      if (!t.offset_minutes) return std::nullopt;
    }
  }
  if (!valid_fields(t)) return std::nullopt;
  return t;
}

std::string utc_text(const WrittenTime& t) {
  using namespace std::chrono;
  const sys_days date{year_month_day{year(t.year), month(static_cast<unsigned>(t.month)),
                                     day(static_cast<unsigned>(t.day))}};
  // The offset is subtracted because local time is UTC plus offset: 12:00 at +120 minutes is 10:00
  // UTC. The result may fall on another day, month or year.
  const sys_time<microseconds> when = date + hours(t.hour) + minutes(t.minute) + seconds(t.second) +
                                      microseconds(t.microsecond) - minutes(t.offset_minutes.value_or(0));
  const int utc_year = static_cast<int>(year_month_day(floor<days>(when)).year());
  // The written year was in range, but the shift can leave it: 9999-12-31 23:30 at -01:00 falls in
  // the year 10000 and gives empty text.
  if (utc_year < 1 || utc_year > 9999) return {};
  return format_utc(when);
}

}  // namespace

// Returns empty text for anything that neither reader understands, so callers need no error
// handling. The first reader that accepts the text decides, even when utc_text then gives nothing.
std::string normal_date(std::string_view value) {
  const std::string_view text = unicode::trim(value);
  if (text.empty()) return {};
  if (std::optional<WrittenTime> t = read_message_date(text)) return utc_text(*t);
  std::string iso;
  iso.reserve(text.size() + 8);
  for (char c : text) {
    // Rewriting the letter lets iso_offset deal with signed offsets only. It is done wherever the
    // letter stands, which does no harm: an ISO date has no other place for it, so such text fails
    // either way.
    if (c == 'Z' || c == 'z') {
      iso += "+00:00";
    } else {
      iso += c;
    }
  }
  if (std::optional<WrittenTime> t = read_iso_date(iso)) return utc_text(*t);
  return {};
}

}  // namespace quarrowind::detail
