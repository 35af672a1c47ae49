// Build-time packer of the tips archive: mkzip <archive> <file>...
//
// Writes a ZIP archive of the given files, in the given order, under their
// plain file names. The bytes depend on the files' contents only, so every
// build makes the same archive: each member is raw-deflated at level 9, needs
// version 2.0, has no flags, extra field or comment, and carries one fixed DOS
// time and date; the archive has no comment.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::uint16_t VersionNeeded = 20;                 // 2.0: deflate
constexpr std::uint16_t VersionMadeBy = 20;                 // MS-DOS, 2.0
constexpr std::uint16_t DosTime = (12 << 11);               // 12:00:00
constexpr std::uint16_t DosDate = (30 << 9) | (3 << 5) | 1; // 2010-03-01
constexpr std::uint32_t DosArchiveAttribute = 0x20;

void Put16(std::string& Out, std::uint32_t Value)
{
    Out += static_cast<char>(Value & 0xFF);
    Out += static_cast<char>((Value >> 8) & 0xFF);
}

void Put32(std::string& Out, std::uint32_t Value)
{
    Put16(Out, Value & 0xFFFF);
    Put16(Out, Value >> 16);
}

std::string RawDeflate(const std::string& Data)
{
    z_stream Z{};
    if (deflateInit2(&Z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string Out(deflateBound(&Z, Data.size()), '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    Z.avail_in = static_cast<uInt>(Data.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    const int Result = deflate(&Z, Z_FINISH);
    Out.resize(Z.total_out);
    deflateEnd(&Z);
    if (Result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return Out;
}

std::string BaseName(const std::string& Path)
{
    const auto Slash = Path.find_last_of("/\\");
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

struct TMember {
    std::string Name;
    std::uint32_t Crc, CompressedSize, UncompressedSize, Offset;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: mkzip <archive> <file>...\n";
        return 2;
    }
    try {
        std::string Archive;
        std::vector<TMember> Members;
        for (int I = 2; I < argc; ++I) {
            std::ifstream In(argv[I], std::ios::binary);
            if (!In)
                throw std::runtime_error(std::string("cannot read ") + argv[I]);
            const std::string Data{std::istreambuf_iterator<char>(In), {}};
            const std::string Packed = RawDeflate(Data);
            TMember M{BaseName(argv[I]),
                      static_cast<std::uint32_t>(
                          crc32_z(0, reinterpret_cast<const Bytef*>(Data.data()), Data.size())),
                      static_cast<std::uint32_t>(Packed.size()),
                      static_cast<std::uint32_t>(Data.size()),
                      static_cast<std::uint32_t>(Archive.size())};
            Put32(Archive, 0x04034B50);
            Put16(Archive, VersionNeeded);
            Put16(Archive, 0); // flags
            Put16(Archive, Z_DEFLATED);
            Put16(Archive, DosTime);
            Put16(Archive, DosDate);
            Put32(Archive, M.Crc);
            Put32(Archive, M.CompressedSize);
            Put32(Archive, M.UncompressedSize);
            Put16(Archive, static_cast<std::uint32_t>(M.Name.size()));
            Put16(Archive, 0); // extra field
            Archive += M.Name;
            Archive += Packed;
            Members.push_back(M);
        }
        const auto DirectoryOffset = static_cast<std::uint32_t>(Archive.size());
        for (const TMember& M : Members) {
            Put32(Archive, 0x02014B50);
            Put16(Archive, VersionMadeBy);
            Put16(Archive, VersionNeeded);
            Put16(Archive, 0);
            Put16(Archive, Z_DEFLATED);
            Put16(Archive, DosTime);
            Put16(Archive, DosDate);
            Put32(Archive, M.Crc);
            Put32(Archive, M.CompressedSize);
            Put32(Archive, M.UncompressedSize);
            Put16(Archive, static_cast<std::uint32_t>(M.Name.size()));
            Put16(Archive, 0); // extra field
            Put16(Archive, 0); // comment
            Put16(Archive, 0); // disk number start
            Put16(Archive, 0); // internal attributes
            Put32(Archive, DosArchiveAttribute);
            Put32(Archive, M.Offset);
            Archive += M.Name;
        }
        const auto DirectorySize = static_cast<std::uint32_t>(Archive.size()) - DirectoryOffset;
        Put32(Archive, 0x06054B50);
        Put16(Archive, 0);
        Put16(Archive, 0);
        Put16(Archive, static_cast<std::uint32_t>(Members.size()));
        Put16(Archive, static_cast<std::uint32_t>(Members.size()));
        Put32(Archive, DirectorySize);
        Put32(Archive, DirectoryOffset);
        Put16(Archive, 0); // archive comment

        std::ofstream Out(argv[1], std::ios::binary | std::ios::trunc);
        Out.write(Archive.data(), static_cast<std::streamsize>(Archive.size()));
        Out.close();
        if (!Out)
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& E) {
        std::cerr << "mkzip: " << E.what() << "\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
