// Reading a server's date header into an OLE date: the three forms servers
// write, the calendar's edges, and the values that must read as unknown (0).
#include "web/HttpDate.h"

#include <gtest/gtest.h>

namespace {

struct TDateCase {
    const char* Value;
    double Ole;
};

// Expected values worked out by hand: whole days since 30 December 1899, plus
// the seconds of the day over 86400. 1 January 1970 is day 25569, 1 January
// 2000 day 36526.
TEST(HttpDate, ReadsEachFormToTheDayAndSecond)
{
    // 6 November 1994 is 9075 days after 1 January 1970; 08:49:37 is second 31777.
    const double Nov1994 = 34644 + 31777.0 / 86400;
    const TDateCase Cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", Nov1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", Nov1994},
        {"Sun Nov  6 08:49:37 1994", Nov1994},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", Nov1994},
        {"sun, 06 NOV 1994 08:49:37 gmt", Nov1994},
        {" \tSun, 06 Nov 1994 08:49:37 GMT \r\n", Nov1994},
        // The weekday is not held against the date.
        {"Mon, 06 Nov 1994 08:49:37 GMT", Nov1994},
        // No zone conversion: the fields stay as the server wrote them.
        {"Sun, 06 Nov 1994 10:00:00 GMT", 34644 + 36000.0 / 86400},
        {"Sun, 06 Nov 1994 10:00:00 +0200", 34644 + 36000.0 / 86400},
        {"Sun, 06 Nov 1994 10:00:00 EST", 34644 + 36000.0 / 86400},
        // The first second of 1970, also the first year of the two-digit pivot.
        {"Thu, 01 Jan 1970 00:00:00 GMT", 25569.0},
        {"Thursday, 01-Jan-70 00:00:00 GMT", 25569.0},
        // The last second of the pivot's upper end, 2069: 36524 days after 1970.
        {"Tuesday, 31-Dec-69 23:59:59 GMT", 62093 + 86399.0 / 86400},
        // Leap days: 2000 (divisible by 400) and 2024; 31 + 28 days after 1 January.
        {"Tue, 29 Feb 2000 12:00:00 GMT", 36585.5},
        {"Thu Feb 29 06:00:00 2024", 45351.25},
        // 1900 had no 29 February: 1 March 1900 is day 2 + 31 + 28.
        {"Thu, 01 Mar 1900 00:00:00 GMT", 61.0},
        // Before day 0 the time of day counts away from zero.
        {"Fri, 29 Dec 1899 12:00:00 GMT", -1.5},
        {"Sat, 01 Jan 1898 18:00:00 GMT", -728.75},
    };
    for (const TDateCase& Case : Cases) {
        SCOPED_TRACE(Case.Value);
        EXPECT_DOUBLE_EQ(HttpDateToOle(Case.Value), Case.Ole);
    }
}

TEST(HttpDate, AnswersZeroForWhatCannotBeReadOrDoesNotExist)
{
    const char* const Cases[] = {
        // Days that do not exist.
        "Sat, 30 Feb 2019 10:00:00 GMT",
        "Fri, 29 Feb 2019 10:00:00 GMT",
        "Thu, 29 Feb 1900 10:00:00 GMT",
        "Wed, 31 Apr 2019 10:00:00 GMT",
        "Tue, 00 Jan 2019 10:00:00 GMT",
        // Before the first year an OLE date holds.
        "Sat, 01 Jan 0099 00:00:00 GMT",
        // Times that do not exist, the leap second among them.
        "Mon, 31 Dec 2018 23:59:60 GMT",
        "Mon, 31 Dec 2018 24:00:00 GMT",
        "Mon, 31 Dec 2018 23:60:00 GMT",
        // Names that are not months or weekdays.
        "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sunday, 06-Foo-94 08:49:37 GMT",
        "Sux, 06 Nov 1994 08:49:37 GMT",
        // Missing fields.
        "Sun, 06 Nov 1994 08:49",
        "Sun, 06 Nov 1994 08:49:37",
        "Sunday, 06-Nov 08:49:37 GMT",
        "Sun Nov  6 08:49:37",
        // Something after the date, or inside a number.
        "Sun, 06 Nov 1994 08:49:37 GMT x",
        "Sun Nov  6 08:49:37 1994x",
        "Sun, 06 Nov 1994 +8:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37.5 GMT",
        "Sun, 06 Nov 1994 08:49:37 +02:00",
        "Sun, 06 Nov 994 08:49:37 GMT",
        "",
        "   ",
    };
    for (const char* Value : Cases) {
        SCOPED_TRACE(Value);
        EXPECT_EQ(HttpDateToOle(Value), 0.0);
    }
}

} // namespace
