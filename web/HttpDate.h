// Reading the date an HTTP server writes in a header (Last-Modified, Date) as
// an OLE date, so that a remote file's date compares with the dates the
// installer keeps for its local files.
//
// The value may come in any of the three forms servers use, with blanks around
// it and between its words:
//
//     Sun, 06 Nov 1994 08:49:37 GMT      (the usual one)
//     Sunday, 06-Nov-94 08:49:37 GMT     (older servers)
//     Sun Nov  6 08:49:37 1994           (C's asctime)
//
// The weekday may be left out and the comma after it is optional; when present
// it must be a weekday's name, short or long, but it need not fit the date:
// servers get it wrong, and the date itself is what counts. Names of weekdays,
// months and zones are read in any letter case. The two-digit years of the
// older form stand for 2000 to 2069 (00 to 69) and 1970 to 1999 (70 to 99); a
// four-digit year there is taken as it is.
//
// The date and time are taken exactly as the server wrote them: nothing is
// converted between time zones. The zone is a word of up to five letters (GMT,
// UTC, EST, ...) or an offset of a sign and four digits; either is read and
// left aside, so "10:00:00 +0200" gives the same value as "10:00:00 GMT".
//
// Design names: none; every name here is the project's own.
#pragma once

#include "web/uWWW.h"

#include <string_view>

// The OLE date of an HTTP date value, or 0 when the value cannot be read or
// names a moment that does not exist: a day beyond its month's end (29
// February outside leap years), an hour from 24, a minute or a second from 60,
// a month that is not one of the twelve, a missing or unknown word, anything
// after the date. Years run from 100 to 9999, the span of an OLE date; the one
// moment whose OLE date is 0, midnight of 30 December 1899, reads as unknown
// too.
TDateTime HttpDateToOle(std::string_view Value);
