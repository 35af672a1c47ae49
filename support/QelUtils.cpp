// The text routines: cutting, searching, parsing and lower-casing byte strings.
#include "support/QelUtils.h"

#include "platform/Errors.h"
#include "platform/Platform.h"
#include "support/AsciiText.h"

// Only 'A' to 'Z' change; bytes above 0x7F pass through as they are.
std::string AnsiLowerCase(const std::string& Text)
{
    return AsciiLower(Text);
}

std::string SafeObjectName(const std::string& Text)
{
    // Lowering comes before the replacements, so "C:\My Docs" becomes "c:\my docs" and then
    // "c~_my-docs".
    std::string Name = AnsiLowerCase(Text);
    for (char& C : Name) {
        if (C == ' ')
            C = '-';
        else if (C == ':')
            C = '~';
        else if (C == '\\')
            C = '_';
    }
    return Name;
}

std::string UrlFileName(const std::string& Url)
{
    if (Url.empty())
        return "";
    // Positions below count from 1, as the rule is stated.
    std::size_t End = Url.size();
    const std::size_t Query = Url.find('?');
    // A '?' at index 0 is not taken as a query, so "?x" answers "?x".
    if (Query != std::string::npos && Query >= 1)
        End = Query;
    if (End >= 1 && Url[End - 1] == '/')
        --End;
    std::size_t Start = 0;
    if (End >= 1) {
        const std::size_t Slash = Url.rfind('/', End - 1);
        if (Slash != std::string::npos)
            Start = Slash + 1;
    }
    // End equal to Start, as for "a//", gives an empty text instead of a zero-length substr.
    return End > Start ? Url.substr(Start, End - Start) : std::string();
}

std::uint32_t HexToCard(const char* Digits, int Len)
{
    // The length check runs before the null check, so a null pointer with Len 9 still raises.
    if (Len > 8)
        throw EAssertionFailed("HexToCard cannot use length greater than 8");
    if (Digits == nullptr)
        return 0;
    std::uint32_t Result = 0;
    for (int I = 0; I < Len; ++I) {
        unsigned char C = static_cast<unsigned char>(Digits[I]);
        if (C >= 'a' && C <= 'z')
            C = static_cast<unsigned char>(C - 'a' + 'A');
        // Letters land 7 past the digits, so 'F' gives 70 - 48 - 7 = 15; "1F" with Len 2 reads
        // 0x1F = 31.
        int D = C - '0';
        if (D > 9)
            D -= 7;
        // "1G" stops at 'G' (value 16) and answers 1.
        if (D < 0 || D > 15) // also the terminating NUL
            break;
        // At most 8 digits of 4 bits each fill 32 bits exactly.
        Result = (Result << 4) | static_cast<std::uint32_t>(D);
    }
    return Result;
}

std::string TextAfterLast(const std::string& Text, char Ch)
{
    const std::size_t At = Text.rfind(Ch);
    return At == std::string::npos ? Text : Text.substr(At + 1);
}

int FindSubText(const std::string& Sub, const std::string& Text, int& Position)
{
    // Reset first, so Position is 0 on every miss, including an empty Sub or Text.
    Position = 0;
    if (!Sub.empty() && !Text.empty()) {
        const std::size_t At = Text.find(Sub);
        if (At != std::string::npos)
            Position = static_cast<int>(At) + 1;
    }
    return Position;
}

void SplitToken(std::string& Text, const std::string& Delimiter, std::string& Token)
{
    int Position = 0;
    std::size_t P = static_cast<std::size_t>(FindSubText(Delimiter, Text, Position));
    // With no delimiter, P points past the end, so the whole Text becomes Token and Text is
    // emptied.
    if (P == 0)
        P = Text.size() + 1;
    Token = Text.substr(0, P - 1);
    // For Text "a,b,c" and ",", P is 2, Token "a", Rest 2, and Text becomes "b,c"; a delimiter at
    // the very end leaves Text empty.
    const std::size_t Rest = P - 1 + Delimiter.size();
    Text = Rest < Text.size() ? Text.substr(Rest) : std::string();
}

std::string AddBackslash(const std::string& Path)
{
    if (Path.empty())
        return "";
    // "dir\\\\" becomes "dir\"; a path made only of backslashes becomes a single "\".
    return StripTrailingBackslashes(Path) + '\\';
}

std::string StripTrailingBackslashes(const std::string& Path)
{
    // Every trailing backslash is removed, so "\\\\" becomes empty.
    const std::size_t Last = Path.find_last_not_of('\\');
    return Last == std::string::npos ? std::string() : Path.substr(0, Last + 1);
}
