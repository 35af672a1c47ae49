#include "web/HttpDate.h"

#include "support/AsciiText.h"

#include <array>
#include <vector>

namespace {

constexpr std::array<std::string_view, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> ShortDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                           "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> LongDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// The fields of a date as the server wrote them.
struct TDateFields {
    int Year = 0;
    int Month = 0; // 1 to 12
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

bool IsDigit(char Ch)
{
    return Ch >= '0' && Ch <= '9';
}

bool IsLetter(char Ch)
{
    return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z');
}

bool IsBlank(char Ch)
{
    return Ch == ' ' || Ch == '\t';
}

// The words of a value, split at runs of blanks: asctime pads a one-digit day
// with a second blank, and some servers pad elsewhere too.
std::vector<std::string_view> SplitWords(std::string_view Text)
{
    std::vector<std::string_view> Result;
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        if (IsBlank(Text[Pos])) {
            ++Pos;
            continue;
        }
        std::size_t End = Pos;
        while (End < Text.size() && !IsBlank(Text[End]))
            ++End;
        Result.push_back(Text.substr(Pos, End - Pos));
        Pos = End;
    }
    return Result;
}

// Digits only, between MinDigits and MaxDigits of them: no sign, no blank.
bool ReadNumber(std::string_view Text, std::size_t MinDigits, std::size_t MaxDigits, int& Value)
{
    if (Text.size() < MinDigits || Text.size() > MaxDigits)
        return false;
    Value = 0;
    for (char Ch : Text) {
        if (!IsDigit(Ch))
            return false;
        Value = Value * 10 + (Ch - '0');
    }
    return true;
}

// 1 to 12, or 0 for a word that names no month.
int MonthNumber(std::string_view Name)
{
    for (std::size_t I = 0; I < MonthNames.size(); ++I) {
        if (SameTextAscii(Name, MonthNames[I]))
            return static_cast<int>(I) + 1;
    }
    return 0;
}

bool IsDayName(std::string_view Name)
{
    for (std::size_t I = 0; I < ShortDayNames.size(); ++I) {
        if (SameTextAscii(Name, ShortDayNames[I]) || SameTextAscii(Name, LongDayNames[I]))
            return true;
    }
    return false;
}

// A zone is read only to be left aside: the fields stay as the server wrote them.
bool IsZone(std::string_view Text)
{
    if (Text.size() == 5 && (Text[0] == '+' || Text[0] == '-')) {
        int Offset = 0;
        return ReadNumber(Text.substr(1), 4, 4, Offset);
    }
    if (Text.empty() || Text.size() > 5)
        return false;
    for (char Ch : Text) {
        if (!IsLetter(Ch))
            return false;
    }
    return true;
}

// "hh:mm:ss", two digits each.
bool ReadTime(std::string_view Text, TDateFields& Fields)
{
    return Text.size() == 8 && Text[2] == ':' && Text[5] == ':' &&
           ReadNumber(Text.substr(0, 2), 2, 2, Fields.Hour) &&
           ReadNumber(Text.substr(3, 2), 2, 2, Fields.Minute) &&
           ReadNumber(Text.substr(6, 2), 2, 2, Fields.Second);
}

// "06 Nov 1994 08:49:37 GMT"
bool ReadUsualForm(const std::vector<std::string_view>& Words, TDateFields& Fields)
{
    Fields.Month = MonthNumber(Words[1]);
    return ReadNumber(Words[0], 1, 2, Fields.Day) && Fields.Month != 0 &&
           ReadNumber(Words[2], 4, 4, Fields.Year) && ReadTime(Words[3], Fields) &&
           IsZone(Words[4]);
}

// "06-Nov-94 08:49:37 GMT"
bool ReadOlderForm(const std::vector<std::string_view>& Words, TDateFields& Fields)
{
    const std::string_view Date = Words[0];
    const std::size_t First = Date.find('-');
    const std::size_t Second = First == std::string_view::npos ? First : Date.find('-', First + 1);
    if (Second == std::string_view::npos)
        return false;
    const std::string_view Year = Date.substr(Second + 1);
    Fields.Month = MonthNumber(Date.substr(First + 1, Second - First - 1));
    if (!ReadNumber(Date.substr(0, First), 1, 2, Fields.Day) || Fields.Month == 0 ||
        Year.size() == 3 || !ReadNumber(Year, 2, 4, Fields.Year) || !ReadTime(Words[1], Fields) ||
        !IsZone(Words[2]))
        return false;
    // A two-digit year names the century by a pivot: 00 to 69 are 2000 to
    // 2069, 70 to 99 are 1970 to 1999 (no web server predates 1970).
    if (Year.size() == 2)
        Fields.Year += Fields.Year < 70 ? 2000 : 1900;
    return true;
}

// "Nov  6 08:49:37 1994"
bool ReadAsctimeForm(const std::vector<std::string_view>& Words, TDateFields& Fields)
{
    Fields.Month = MonthNumber(Words[0]);
    return Fields.Month != 0 && ReadNumber(Words[1], 1, 2, Fields.Day) &&
           ReadTime(Words[2], Fields) && ReadNumber(Words[3], 4, 4, Fields.Year);
}

bool IsLeapYear(int Year)
{
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

int DaysInMonth(int Year, int Month)
{
    constexpr std::array<int, 12> Days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Only a moment that exists, in the years an OLE date covers. A leap second
// (":60") is refused: the OLE date has no place for it.
bool Exists(const TDateFields& F)
{
    return F.Year >= 100 && F.Year <= 9999 && F.Month >= 1 && F.Month <= 12 && F.Day >= 1 &&
           F.Day <= DaysInMonth(F.Year, F.Month) && F.Hour < 24 && F.Minute < 60 && F.Second < 60;
}

// Days from 1 March of year 0 of the Gregorian calendar to a date. Counting
// each year from 1 March puts the leap day at its end, so that every 400-year
// cycle has the same 146097 days and the month lengths follow one formula.
constexpr int DayNumber(int Year, int Month, int Day)
{
    const int Y = Month <= 2 ? Year - 1 : Year;
    const int Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int YearOfEra = Y - Era * 400;                            // 0 to 399
    const int MonthFromMarch = Month > 2 ? Month - 3 : Month + 9;   // 0 to 11
    const int DayOfYear = (153 * MonthFromMarch + 2) / 5 + Day - 1; // 0 to 365
    const int DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra;
}

// Day 0 of the OLE date.
constexpr int OleDayZero = DayNumber(1899, 12, 30);

TDateTime OleDate(const TDateFields& F)
{
    constexpr double SecondsPerDay = 86400;
    const int Days = DayNumber(F.Year, F.Month, F.Day) - OleDayZero;
    const double Time = (F.Hour * 3600 + F.Minute * 60 + F.Second) / SecondsPerDay;
    // Before 30 December 1899 the time of day counts away from zero: 29
    // December 1899 at noon is -1.5.
    return Days < 0 ? Days - Time : Days + Time;
}

} // namespace

TDateTime HttpDateToOle(std::string_view Value)
{
    std::vector<std::string_view> Words = SplitWords(TrimmedLine(Value));
    if (Words.empty())
        return 0;
    // A leading weekday, with or without its comma, must be a weekday's name;
    // whether it fits the date is not asked.
    std::string_view First = Words.front();
    const bool Comma = First.back() == ',';
    if (Comma)
        First.remove_suffix(1);
    if (Comma || IsDayName(First)) {
        if (!IsDayName(First))
            return 0;
        Words.erase(Words.begin());
    }
    TDateFields Fields;
    bool Read = false;
    if (Words.size() == 5)
        Read = ReadUsualForm(Words, Fields);
    else if (Words.size() == 3)
        Read = ReadOlderForm(Words, Fields);
    else if (Words.size() == 4)
        Read = ReadAsctimeForm(Words, Fields);
    return Read && Exists(Fields) ? OleDate(Fields) : 0;
}
