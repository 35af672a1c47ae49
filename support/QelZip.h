// A small read-only ZIP reader: takes a stream holding a whole archive (or
// opens a file by name), loads the member list from the central directory and
// inflates one member at a time, by index, into a byte string. Only deflate
// members come out; their length and CRC-32 are checked against the member's
// local header.
//
// Design names: tQelZipFile with Open, Close, Count, GetEntry, ExtractFile and
// ReadDirectory; TFileIndexEntry with Signature, VersionMadeBy, VersionNeeded,
// Flags, Method, ModTime, ModDate, Crc, CompressedSize, UncompressedSize,
// FileNameLength, ExtraFieldLength, CommentLength, DiskNumberStart,
// InternalAttributes, ExternalAttributes, LocalHeaderOffset, FileName,
// ExtraField and Comment; TFileItem with its fields (each named as in
// TFileIndexEntry, and Data); Crc32. The other names are the project's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QIODevice;

// One central directory file header: the 46 fixed bytes field by field in file
// order, then the three variable parts.
struct TFileIndexEntry {
    std::uint32_t Signature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Crc = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::uint16_t CommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t LocalHeaderOffset = 0;
    std::string FileName; // exactly as stored: no conversion, no check of its parts
    std::string ExtraField;
    std::string Comment;
};

// One local file header, held while its member is extracted.
struct TFileItem {
    std::uint32_t Signature = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Crc = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::string FileName;
    std::string ExtraField;
    std::string Data; // the compressed bytes
};

class tQelZipFile {
public:
    tQelZipFile() = default;
    virtual ~tQelZipFile();
    tQelZipFile(const tQelZipFile&) = delete;
    tQelZipFile& operator=(const tQelZipFile&) = delete;

    // Attaches an archive and reads its directory. With a null Stream the file
    // FileName (a Windows path, else a host path) is opened and owned by the
    // reader; a file that cannot be opened raises EFOpenError. A caller's
    // stream is only borrowed and its position does not matter. Mode is the
    // file-open mode (0: read access), used only when the reader opens the file.
    // False leaves the reader closed.
    bool Open(QIODevice* Stream, const std::string& FileName, std::uint16_t Mode);

    // Drops the stream (deleting it when owned); Count and the entries remain.
    void Close();

    std::int32_t Count() const { return FCount; }

    // A copy of the directory entry of member Index (0 to Count - 1); any
    // other index raises ERangeError.
    TFileIndexEntry GetEntry(int Index) const;

    // The uncompressed bytes of member Index. Raises Exception with
    // "ExtractFile: ZipFile Not Open", "ExtractFile: Index out of bounds",
    // "Decompression Bytes Read does not match header" or
    // "Decompressed CRC does not match.", and EZDecompressionError("Error")
    // for data inflate rejects; Content is then empty.
    void ExtractFile(int Index, std::string& Content);

    // The directory reading step of Open.
    bool ReadDirectory();

private:
    void ReleaseStream();

    QIODevice* FStream = nullptr;
    bool FOwnsStream = false;
    std::string FFileName;
    std::uint16_t FMode = 0;
    std::int32_t FCount = 0;
    std::vector<TFileIndexEntry> FEntries;
};

// The CRC-32 of ZIP and zlib; 0 for empty Data.
std::uint32_t Crc32(const std::string& Data);
