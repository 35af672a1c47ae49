// Byte-string rules the installer applies wherever it reads names from outside
// (catalog lines, HTTP header names, file names): a line is trimmed of blanks
// and control characters at both ends, and names compare, and are
// lower-cased, touching only the ASCII letters.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <string>
#include <string_view>

inline bool IsBlankOrControl(char Ch)
{
    return static_cast<unsigned char>(Ch) <= 0x20;
}

inline std::string_view TrimmedLine(std::string_view Text)
{
    while (!Text.empty() && IsBlankOrControl(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlankOrControl(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

inline char AsciiLower(char Ch)
{
    return Ch >= 'A' && Ch <= 'Z' ? static_cast<char>(Ch - 'A' + 'a') : Ch;
}

inline std::string AsciiLower(std::string_view Text)
{
    std::string Lower(Text);
    for (char& Ch : Lower)
        Ch = AsciiLower(Ch);
    return Lower;
}

inline bool SameTextAscii(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        if (AsciiLower(A[I]) != AsciiLower(B[I]))
            return false;
    }
    return true;
}
