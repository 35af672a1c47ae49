/*
 * Parses a complete HTTP/1.x head in one pass, once FindHeadEnd has found where its blank line
 * ends in the received bytes. ParseHttpHead reads the status line, then each field line, keeping
 * the status, Content-Length, whether Transfer-Encoding appeared, and Location. Valid is set only
 * when every line up to the end is well formed. IsRedirectStatus tells the caller whether Location
 * is to be fetched.
 */
#include "web/HttpHead.h"

#include <limits>

namespace {

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

char Lower(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// Letters compare in either case and other bytes exactly; the lengths must match.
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

// The characters a field name may hold (an HTTP token).
bool IsTokenChar(char C)
{
    if (IsDigit(C) || (Lower(C) >= 'a' && Lower(C) <= 'z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(C) != std::string_view::npos;
}

std::string_view Trimmed(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    return Text;
}

// A length of decimal digits only; -1 for anything else.
std::int64_t ParseLength(std::string_view Text)
{
    if (Text.empty())
        return -1;
    std::int64_t value = 0;
    for (const char c : Text) {
        // A digit is refused once value exceeds (max - 9) / 10, so the next step cannot overflow.
        if (!IsDigit(c) || value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HTTP/1.x NNN[ reason]": the status, or 0 when the line is no such thing.
int ParseStatusLine(std::string_view Line)
{
    // Only a one-digit minor version with one blank on each side of the code passes: "HTTP/1.1 404
    // Not Found" gives 404, while "HTTP/2 200" gives 0.
    if (Line.size() < 12 || !Line.starts_with("HTTP/1.") || !IsDigit(Line[7]) || Line[8] != ' ')
        return 0;
    if (!IsDigit(Line[9]) || !IsDigit(Line[10]) || !IsDigit(Line[11]) ||
        (Line.size() > 12 && Line[12] != ' '))
        return 0;
    const int status = (Line[9] - '0') * 100 + (Line[10] - '0') * 10 + (Line[11] - '0');
    return status >= 100 ? status : 0;
}

} // namespace

std::size_t FindHeadEnd(std::string_view Data)
{
    // Each LF is tested as the start of a blank line, LF LF or LF CR LF: in "HTTP/1.1 200
    // OK\r\n\r\n" the first LF is at 16, so the head ends at 19.
    for (std::size_t at = Data.find('\n'); at != std::string_view::npos;
         at = Data.find('\n', at + 1)) {
        if (at + 1 < Data.size() && Data[at + 1] == '\n')
            return at + 2;
        if (at + 2 < Data.size() && Data[at + 1] == '\r' && Data[at + 2] == '\n')
            return at + 3;
    }
    return std::string_view::npos;
}

THttpHead ParseHttpHead(std::string_view Head)
{
    THttpHead head;
    // Lines end in LF, most with CR before it.
    auto nextLine = [&Head]() {
        // A last line without an LF is taken whole and empties Head.
        const std::size_t end = Head.find('\n');
        std::string_view line = Head.substr(0, end);
        Head.remove_prefix(end == std::string_view::npos ? Head.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };

    head.Status = ParseStatusLine(nextLine());
    if (head.Status == 0)
        return head;

    bool lengthSeen = false;
    bool lengthUsable = true;
    std::string_view lastName;
    while (!Head.empty()) {
        const std::string_view line = nextLine();
        // Either a blank line or the end of Head ends the fields, and both give a valid head.
        if (line.empty())
            break;
        if (line.front() == ' ' || line.front() == '\t') {
            // A folded line continues the previous field; only Location's
            // value is kept whole, the others matter as single tokens.
            if (lastName.empty())
                return head;
            if (SameName(lastName, "Content-Length"))
                lengthUsable = false;
            else if (SameName(lastName, "Location"))
                head.Location += " " + std::string(Trimmed(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        // A missing colon, an empty name or a non-token character stops parsing with Valid false
        // and Status kept.
        if (colon == std::string_view::npos || colon == 0)
            return head;
        const std::string_view name = line.substr(0, colon);
        for (const char c : name) {
            if (!IsTokenChar(c))
                return head;
        }
        const std::string_view value = Trimmed(line.substr(colon + 1));
        lastName = name;
        if (SameName(name, "Content-Length")) {
            const std::int64_t length = ParseLength(value);
            // Each field holds one length, so a list such as "5, 5" is not digits and spoils it.
            // Repeated fields must agree: 10 then 10 is kept, but 10 then 12 gives -1.
            if (length < 0 || (lengthSeen && length != head.ContentLength))
                lengthUsable = false;
            head.ContentLength = length;
            lengthSeen = true;
        } else if (SameName(name, "Transfer-Encoding")) {
            head.TransferCoded = true;
        } else if (SameName(name, "Location")) {
            // A repeated Location keeps the last one; folded parts are appended to it.
            head.Location = std::string(value);
        }
    }
    if (!lengthUsable)
        head.ContentLength = -1;
    head.Valid = true;
    return head;
}

// 300, 304 and 305 are not counted.
bool IsRedirectStatus(int Status)
{
    return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}
