/*
 * Reads the version resource's fixed file info and the COFF machine field of a PE image held in a
 * file, in memory or behind a caller's reader. All three sources share TByteSource, whose InRange
 * bounds every read by the source's size before any bytes are touched. TPeVersionReader walks in a
 * fixed order: DOS header and COFF header, optional header for the resource directory's RVA, the
 * section table for mapping RVAs to file offsets, three levels of the resource tree, the data
 * entry and finally VS_VERSIONINFO. Each step fails with an empty result rather than reading past
 * what the image holds.
 */
#include "platform/PeVersion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Random access to the bytes of a PE file, wherever they are held.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads exactly len bytes at offset; false when they are not all there.
    virtual bool ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Len) = 0;
    virtual std::uint64_t Size() const = 0;

protected:
    // Written so that no sum can overflow: with Size 100, Offset 90 and Len 20 the test is 20 <=
    // 10, which fails, where Offset + Len might wrap for huge offsets.
    bool InRange(std::uint64_t Offset, std::size_t Len) const
    {
        return Offset <= Size() && Len <= Size() - Offset;
    }
};

class TMemorySource final : public TByteSource {
public:
    TMemorySource(const void* Bytes, std::size_t Size)
        : FData(static_cast<const unsigned char*>(Bytes)), FLength(Size)
    {
    }
    bool ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Len) override
    {
        if (!InRange(Offset, Len))
            return false;
        // A zero-length read inside the range succeeds without touching Buffer.
        if (Len > 0)
            std::memcpy(Buffer, FData + Offset, Len);
        return true;
    }
    std::uint64_t Size() const override { return FLength; }

private:
    const unsigned char* FData;
    std::size_t FLength;
};

// Bytes from a reader the caller gives, within the size it names.
class TReaderSource final : public TByteSource {
public:
    TReaderSource(const TPeReadAt& ReadAt, std::uint64_t Size) : FReadAt(ReadAt), FLength(Size) {}
    bool ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Len) override
    {
        return InRange(Offset, Len) && FReadAt(Offset, Buffer, Len);
    }
    std::uint64_t Size() const override { return FLength; }

private:
    // Only a reference is kept, so the reader must outlive the source; ReadPeMachineAt keeps both
    // on one call.
    const TPeReadAt& FReadAt;
    std::uint64_t FLength;
};

class TFileSource final : public TByteSource {
public:
    explicit TFileSource(const std::string& HostPath) : FStream(HostPath, std::ios::binary)
    {
        // The size comes from seeking to the end; it stays 0 when the stream did not open or
        // cannot seek, so every later read fails InRange.
        if (FStream.seekg(0, std::ios::end)) {
            const auto End = FStream.tellg();
            FLength = End < 0 ? 0 : static_cast<std::uint64_t>(End);
        }
    }
    bool IsOpen() const { return FStream.is_open() && FStream.good(); }
    bool ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Len) override
    {
        if (!InRange(Offset, Len))
            return false;
        // A short earlier read leaves eof or fail set, which would make the seek fail; clearing
        // first lets each read stand on its own.
        FStream.clear();
        if (!FStream.seekg(static_cast<std::streamoff>(Offset)))
            return false;
        FStream.read(static_cast<char*>(Buffer), static_cast<std::streamsize>(Len));
        return FStream.gcount() == static_cast<std::streamsize>(Len);
    }
    std::uint64_t Size() const override { return FLength; }

private:
    std::ifstream FStream;
    std::uint64_t FLength = 0;
};

std::uint16_t Le16(const unsigned char* P)
{
    // Little-endian reads, as PE fields are stored; P must point at 2 or 4 readable bytes.
    return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

std::uint32_t Le32(const unsigned char* P)
{
    return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
           (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

// The DOS header, "PE\0\0" and the COFF file header where e_lfanew points:
// false when any of them is missing or cut short.
bool ReadCoffHeader(TByteSource& Source, std::array<unsigned char, 24>& Coff,
                    std::uint64_t& PeOffset)
{
    std::array<unsigned char, 64> Dos{};
    if (!Source.ReadAt(0, Dos.data(), Dos.size()) || Dos[0] != 'M' || Dos[1] != 'Z')
        return false;
    // e_lfanew, the offset of the "PE\0\0" signature, is the 32-bit field at 0x3C; the 24 bytes
    // read there are the signature and the 20-byte COFF file header.
    PeOffset = Le32(&Dos[0x3C]);
    return Source.ReadAt(PeOffset, Coff.data(), Coff.size()) &&
           std::memcmp(Coff.data(), "PE\0\0", 4) == 0;
}

constexpr std::uint16_t OptionalMagicPe32 = 0x10B;
constexpr std::uint16_t OptionalMagicPe32Plus = 0x20B;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::uint32_t RT_VERSION = 16;
constexpr std::uint32_t HighBit = 0x80000000u;
constexpr std::size_t SectionHeaderSize = 40;
// VS_FIXEDFILEINFO holds 13 DWORDs.
constexpr std::size_t FixedFileInfoSize = 13 * 4;

struct TSection {
    std::uint32_t VirtualAddress;
    std::uint32_t RawSize;
    std::uint32_t RawPointer;
};

// Follows one PE image from its DOS header to the fixed file info.
class TPeVersionReader {
public:
    explicit TPeVersionReader(TByteSource& From) : FSource(From) {}

    std::optional<TFixedFileInfo> Read()
    {
        std::uint32_t ResourceRva = 0;
        if (!ReadHeaders(ResourceRva) || ResourceRva == 0)
            return std::nullopt;
        std::uint32_t DataRva = 0, DataSize = 0;
        if (!FindVersionData(ResourceRva, DataRva, DataSize))
            return std::nullopt;
        return ParseVersionInfo(DataRva, DataSize);
    }

private:
    TByteSource& FSource;
    std::vector<TSection> FSections;

    bool ReadHeaders(std::uint32_t& ResourceRva)
    {
        std::array<unsigned char, 24> Coff{};
        std::uint64_t PeOffset = 0;
        if (!ReadCoffHeader(FSource, Coff, PeOffset))
            return false;
        // NumberOfSections sits at 6 and SizeOfOptionalHeader at 20 of the 24 bytes; the optional
        // header starts right after them.
        const std::uint16_t SectionCount = Le16(&Coff[6]);
        const std::uint16_t OptionalSize = Le16(&Coff[20]);
        const std::uint64_t OptionalOffset = PeOffset + Coff.size();

        std::array<unsigned char, 2> Magic{};
        if (OptionalSize < Magic.size() || !FSource.ReadAt(OptionalOffset, Magic.data(), 2))
            return false;
        std::size_t DirectoriesAt = 0;
        switch (Le16(Magic.data())) {
        case OptionalMagicPe32:
            // The data directories start at 96 in a PE32 optional header and at 112 in PE32+, with
            // NumberOfRvaAndSizes in the 4 bytes just before them.
            DirectoriesAt = 96;
            break;
        case OptionalMagicPe32Plus:
            DirectoriesAt = 112;
            break;
        default:
            return false;
        }
        // NumberOfRvaAndSizes and the directories up to the resource one.
        const std::size_t Needed = DirectoriesAt + (ResourceDirectoryIndex + 1) * 8;
        // E.g. for PE32 Needed is 96 + 3 * 8 = 120 bytes, through the resource directory's 8-byte
        // entry.
        if (OptionalSize < Needed)
            return false;
        std::vector<unsigned char> Optional(Needed);
        if (!FSource.ReadAt(OptionalOffset, Optional.data(), Needed))
            return false;
        // A count of 2 or less means the image declares no resource directory entry.
        if (Le32(&Optional[DirectoriesAt - 4]) <= ResourceDirectoryIndex)
            return false;
        // A zero RVA here means no resources, which Read treats as failure.
        ResourceRva = Le32(&Optional[DirectoriesAt + ResourceDirectoryIndex * 8]);

        // The section table follows the optional header at its declared size, not at Needed.
        return ReadSections(OptionalOffset + OptionalSize, SectionCount);
    }

    bool ReadSections(std::uint64_t TableOffset, std::uint16_t Count)
    {
        // Bounded by the file before anything is allocated.
        const std::size_t TableSize = std::size_t{Count} * SectionHeaderSize;
        if (TableOffset > FSource.Size() || TableSize > FSource.Size() - TableOffset)
            return false;
        std::vector<unsigned char> Table(TableSize);
        if (!FSource.ReadAt(TableOffset, Table.data(), TableSize))
            return false;
        FSections.reserve(Count);
        for (std::size_t I = 0; I < Count; ++I) {
            const unsigned char* S = &Table[I * SectionHeaderSize];
            // VirtualAddress at 12, SizeOfRawData at 16 and PointerToRawData at 20 of each 40-byte
            // header.
            FSections.push_back({Le32(S + 12), Le32(S + 16), Le32(S + 20)});
        }
        return true;
    }

    // The file offset of len bytes at an RVA; they must lie inside one
    // section's data and inside the file.
    std::optional<std::uint64_t> MapRva(std::uint64_t Rva, std::size_t Len) const
    {
        for (const TSection& S : FSections) {
            // Only a section's raw data counts, not its virtual size; e.g. VirtualAddress 0x1000,
            // RawSize 0x200 and RawPointer 0x400 map RVA 0x1010 with Len 16 to offset 0x410.
            if (Rva < S.VirtualAddress || Rva - S.VirtualAddress >= S.RawSize)
                continue;
            const std::uint64_t InSection = Rva - S.VirtualAddress;
            const std::uint64_t Offset = std::uint64_t{S.RawPointer} + InSection;
            // The first section holding the start decides; bytes running past its raw data or the
            // source's end give nothing, without trying other sections.
            if (Len > S.RawSize - InSection || Offset > FSource.Size() ||
                Len > FSource.Size() - Offset)
                return std::nullopt;
            return Offset;
        }
        return std::nullopt;
    }

    bool ReadRva(std::uint64_t Rva, void* Buffer, std::size_t Len)
    {
        const auto Offset = MapRva(Rva, Len);
        return Offset && FSource.ReadAt(*Offset, Buffer, Len);
    }

    // The entries (name, target) of one IMAGE_RESOURCE_DIRECTORY, read at once.
    bool ReadDirectory(std::uint64_t Rva, std::vector<std::uint32_t>& Entries)
    {
        std::array<unsigned char, 16> Dir{};
        if (!ReadRva(Rva, Dir.data(), Dir.size()))
            return false;
        // Named and id entries both follow the 16-byte header, 8 bytes each; Entries holds them as
        // name, target pairs.
        const std::size_t Count = std::size_t{Le16(&Dir[12])} + Le16(&Dir[14]);
        const auto Offset = MapRva(Rva + Dir.size(), Count * 8);
        if (!Offset)
            return false;
        std::vector<unsigned char> Raw(Count * 8);
        if (!FSource.ReadAt(*Offset, Raw.data(), Raw.size()))
            return false;
        Entries.resize(Count * 2);
        for (std::size_t I = 0; I < Entries.size(); ++I)
            Entries[I] = Le32(&Raw[I * 4]);
        return true;
    }

    // Type RT_VERSION, then the first name, then the first language. The depth
    // is fixed, so a directory that points back at an ancestor cannot loop.
    bool FindVersionData(std::uint32_t ResourceRva, std::uint32_t& DataRva, std::uint32_t& DataSize)
    {
        std::vector<std::uint32_t> Entries;
        if (!ReadDirectory(ResourceRva, Entries))
            return false;
        std::uint32_t Target = 0;
        bool Found = false;
        for (std::size_t I = 0; I < Entries.size() && !Found; I += 2) {
            // A name with the high bit set is a string, so only the integer id 16 matches; the
            // loop stops right after the match, leaving its target in Target.
            Found = (Entries[I] & HighBit) == 0 && Entries[I] == RT_VERSION;
            Target = Entries[I + 1];
        }
        // Both lower levels, name and language, need a subdirectory target (high bit set) and take
        // their first entry; offsets are relative to the resource directory's start.
        for (int Level = 0; Level < 2; ++Level) {
            if (!Found || (Target & HighBit) == 0)
                return false;
            if (!ReadDirectory(std::uint64_t{ResourceRva} + (Target & ~HighBit), Entries))
                return false;
            Found = !Entries.empty();
            if (Found)
                Target = Entries[1];
        }
        // The last target must be a data entry, whose first two fields are the data's RVA and its
        // size.
        if (!Found || (Target & HighBit) != 0)
            return false;
        std::array<unsigned char, 16> DataEntry{};
        if (!ReadRva(std::uint64_t{ResourceRva} + Target, DataEntry.data(), DataEntry.size()))
            return false;
        DataRva = Le32(&DataEntry[0]);
        DataSize = Le32(&DataEntry[4]);
        return true;
    }

    // VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO"
    // in UTF-16, padding to 32 bits, then VS_FIXEDFILEINFO as its value.
    std::optional<TFixedFileInfo> ParseVersionInfo(std::uint32_t DataRva, std::uint32_t DataSize)
    {
        static constexpr char16_t Key[] = u"VS_VERSION_INFO";
        constexpr std::size_t KeyBytes = sizeof(Key); // with the terminating NUL
        // The 6 bytes of the three words plus 32 bytes of key (16 UTF-16 units with NUL) make 38,
        // rounded up to 40; Needed is then 40 + 52 = 92.
        constexpr std::size_t ValueAt = (6 + KeyBytes + 3) & ~std::size_t{3};
        constexpr std::size_t Needed = ValueAt + FixedFileInfoSize;

        // The whole resource must be there, though only its start is read.
        if (DataSize < Needed || !MapRva(DataRva, DataSize))
            return std::nullopt;
        std::array<unsigned char, Needed> Info{};
        if (!ReadRva(DataRva, Info.data(), Info.size()))
            return std::nullopt;
        const std::uint16_t Length = Le16(&Info[0]);
        // wLength must cover the fixed info and fit the resource, and wValueLength must be at
        // least the 52 bytes of VS_FIXEDFILEINFO.
        if (Length < Needed || Length > DataSize || Le16(&Info[2]) < FixedFileInfoSize)
            return std::nullopt;
        // The key is compared including its NUL.
        for (std::size_t I = 0; I < KeyBytes / 2; ++I) {
            if (Le16(&Info[6 + 2 * I]) != Key[I])
                return std::nullopt;
        }
        std::array<std::uint32_t, 13> Words{};
        for (std::size_t I = 0; I < Words.size(); ++I)
            Words[I] = Le32(&Info[ValueAt + 4 * I]);
        if (Words[0] != VS_FFI_SIGNATURE)
            return std::nullopt;
        // The 13 words go into TFixedFileInfo in the order they are stored.
        return TFixedFileInfo{Words[0],  Words[1],  Words[2], Words[3], Words[4],
                              Words[5],  Words[6],  Words[7], Words[8], Words[9],
                              Words[10], Words[11], Words[12]};
    }
};

std::optional<std::uint16_t> MachineOf(TByteSource& Source)
{
    std::array<unsigned char, 24> Coff{};
    std::uint64_t PeOffset = 0;
    if (!ReadCoffHeader(Source, Coff, PeOffset))
        return std::nullopt;
    // Machine is the first field of the COFF header, right after the 4 signature bytes.
    return Le16(&Coff[4]);
}

} // namespace

std::optional<TFixedFileInfo> ReadPeFixedFileInfo(const std::string& HostPath)
{
    TFileSource Source(HostPath);
    if (!Source.IsOpen())
        return std::nullopt;
    // A file that does not open gives nothing; a file that opens but is no PE image also gives
    // nothing, from the reader.
    return TPeVersionReader(Source).Read();
}

std::optional<TFixedFileInfo> ReadPeFixedFileInfo(const void* Data, std::size_t Size)
{
    if (Data == nullptr)
        return std::nullopt;
    TMemorySource Source(Data, Size);
    return TPeVersionReader(Source).Read();
}

std::string FileVersionText(std::uint32_t VersionMs, std::uint32_t VersionLs)
{
    return std::to_string(VersionMs >> 16) + "." + std::to_string(VersionMs & 0xFFFF) + "." +
           std::to_string(VersionLs >> 16) + "." + std::to_string(VersionLs & 0xFFFF);
}

std::optional<std::uint16_t> ReadPeMachine(const std::string& HostPath)
{
    TFileSource Source(HostPath);
    if (!Source.IsOpen())
        return std::nullopt;
    return MachineOf(Source);
}

std::optional<std::uint16_t> ReadPeMachine(const void* Data, std::size_t Size)
{
    if (Data == nullptr)
        return std::nullopt;
    TMemorySource Source(Data, Size);
    return MachineOf(Source);
}

std::optional<std::uint16_t> ReadPeMachineAt(const TPeReadAt& ReadAt, std::uint64_t Size)
{
    // An empty reader gives nothing; otherwise every read it gets is already bounded by Size.
    if (!ReadAt)
        return std::nullopt;
    TReaderSource Source(ReadAt, Size);
    return MachineOf(Source);
}
