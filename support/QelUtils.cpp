// The text routines: cutting, searching, parsing and lower-casing byte strings.
#include "support/QelUtils.h"

#include "platform/Errors.h"
#include "platform/Platform.h"

#include <QLocale>

namespace {

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The locale's thousands separator as one ANSI byte; "," when the locale has
// none or it has no single windows-1252 byte.
char ThousandsSeparator()
{
    const QString separator = QLocale().groupSeparator();
    const std::string ansi = Utf8ToAnsi(separator.toStdString());
    if (ansi.size() != 1 || (ansi == "?" && separator != QStringLiteral("?")))
        return ',';
    return ansi[0];
}

} // namespace

std::string AnsiLowerCase(const std::string& Text)
{
    std::string lower = Text;
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

std::string SafeObjectName(const std::string& Text)
{
    std::string name = AnsiLowerCase(Text);
    for (char& c : name) {
        if (c == ' ')
            c = '-';
        else if (c == ':')
            c = '~';
        else if (c == '\\')
            c = '_';
    }
    return name;
}

int IfThenInt(bool Condition, int IfTrue, int IfFalse)
{
    return Condition ? IfTrue : IfFalse;
}

std::string UrlFileName(const std::string& Url)
{
    if (Url.empty())
        return "";
    // Positions below count from 1, as the rule is stated.
    std::size_t end = Url.size();
    const std::size_t query = Url.find('?');
    if (query != std::string::npos && query >= 1)
        end = query;
    if (end >= 1 && Url[end - 1] == '/')
        --end;
    std::size_t start = 0;
    if (end >= 1) {
        const std::size_t slash = Url.rfind('/', end - 1);
        if (slash != std::string::npos)
            start = slash + 1;
    }
    return end > start ? Url.substr(start, end - start) : std::string();
}

std::uint32_t HexToCard(const char* Digits, int Len)
{
    if (Len > 8)
        throw EAssertionFailed("HexToCard cannot use length greater than 8");
    if (Digits == nullptr)
        return 0;
    std::uint32_t result = 0;
    for (int i = 0; i < Len; ++i) {
        unsigned char c = static_cast<unsigned char>(Digits[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        int d = c - '0';
        if (d > 9)
            d -= 7;
        if (d < 0 || d > 15) // also the terminating NUL
            break;
        result = (result << 4) | static_cast<std::uint32_t>(d);
    }
    return result;
}

std::string TextAfterLast(const std::string& Text, char Ch)
{
    const std::size_t at = Text.rfind(Ch);
    return at == std::string::npos ? Text : Text.substr(at + 1);
}

std::int32_t ParseInteger(const char* Text)
{
    if (Text == nullptr)
        return 0;
    const char separator = ThousandsSeparator();
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = Text;
    while (*p != '\0' && !isDigit(*p) && *p != '-' && *p != separator)
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    std::int64_t value = 0;
    for (; isDigit(*p) || *p == separator; ++p) {
        if (*p == separator)
            continue;
        if (__builtin_mul_overflow(value, std::int64_t{10}, &value) ||
            __builtin_add_overflow(value, std::int64_t{*p - '0'}, &value))
            throw EIntOverflow();
    }
    const auto low31 = static_cast<std::int32_t>(value & 0x7FFFFFFF);
    return negative ? -low31 : low31;
}

std::int32_t ParseInteger(const std::string& Text)
{
    return ParseInteger(Text.c_str());
}

int FindSubText(const std::string& Sub, const std::string& Text, int& Position)
{
    Position = 0;
    if (!Sub.empty() && !Text.empty()) {
        const std::size_t at = Text.find(Sub);
        if (at != std::string::npos)
            Position = static_cast<int>(at) + 1;
    }
    return Position;
}

void SplitToken(std::string& Text, const std::string& Delimiter, std::string& Token)
{
    int position = 0;
    std::size_t p = static_cast<std::size_t>(FindSubText(Delimiter, Text, position));
    if (p == 0)
        p = Text.size() + 1;
    Token = Text.substr(0, p - 1);
    const std::size_t rest = p - 1 + Delimiter.size();
    Text = rest < Text.size() ? Text.substr(rest) : std::string();
}

std::string AddBackslash(const std::string& Path)
{
    if (Path.empty())
        return "";
    return StripTrailingBackslashes(Path) + '\\';
}

std::string StripTrailingBackslashes(const std::string& Path)
{
    const std::size_t last = Path.find_last_not_of('\\');
    return last == std::string::npos ? std::string() : Path.substr(0, last + 1);
}
