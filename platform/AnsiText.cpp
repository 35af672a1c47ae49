// windows-1252 <-> UTF-8.
#include "platform/AnsiText.h"

namespace {

// 0x80..0x9F; the five bytes windows-1252 leaves undefined stand for the C1
// controls of the same value, so every byte survives a round trip.
constexpr char32_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes C as one, two or three UTF-8 bytes; callers here pass only a byte value or an entry of
// High. Example: 0xE9 is below 0x800, so it gives 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
void AppendUtf8(std::string& Out, char32_t C)
{
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// Decodes one well-formed UTF-8 sequence at `pos`; on a malformed one answers
// nothing and consumes one byte.
bool DecodeUtf8(const std::string& Text, std::size_t& Pos, char32_t& C)
{
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(Pos);
    std::size_t Length;
    char32_t Min;
    if (Lead < 0x80) {
        C = Lead;
        ++Pos;
        return true;
    } else if (Lead >= 0xC2 && Lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out because every two-byte form they start decodes below
        // 0x80.
        Length = 2, Min = 0x80, C = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3, Min = 0x800, C = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4, Min = 0x10000, C = Lead & 0x07;
    } else {
        ++Pos;
        return false;
    }
    // A sequence cut off by the end of the text counts as malformed, and this check keeps the loop
    // below inside the string.
    if (Pos + Length > Text.size()) {
        ++Pos;
        return false;
    }
    for (std::size_t I = 1; I < Length; ++I) {
        if ((Byte(Pos + I) & 0xC0) != 0x80) {
            ++Pos;
            return false;
        }
        C = (C << 6) | (Byte(Pos + I) & 0x3F);
    }
    // Min rejects overlong forms (E0 80 80 decodes to 0, below 0x800); surrogate values and
    // anything past 0x10FFFF are refused too.
    if (C < Min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) {
        ++Pos;
        return false;
    }
    Pos += Length;
    return true;
}

char AnsiOf(char32_t C)
{
    // Bytes 0x00..0x7F and 0xA0..0xFF are the same code points in both encodings; only the table's
    // range needs a search.
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF))
        return static_cast<char>(C);
    for (int I = 0; I < 32; ++I)
        if (High[I] == C)
            return static_cast<char>(0x80 + I);
    return '?';
}

} // namespace

std::string AnsiToUtf8(const std::string& Ansi)
{
    std::string Out;
    Out.reserve(Ansi.size());
    for (const char Ch : Ansi) {
        const auto B = static_cast<unsigned char>(Ch);
        AppendUtf8(Out, B >= 0x80 && B < 0xA0 ? High[B - 0x80] : B);
    }
    return Out;
}

std::string Utf8ToAnsi(const std::string& Utf8)
{
    std::string Out;
    Out.reserve(Utf8.size());
    for (std::size_t Pos = 0; Pos < Utf8.size();) {
        char32_t C = 0;
        // A malformed sequence yields one '?' and the walk resumes at the next byte.
        Out += DecodeUtf8(Utf8, Pos, C) ? AnsiOf(C) : '?';
    }
    return Out;
}
