/*
 * Reads the head of an HTTP answer line by line and keeps what the web classes ask for, from the
 * latest head only. Line is the single entry point. A status line calls StartHead, which wipes all
 * state, so an interim or redirect head leaves nothing behind. The field lines after it go through
 * Field until the blank line settles Final. Content-Length values pass through AddLengths into
 * FLength, and any doubt sets FLengthBad, which Length reports as -1.
 */
#include "web/HttpAnswer.h"

#include "support/AsciiText.h"

#include <limits>

namespace {

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

std::string_view Trimmed(std::string_view Text)
{
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// "HTTP/<version> NNN[ reason]": the status, or 0 when the line is no status line.
int StatusOf(std::string_view Line)
{
    if (!Line.starts_with("HTTP/"))
        return 0;
    // The code is read after the first blank, whatever the version says: in "HTTP/1.1 200 OK"
    // Blank is 8, Code "200" is at 9 to 11, and Line[12] must be a blank or the end.
    const std::size_t Blank = Line.find(' ');
    if (Blank == std::string_view::npos || Line.size() < Blank + 4)
        return 0;
    const std::string_view Code = Line.substr(Blank + 1, 3);
    if (!IsDigit(Code[0]) || !IsDigit(Code[1]) || !IsDigit(Code[2]) ||
        (Line.size() > Blank + 4 && Line[Blank + 4] != ' '))
        return 0;
    const int Status = (Code[0] - '0') * 100 + (Code[1] - '0') * 10 + (Code[2] - '0');
    return Status >= 100 ? Status : 0;
}

// A length of decimal digits only; -1 for anything else, or beyond 2^63 - 1.
std::int64_t LengthOf(std::string_view Text)
{
    if (Text.empty())
        return -1;
    std::int64_t Value = 0;
    for (const char C : Text) {
        // A digit is refused once Value exceeds (max - 9) / 10, so Value * 10 + digit can never
        // overflow.
        if (!IsDigit(C) || Value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return -1;
        Value = Value * 10 + (C - '0');
    }
    return Value;
}

} // namespace

void THttpAnswer::Line(std::string_view Text)
{
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
        Text.remove_suffix(1);
    // A status line starts a new head, even in the middle of another.
    if (const int Status = StatusOf(Text)) {
        StartHead(Status);
        return;
    }
    if (!FInHead)
        return; // trailers, or lines before any status line
    if (Text.empty()) {
        // The blank line ends the head. An interim answer is followed by
        // another head, and so is a redirect: the transfer follows it.
        FInHead = false;
        // Example: a 302 with a Location leaves Final false, while a 302 without one, or a 200,
        // sets it; a 1xx never does.
        const bool Redirect = FStatus >= 300 && FStatus < 400 && FHasLocation;
        FFinal = FStatus >= 200 && !Redirect;
        return;
    }
    if (IsBlank(Text.front())) {
        // An obsolete folded line continues the field before it: a length or
        // coding spread over lines is not trusted.
        if (FLastField != TField::Other)
            FLengthBad = true;
        return;
    }
    const std::size_t Colon = Text.find(':');
    // A line with no colon or an empty name carries no field, but it resets FLastField, so a
    // folded line after it no longer spoils the length.
    if (Colon == std::string_view::npos || Colon == 0) {
        FLastField = TField::Other;
        return;
    }
    Field(Text.substr(0, Colon), Trimmed(Text.substr(Colon + 1)));
}

void THttpAnswer::StartHead(int Status)
{
    *this = THttpAnswer();
    FStatus = Status;
    FInHead = true;
}

void THttpAnswer::Field(std::string_view Name, std::string_view Value)
{
    FLastField = TField::Other;
    if (SameTextAscii(Name, "Content-Length")) {
        FLastField = TField::Length;
        AddLengths(Value);
    } else if (SameTextAscii(Name, "Transfer-Encoding")) {
        FLastField = TField::Coding;
        FCoded = true;
    } else if (SameTextAscii(Name, "Location")) {
        // A non-empty Location, once seen, stays counted even if a later Location is empty.
        FHasLocation = FHasLocation || !Value.empty();
    } else if (SameTextAscii(Name, "Content-Range")) {
        // Here and below, a repeated field keeps the value of its last occurrence.
        FContentRange = Value;
    } else if (SameTextAscii(Name, "ETag")) {
        FETag = Value;
    } else if (SameTextAscii(Name, "Last-Modified")) {
        FLastModified = Value;
    } else if (SameTextAscii(Name, "Retry-After")) {
        FRetryAfter = Value;
    }
}

void THttpAnswer::AddLengths(std::string_view Value)
{
    // A comma-separated list; empty elements are allowed and carry nothing.
    bool Any = false;
    // The loop stops once FLengthBad is set, even when an earlier field set it. FLength carries
    // over between Content-Length fields: "5" then "5, 5" stays 5, but "5" then "6" is bad.
    while (!FLengthBad) {
        const std::size_t Comma = Value.find(',');
        const std::string_view Item = Trimmed(Value.substr(0, Comma));
        if (!Item.empty()) {
            const std::int64_t Length = LengthOf(Item);
            if (Length < 0 || (FLength >= 0 && Length != FLength))
                FLengthBad = true;
            FLength = Length;
            Any = true;
        }
        if (Comma == std::string_view::npos)
            break;
        Value.remove_prefix(Comma + 1);
    }
    // A value of blanks and commas only, such as ", ,", announces nothing and spoils the length.
    if (!Any)
        FLengthBad = true;
}

std::int64_t THttpAnswer::Length() const
{
    // A Transfer-Encoding field overrides any Content-Length.
    return FCoded || FLengthBad ? -1 : FLength;
}

std::optional<THttpAnswer::TRange> THttpAnswer::ContentRange() const
{
    std::string_view Text = FContentRange;
    if (!Text.starts_with("bytes "))
        return std::nullopt;
    Text.remove_prefix(6);
    const std::size_t Dash = Text.find('-');
    const std::size_t Slash = Text.find('/');
    if (Dash == std::string_view::npos || Slash == std::string_view::npos || Slash < Dash)
        return std::nullopt;
    const std::int64_t First = LengthOf(Trimmed(Text.substr(0, Dash)));
    const std::int64_t Last = LengthOf(Trimmed(Text.substr(Dash + 1, Slash - Dash - 1)));
    const std::int64_t Total = LengthOf(Trimmed(Text.substr(Slash + 1)));
    if (First < 0 || Last < First || Total <= Last)
        return std::nullopt;
    return TRange{static_cast<std::uint64_t>(First), static_cast<std::uint64_t>(Last),
                  static_cast<std::uint64_t>(Total)};
}

std::string THttpAnswer::Validator() const
{
    // A weak ETag starts with "W/"; without a strong ETag, Last-Modified is returned, which is
    // empty when absent.
    if (!FETag.empty() && !FETag.starts_with("W/"))
        return FETag;
    return FLastModified;
}
