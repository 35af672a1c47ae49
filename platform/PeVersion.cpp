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
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t len) = 0;
    virtual std::uint64_t Size() const = 0;

protected:
    bool InRange(std::uint64_t offset, std::size_t len) const
    {
        return offset <= Size() && len <= Size() - offset;
    }
};

class TMemorySource final : public TByteSource {
public:
    TMemorySource(const void* data, std::size_t size)
        : Data(static_cast<const unsigned char*>(data)), Length(size)
    {
    }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override
    {
        if (!InRange(offset, len))
            return false;
        if (len > 0)
            std::memcpy(buffer, Data + offset, len);
        return true;
    }
    std::uint64_t Size() const override { return Length; }

private:
    const unsigned char* Data;
    std::size_t Length;
};

class TFileSource final : public TByteSource {
public:
    explicit TFileSource(const std::string& hostPath) : Stream(hostPath, std::ios::binary)
    {
        if (Stream.seekg(0, std::ios::end)) {
            const auto end = Stream.tellg();
            Length = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }
    bool IsOpen() const { return Stream.is_open() && Stream.good(); }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override
    {
        if (!InRange(offset, len))
            return false;
        Stream.clear();
        if (!Stream.seekg(static_cast<std::streamoff>(offset)))
            return false;
        Stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(len));
        return Stream.gcount() == static_cast<std::streamsize>(len);
    }
    std::uint64_t Size() const override { return Length; }

private:
    std::ifstream Stream;
    std::uint64_t Length = 0;
};

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The DOS header, "PE\0\0" and the COFF file header where e_lfanew points:
// false when any of them is missing or cut short.
bool ReadCoffHeader(TByteSource& source, std::array<unsigned char, 24>& coff,
                    std::uint64_t& peOffset)
{
    std::array<unsigned char, 64> dos{};
    if (!source.ReadAt(0, dos.data(), dos.size()) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    peOffset = Le32(&dos[0x3C]);
    return source.ReadAt(peOffset, coff.data(), coff.size()) &&
           std::memcmp(coff.data(), "PE\0\0", 4) == 0;
}

constexpr std::uint16_t OptionalMagicPe32 = 0x10B;
constexpr std::uint16_t OptionalMagicPe32Plus = 0x20B;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::uint32_t RT_VERSION = 16;
constexpr std::uint32_t HighBit = 0x80000000u;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::size_t FixedFileInfoSize = 13 * 4;

struct TSection {
    std::uint32_t VirtualAddress;
    std::uint32_t RawSize;
    std::uint32_t RawPointer;
};

// Follows one PE image from its DOS header to the fixed file info.
class TPeVersionReader {
public:
    explicit TPeVersionReader(TByteSource& source) : Source(source) {}

    std::optional<TFixedFileInfo> Read()
    {
        std::uint32_t resourceRva = 0;
        if (!ReadHeaders(resourceRva) || resourceRva == 0)
            return std::nullopt;
        std::uint32_t dataRva = 0, dataSize = 0;
        if (!FindVersionData(resourceRva, dataRva, dataSize))
            return std::nullopt;
        return ParseVersionInfo(dataRva, dataSize);
    }

private:
    TByteSource& Source;
    std::vector<TSection> Sections;

    bool ReadHeaders(std::uint32_t& resourceRva)
    {
        std::array<unsigned char, 24> coff{};
        std::uint64_t peOffset = 0;
        if (!ReadCoffHeader(Source, coff, peOffset))
            return false;
        const std::uint16_t sectionCount = Le16(&coff[6]);
        const std::uint16_t optionalSize = Le16(&coff[20]);
        const std::uint64_t optionalOffset = peOffset + coff.size();

        std::array<unsigned char, 2> magic{};
        if (optionalSize < magic.size() || !Source.ReadAt(optionalOffset, magic.data(), 2))
            return false;
        std::size_t directoriesAt = 0;
        switch (Le16(magic.data())) {
        case OptionalMagicPe32:
            directoriesAt = 96;
            break;
        case OptionalMagicPe32Plus:
            directoriesAt = 112;
            break;
        default:
            return false;
        }
        // NumberOfRvaAndSizes and the directories up to the resource one.
        const std::size_t needed = directoriesAt + (ResourceDirectoryIndex + 1) * 8;
        if (optionalSize < needed)
            return false;
        std::vector<unsigned char> optional(needed);
        if (!Source.ReadAt(optionalOffset, optional.data(), needed))
            return false;
        if (Le32(&optional[directoriesAt - 4]) <= ResourceDirectoryIndex)
            return false;
        resourceRva = Le32(&optional[directoriesAt + ResourceDirectoryIndex * 8]);

        return ReadSections(optionalOffset + optionalSize, sectionCount);
    }

    bool ReadSections(std::uint64_t tableOffset, std::uint16_t count)
    {
        // Bounded by the file before anything is allocated.
        const std::size_t tableSize = std::size_t{count} * SectionHeaderSize;
        if (tableOffset > Source.Size() || tableSize > Source.Size() - tableOffset)
            return false;
        std::vector<unsigned char> table(tableSize);
        if (!Source.ReadAt(tableOffset, table.data(), tableSize))
            return false;
        Sections.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* s = &table[i * SectionHeaderSize];
            Sections.push_back({Le32(s + 12), Le32(s + 16), Le32(s + 20)});
        }
        return true;
    }

    // The file offset of len bytes at an RVA; they must lie inside one
    // section's data and inside the file.
    std::optional<std::uint64_t> MapRva(std::uint64_t rva, std::size_t len) const
    {
        for (const TSection& s : Sections) {
            if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.RawSize)
                continue;
            const std::uint64_t inSection = rva - s.VirtualAddress;
            const std::uint64_t offset = std::uint64_t{s.RawPointer} + inSection;
            if (len > s.RawSize - inSection || offset > Source.Size() ||
                len > Source.Size() - offset)
                return std::nullopt;
            return offset;
        }
        return std::nullopt;
    }

    bool ReadRva(std::uint64_t rva, void* buffer, std::size_t len)
    {
        const auto offset = MapRva(rva, len);
        return offset && Source.ReadAt(*offset, buffer, len);
    }

    // The entries (name, target) of one IMAGE_RESOURCE_DIRECTORY, read at once.
    bool ReadDirectory(std::uint64_t rva, std::vector<std::uint32_t>& entries)
    {
        std::array<unsigned char, 16> dir{};
        if (!ReadRva(rva, dir.data(), dir.size()))
            return false;
        const std::size_t count = std::size_t{Le16(&dir[12])} + Le16(&dir[14]);
        const auto offset = MapRva(rva + dir.size(), count * 8);
        if (!offset)
            return false;
        std::vector<unsigned char> raw(count * 8);
        if (!Source.ReadAt(*offset, raw.data(), raw.size()))
            return false;
        entries.resize(count * 2);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = Le32(&raw[i * 4]);
        return true;
    }

    // Type RT_VERSION, then the first name, then the first language. The depth
    // is fixed, so a directory that points back at an ancestor cannot loop.
    bool FindVersionData(std::uint32_t resourceRva, std::uint32_t& dataRva, std::uint32_t& dataSize)
    {
        std::vector<std::uint32_t> entries;
        if (!ReadDirectory(resourceRva, entries))
            return false;
        std::uint32_t target = 0;
        bool found = false;
        for (std::size_t i = 0; i < entries.size() && !found; i += 2) {
            found = (entries[i] & HighBit) == 0 && entries[i] == RT_VERSION;
            target = entries[i + 1];
        }
        for (int level = 0; level < 2; ++level) {
            if (!found || (target & HighBit) == 0)
                return false;
            if (!ReadDirectory(std::uint64_t{resourceRva} + (target & ~HighBit), entries))
                return false;
            found = !entries.empty();
            if (found)
                target = entries[1];
        }
        if (!found || (target & HighBit) != 0)
            return false;
        std::array<unsigned char, 16> dataEntry{};
        if (!ReadRva(std::uint64_t{resourceRva} + target, dataEntry.data(), dataEntry.size()))
            return false;
        dataRva = Le32(&dataEntry[0]);
        dataSize = Le32(&dataEntry[4]);
        return true;
    }

    // VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO"
    // in UTF-16, padding to 32 bits, then VS_FIXEDFILEINFO as its value.
    std::optional<TFixedFileInfo> ParseVersionInfo(std::uint32_t dataRva, std::uint32_t dataSize)
    {
        static constexpr char16_t Key[] = u"VS_VERSION_INFO";
        constexpr std::size_t keyBytes = sizeof(Key); // with the terminating NUL
        constexpr std::size_t valueAt = (6 + keyBytes + 3) & ~std::size_t{3};
        constexpr std::size_t needed = valueAt + FixedFileInfoSize;

        // The whole resource must be there, though only its start is read.
        if (dataSize < needed || !MapRva(dataRva, dataSize))
            return std::nullopt;
        std::array<unsigned char, needed> info{};
        if (!ReadRva(dataRva, info.data(), info.size()))
            return std::nullopt;
        const std::uint16_t length = Le16(&info[0]);
        if (length < needed || length > dataSize || Le16(&info[2]) < FixedFileInfoSize)
            return std::nullopt;
        for (std::size_t i = 0; i < keyBytes / 2; ++i) {
            if (Le16(&info[6 + 2 * i]) != Key[i])
                return std::nullopt;
        }
        std::array<std::uint32_t, 13> words{};
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = Le32(&info[valueAt + 4 * i]);
        if (words[0] != VS_FFI_SIGNATURE)
            return std::nullopt;
        return TFixedFileInfo{words[0],  words[1],  words[2], words[3], words[4],
                              words[5],  words[6],  words[7], words[8], words[9],
                              words[10], words[11], words[12]};
    }
};

std::optional<std::uint16_t> MachineOf(TByteSource& source)
{
    std::array<unsigned char, 24> coff{};
    std::uint64_t peOffset = 0;
    if (!ReadCoffHeader(source, coff, peOffset))
        return std::nullopt;
    return Le16(&coff[4]);
}

} // namespace

std::optional<TFixedFileInfo> ReadPeFixedFileInfo(const std::string& hostPath)
{
    TFileSource source(hostPath);
    if (!source.IsOpen())
        return std::nullopt;
    return TPeVersionReader(source).Read();
}

std::optional<TFixedFileInfo> ReadPeFixedFileInfo(const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    TMemorySource source(data, size);
    return TPeVersionReader(source).Read();
}

std::string FileVersionText(std::uint32_t versionMS, std::uint32_t versionLS)
{
    return std::to_string(versionMS >> 16) + "." + std::to_string(versionMS & 0xFFFF) + "." +
           std::to_string(versionLS >> 16) + "." + std::to_string(versionLS & 0xFFFF);
}

std::optional<std::uint16_t> ReadPeMachine(const std::string& hostPath)
{
    TFileSource source(hostPath);
    if (!source.IsOpen())
        return std::nullopt;
    return MachineOf(source);
}

std::optional<std::uint16_t> ReadPeMachine(const void* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    TMemorySource source(data, size);
    return MachineOf(source);
}
