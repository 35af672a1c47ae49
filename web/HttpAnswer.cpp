#include "web/HttpAnswer.h"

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

char Lower(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool SameName(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        if (Lower(A[i]) != Lower(B[i]))
            return false;
    }
    return true;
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
    const std::size_t blank = Line.find(' ');
    if (blank == std::string_view::npos || Line.size() < blank + 4)
        return 0;
    const std::string_view code = Line.substr(blank + 1, 3);
    if (!IsDigit(code[0]) || !IsDigit(code[1]) || !IsDigit(code[2]) ||
        (Line.size() > blank + 4 && Line[blank + 4] != ' '))
        return 0;
    const int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return status >= 100 ? status : 0;
}

// A length of decimal digits only; -1 for anything else, or beyond 2^63 - 1.
std::int64_t LengthOf(std::string_view Text)
{
    if (Text.empty())
        return -1;
    std::int64_t value = 0;
    for (const char c : Text) {
        if (!IsDigit(c) || value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

void THttpAnswer::Line(std::string_view Text)
{
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r'))
        Text.remove_suffix(1);
    if (const int status = StatusOf(Text)) {
        StartHead(status);
        return;
    }
    if (!FInHead)
        return; // trailers, or lines before any status line
    if (Text.empty()) {
        // The blank line ends the head. An interim answer is followed by
        // another head, and so is a redirect: the transfer follows it.
        FInHead = false;
        const bool redirect = FStatus >= 300 && FStatus < 400 && FHasLocation;
        FFinal = FStatus >= 200 && !redirect;
        return;
    }
    if (IsBlank(Text.front())) {
        // An obsolete folded line continues the field before it: a length or
        // coding spread over lines is not trusted.
        if (FLastField != TField::Other)
            FLengthBad = true;
        return;
    }
    const std::size_t colon = Text.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        FLastField = TField::Other;
        return;
    }
    Field(Text.substr(0, colon), Trimmed(Text.substr(colon + 1)));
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
    if (SameName(Name, "Content-Length")) {
        FLastField = TField::Length;
        AddLengths(Value);
    } else if (SameName(Name, "Transfer-Encoding")) {
        FLastField = TField::Coding;
        FCoded = true;
    } else if (SameName(Name, "Location")) {
        FHasLocation = FHasLocation || !Value.empty();
    }
}

void THttpAnswer::AddLengths(std::string_view Value)
{
    // A comma-separated list; empty elements are allowed and carry nothing.
    bool any = false;
    while (!FLengthBad) {
        const std::size_t comma = Value.find(',');
        const std::string_view item = Trimmed(Value.substr(0, comma));
        if (!item.empty()) {
            const std::int64_t length = LengthOf(item);
            if (length < 0 || (FLength >= 0 && length != FLength))
                FLengthBad = true;
            FLength = length;
            any = true;
        }
        if (comma == std::string_view::npos)
            break;
        Value.remove_prefix(comma + 1);
    }
    if (!any)
        FLengthBad = true;
}

std::int64_t THttpAnswer::Length() const
{
    return FCoded || FLengthBad ? -1 : FLength;
}
