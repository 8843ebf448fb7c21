// Feed dates to UTC timestamp text: message dates read leniently, ISO 8601
// calendar dates, zones, fractions, and the edges of the years 1 to 9999.
#include <gtest/gtest.h>

#include <string>

#include "content/feed_reading.h"

namespace quarrowind::detail {
namespace {

// One input with the text it must give; an empty expectation means the date counts as unreadable,
// which is reported without an exception.
struct DateCase {
  const char* input;
  const char* expected;
};

// The three suites below share this fixture, so message dates, ISO dates and junk all pass through
// the same normal_date call, which has to tell the formats apart itself.
class NormalDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(NormalDate, GivesUtcTextOrNothing) {
  EXPECT_EQ(normal_date(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

// Zones are subtracted to reach UTC: 11:30 EST is five hours behind, giving 16:30, and -0130 gives
// 13:00. A zone name that is not known, here CEST, counts as UTC and leaves 11:30 unchanged.
// Two-digit years split at 69: 68 becomes 2068, 69 becomes 1969. Unknown weekday names are
// tolerated, unknown month names are not. The year 1 case is empty because 00:30 at +0100 falls in
// the year before.
INSTANTIATE_TEST_SUITE_P(
    MessageDates, NormalDate,
    ::testing::Values(
        DateCase{"Tue, 10 Jun 2003 11:30:00 +0200", "2003-06-10T09:30:00Z"},
        DateCase{"10 Jun 2003 11:30:00 EST", "2003-06-10T16:30:00Z"},
        DateCase{"10 jun 2003 11:30:00 pdt", "2003-06-10T18:30:00Z"},
        DateCase{"Tue,10 Jun 2003 11:30 GMT", "2003-06-10T11:30:00Z"},
        DateCase{"Jun 10 2003 11:30:00 UT", "2003-06-10T11:30:00Z"},
        DateCase{"tuesday, 10 JUNE 2003 23:59:59 Z", "2003-06-10T23:59:59Z"},
        DateCase{"10 Jun 2003 11:30:00", "2003-06-10T11:30:00Z"},
        DateCase{"10 Jun 2003 11:30:00 -0000", "2003-06-10T11:30:00Z"},
        DateCase{"10 Jun 2003 11:30:00 CEST", "2003-06-10T11:30:00Z"},
        DateCase{"10 Jun 2003 11:30:00 -0130", "2003-06-10T13:00:00Z"},
        DateCase{"10 Jun 2003 11:30:00-0130", "2003-06-10T13:00:00Z"},
        DateCase{"1 Jan 00 00:00:00 +0000", "2000-01-01T00:00:00Z"},
        DateCase{"1 Jan 68 00:00:00 +0000", "2068-01-01T00:00:00Z"},
        DateCase{"1 Jan 69 00:00:00 +0000", "1969-01-01T00:00:00Z"},
        DateCase{"1 Jan 99 00:00:00 +0000", "1999-01-01T00:00:00Z"},
        DateCase{"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},
        DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        DateCase{"Di, 10 Jun 2003 11:30:00 +0200", "2003-06-10T09:30:00Z"},
        DateCase{"Thu, 01 Jan 2004 19:48:21 GMT (Pacific)", "2004-01-01T19:48:21Z"},
        DateCase{"Mon, 1 Jan 0001 00:30:00 +0100", ""},
        DateCase{"31 Feb 2024 10:00:00 +0000", ""},
        DateCase{"10 Jun 2003 24:00:00 +0000", ""},
        DateCase{"10 Foo 2003 11:30:00 +0000", ""}));

// Fractions come out as six digits, cut and not rounded: .1234567 gives .123456, where rounding
// would give .123457. A zero fraction disappears. The zone can carry the date over a year end, as
// 2024-12-31T23:30 at -01:00 becomes 2025-01-01T00:30; the same step from 9999 leaves the
// supported years and gives nothing. Outer blanks are trimmed, but text after the zone spoils the
// date.
INSTANTIATE_TEST_SUITE_P(
    IsoDates, NormalDate,
    ::testing::Values(DateCase{"2024-05-01", "2024-05-01T00:00:00Z"},
                      DateCase{"2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z"},
                      DateCase{"2024-05-01t09:30z", "2024-05-01T09:30:00Z"},
                      DateCase{"2024-05-01 09:30:00+02:00", "2024-05-01T07:30:00Z"},
                      DateCase{"2024-05-01T09:30:00-0130", "2024-05-01T11:00:00Z"},
                      DateCase{"2024-05-01T09:30:00.5Z", "2024-05-01T09:30:00.500000Z"},
                      DateCase{"2024-05-01T09:30:00.000Z", "2024-05-01T09:30:00Z"},
                      DateCase{"2024-05-01T09:30:00.1234567Z", "2024-05-01T09:30:00.123456Z"},
                      DateCase{"  2024-05-01T09:30:00Z \n", "2024-05-01T09:30:00Z"},
                      DateCase{"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
                      DateCase{"0001-01-01T00:30:00+01:00", ""},
                      DateCase{"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
                      DateCase{"9999-12-31T23:30:00-01:00", ""},
                      DateCase{"2024-13-01", ""},
                      DateCase{"2024-02-30T10:00:00Z", ""},
                      DateCase{"2024-05-01T25:00:00Z", ""},
                      DateCase{"2024-05-01T09:30:00+24:00", ""},
                      DateCase{"2024-05-01T09:30:00Zjunk", ""},
                      DateCase{"24-05-01", ""}));

// A bare run of digits is not taken for a count of seconds, and bytes that are not UTF-8 give the
// empty result like any other junk.
INSTANTIATE_TEST_SUITE_P(Unreadable, NormalDate,
                         ::testing::Values(DateCase{"", ""}, DateCase{" \t ", ""}, DateCase{"gestern", ""},
                                           DateCase{"\xff\xfe", ""}, DateCase{"1714555800", ""}));

}  // namespace
}  // namespace quarrowind::detail
