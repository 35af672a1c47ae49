// The ZIP reader: finds the end of central directory record in the last third
// of the stream, loads the central directory, and inflates one member at a
// time. Every count and length taken from the archive is bounded by the bytes
// the stream really holds, so a forged header costs no large allocation.
#include "support/QelZip.h"

#include "platform/Errors.h"
#include "platform/Platform.h"

#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <zlib.h>

// Why an archive was refused, for debugging (QT_LOGGING_RULES="cvsetup.zip.debug=true").
Q_LOGGING_CATEGORY(lcZip, "cvsetup.zip", QtWarningMsg)

namespace {

constexpr std::uint32_t CentralSignature = 0x02014B50;
constexpr std::uint32_t EndSignature = 0x06054B50;
constexpr qint64 EndRecordSize = 22;
constexpr qint64 CentralHeaderSize = 46;
constexpr qint64 LocalHeaderSize = 30;
constexpr std::uint16_t FlagDataDescriptor = 0x0008;
// The end record search reads the tail in windows of this size, back to front.
constexpr qint64 ScanWindow = 256 * 1024;
constexpr std::size_t ReaderBufferSize = 64 * 1024;
// Deflate cannot expand data by more than this factor (a 258-byte match in two
// bits); more output than that is never waited for.
constexpr std::uint64_t MaxInflateRatio = 1032;
// A member whose announced ratio stays below this gets its whole output
// buffer at once; beyond it the buffer grows as output arrives.
constexpr std::uint64_t OrdinaryRatio = 16;
constexpr std::size_t MinGrowth = 64 * 1024;

std::uint16_t Get16(const unsigned char* P)
{
    return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

std::uint32_t Get32(const unsigned char* P)
{
    return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
           (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

// Reads up to N bytes at Pos and answers how many were read. Never seeks at or
// past the end: a writable buffer would grow to meet such a seek.
qint64 ReadAt(QIODevice& Stream, qint64 Size, qint64 Pos, char* Dst, qint64 N)
{
    if (Pos < 0 || Pos >= Size || N <= 0)
        return 0;
    N = std::min(N, Size - Pos);
    if (!Stream.seek(Pos))
        return 0;
    qint64 Got = 0;
    while (Got < N) {
        const qint64 Step = Stream.read(Dst + Got, N - Got);
        if (Step <= 0)
            break;
        Got += Step;
    }
    return Got;
}

// Sequential reads of the central directory through a buffer. Bytes past the
// end of the stream read as zero; a record cut short then fails its
// signature test.
class TStreamReader {
public:
    TStreamReader(QIODevice& Stream, qint64 Size, qint64 Pos)
        : FStream(Stream), FSize(Size), FPos(Pos), FBuffer(ReaderBufferSize)
    {
    }

    // Copies N bytes to Dst and answers how many of them the stream held.
    std::size_t Read(char* Dst, std::size_t N)
    {
        std::size_t Done = 0;
        while (Done < N) {
            if (FNext == FFilled && !Fill())
                break;
            const std::size_t Step = std::min(N - Done, FFilled - FNext);
            std::memcpy(Dst + Done, FBuffer.data() + FNext, Step);
            FNext += Step;
            Done += Step;
        }
        std::memset(Dst + Done, 0, N - Done);
        return Done;
    }

    std::uint32_t Read32()
    {
        unsigned char Bytes[4];
        Read(reinterpret_cast<char*>(Bytes), sizeof Bytes);
        return Get32(Bytes);
    }

    // N bytes, or fewer when the stream ends first.
    std::string ReadString(std::size_t N)
    {
        std::string Text(N, '\0');
        Text.resize(Read(Text.data(), N));
        return Text;
    }

private:
    bool Fill()
    {
        const qint64 Got =
            ReadAt(FStream, FSize, FPos, FBuffer.data(), static_cast<qint64>(FBuffer.size()));
        if (Got <= 0)
            return false;
        FPos += Got;
        FNext = 0;
        FFilled = static_cast<std::size_t>(Got);
        return true;
    }

    QIODevice& FStream;
    qint64 FSize;
    qint64 FPos;
    std::vector<char> FBuffer;
    std::size_t FNext = 0;
    std::size_t FFilled = 0;
};

// The position of the end record: the highest P from Size - 4 down to two
// thirds of Size (never 0) whose four bytes are "PK", 5, 6; -1 when there is
// none. The tail is read once, window by window from the back, and scanned in
// memory.
qint64 FindEndRecord(QIODevice& Stream, qint64 Size)
{
    const qint64 TwoThirds = (Size / 3) * 2 + ((Size % 3) * 2) / 3;
    const qint64 Lowest = std::max<qint64>(TwoThirds, 1);
    if (Size - 4 < Lowest)
        return -1;
    std::vector<char> Window(static_cast<std::size_t>(std::min(ScanWindow, Size - Lowest)));
    qint64 End = Size;
    for (;;) {
        const qint64 Start = std::max(Lowest, End - static_cast<qint64>(Window.size()));
        const qint64 Length = End - Start;
        if (ReadAt(Stream, Size, Start, Window.data(), Length) != Length)
            return -1;
        // Candidates start at Start .. End - 4.
        std::size_t Span = static_cast<std::size_t>(Length - 3);
        while (Span > 0) {
            const std::size_t At = FindLastByte(std::string_view(Window.data(), Span), 'P');
            if (At == std::string_view::npos)
                break;
            if (Window[At + 1] == 'K' && Window[At + 2] == 5 && Window[At + 3] == 6)
                return Start + static_cast<qint64>(At);
            Span = At;
        }
        if (Start == Lowest)
            return -1;
        End = Start + 3; // the next window ends with this one's first three bytes
    }
}

[[noreturn]] void RaiseInflateError()
{
    throw EZDecompressionError("Error");
}

// Inflates Input (a zlib header followed by raw deflate data without the zlib
// trailer) into Out until Expected bytes came out or the input ran out. Out
// is given the whole expected length at once when that is plausible for the
// input; otherwise it grows as output arrives, and never beyond what the input
// could inflate to. Out ends with the bytes produced.
void InflateMember(std::string& Input, std::uint32_t Expected, std::string& Out)
{
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK)
        RaiseInflateError();
    struct TEndGuard {
        z_stream& S;
        ~TEndGuard() { inflateEnd(&S); }
    } Guard{Z};
    // The trailer is absent and never needed: skip the Adler-32 of the output.
    inflateValidate(&Z, 0);

    const std::uint64_t DataBytes = Input.size() - 2;
    const std::uint64_t Reachable = MaxInflateRatio * (DataBytes + 1);
    const auto Target = static_cast<std::size_t>(std::min<std::uint64_t>(Expected, Reachable));
    const auto First = static_cast<std::size_t>(
        std::min<std::uint64_t>(Target, OrdinaryRatio * DataBytes + MinGrowth));
    Out.resize(First);

    auto* Next = reinterpret_cast<Bytef*>(Input.data());
    std::size_t InLeft = Input.size();
    std::size_t Have = 0;
    for (;;) {
        if (Have == Out.size()) {
            if (Have >= Target)
                break;
            Out.resize(std::min(Target, std::max(Have * 2, Have + MinGrowth)));
        }
        if (Z.avail_in == 0 && InLeft > 0) {
            Z.next_in = Next;
            Z.avail_in = static_cast<uInt>(std::min<std::size_t>(InLeft, UINT_MAX));
            Next += Z.avail_in;
            InLeft -= Z.avail_in;
        }
        const auto Room = static_cast<uInt>(std::min<std::size_t>(Out.size() - Have, UINT_MAX));
        const uInt InBefore = Z.avail_in;
        Z.next_out = reinterpret_cast<Bytef*>(Out.data() + Have);
        Z.avail_out = Room;
        const int Result = inflate(&Z, Z_NO_FLUSH);
        Have += Room - Z.avail_out;
        if (Result == Z_STREAM_END)
            break;
        if (Result != Z_OK && Result != Z_BUF_ERROR)
            RaiseInflateError();
        if (Z.avail_out > 0 && Z.avail_in == 0 && InLeft == 0)
            break; // the input ran out first
        if (Z.avail_out == Room && Z.avail_in == InBefore)
            break; // no progress is possible
    }
    Out.resize(Have);
}

} // namespace

tQelZipFile::~tQelZipFile()
{
    ReleaseStream();
}

void tQelZipFile::ReleaseStream()
{
    if (FOwnsStream)
        delete FStream;
    FStream = nullptr;
    FOwnsStream = false;
}

bool tQelZipFile::Open(QIODevice* Stream, const std::string& FileName, std::uint16_t Mode)
{
    Close();
    FFileName = FileName;
    FMode = Mode;
    if (Stream != nullptr) {
        FStream = Stream;
        FOwnsStream = false;
    } else {
        // A Windows path goes through the prefix's drives; anything else
        // (a relative or a host path) is taken as it is.
        std::string Host = HostPath(FileName);
        if (Host.empty()) {
            Host = AnsiToUtf8(FileName);
            std::replace(Host.begin(), Host.end(), '\\', '/');
        }
        auto File = std::make_unique<QFile>(QString::fromStdString(Host));
        // The reader only reads; write access in Mode never creates or
        // truncates the file. The sharing flags have no meaning here.
        QIODevice::OpenMode Access = QIODevice::ReadOnly | QIODevice::Unbuffered;
        if ((Mode & 3) != 0)
            Access |= QIODevice::WriteOnly | QIODevice::ExistingOnly;
        errno = 0;
        if (!File->open(Access)) {
            const int Err = errno != 0 ? errno : ENOENT;
            throw EFOpenError(FileName, SysErrorMessage(WinErrorFromErrno(Err)));
        }
        FStream = File.release();
        FOwnsStream = true;
    }
    const bool Result = ReadDirectory();
    if (!Result)
        ReleaseStream();
    return Result;
}

void tQelZipFile::Close()
{
    ReleaseStream();
}

TFileIndexEntry tQelZipFile::GetEntry(int Index) const
{
    if (Index < 0 || Index >= FCount)
        throw ERangeError();
    return FEntries[static_cast<std::size_t>(Index)];
}

bool tQelZipFile::ReadDirectory()
{
    if (FStream == nullptr || !FStream->isOpen() || FStream->isSequential())
        return false;
    const qint64 Size = FStream->size();
    const qint64 EndPos = FindEndRecord(*FStream, Size);
    if (EndPos <= 0) {
        qCDebug(lcZip) << "no end record in the last third of" << FFileName.c_str();
        return false;
    }
    unsigned char Record[EndRecordSize];
    if (ReadAt(*FStream, Size, EndPos, reinterpret_cast<char*>(Record), EndRecordSize) !=
            EndRecordSize ||
        Get32(Record) != EndSignature) {
        qCDebug(lcZip) << "end record cut short at" << EndPos;
        return false;
    }
    const std::uint32_t DirOffset = Get32(Record + 16);
    if (DirOffset >= Size) {
        qCDebug(lcZip) << "central directory offset" << DirOffset << "beyond the stream";
        return false;
    }

    TStreamReader Reader(*FStream, Size, DirOffset);
    std::uint32_t Signature = Reader.Read32();
    if (Signature == CentralSignature) {
        // No more records than the announced count, nor than the bytes before
        // the end record could hold.
        const qint64 Room = EndPos > DirOffset ? (EndPos - DirOffset) / CentralHeaderSize : 0;
        FCount = static_cast<std::int32_t>(std::min<qint64>(Get16(Record + 8), Room));
        FEntries.assign(static_cast<std::size_t>(FCount), TFileIndexEntry{});
    } else if (Signature == EndSignature) {
        // An empty directory: nothing of an earlier archive may remain.
        FCount = 0;
        FEntries.clear();
    }

    std::int32_t Index = 0;
    while (Signature == CentralSignature) {
        if (Index >= FCount) {
            qCDebug(lcZip) << "more directory records than the end record announces";
            return false;
        }
        TFileIndexEntry& Entry = FEntries[static_cast<std::size_t>(Index)];
        unsigned char Fixed[CentralHeaderSize - 4];
        Reader.Read(reinterpret_cast<char*>(Fixed), sizeof Fixed);
        Entry.Signature = Signature;
        Entry.VersionMadeBy = Get16(Fixed + 0);
        Entry.VersionNeeded = Get16(Fixed + 2);
        Entry.Flags = Get16(Fixed + 4);
        Entry.Method = Get16(Fixed + 6);
        Entry.ModTime = Get16(Fixed + 8);
        Entry.ModDate = Get16(Fixed + 10);
        Entry.Crc = Get32(Fixed + 12);
        Entry.CompressedSize = Get32(Fixed + 16);
        Entry.UncompressedSize = Get32(Fixed + 20);
        Entry.FileNameLength = Get16(Fixed + 24);
        Entry.ExtraFieldLength = Get16(Fixed + 26);
        Entry.CommentLength = Get16(Fixed + 28);
        Entry.DiskNumberStart = Get16(Fixed + 30);
        Entry.InternalAttributes = Get16(Fixed + 32);
        Entry.ExternalAttributes = Get32(Fixed + 34);
        Entry.LocalHeaderOffset = Get32(Fixed + 38);
        Entry.FileName = Reader.ReadString(Entry.FileNameLength);
        Entry.ExtraField = Reader.ReadString(Entry.ExtraFieldLength);
        Entry.Comment = Reader.ReadString(Entry.CommentLength);
        ++Index;
        Signature = Reader.Read32();
    }
    if (Signature != EndSignature)
        qCDebug(lcZip) << "central directory not followed by the end record";
    return Signature == EndSignature;
}

void tQelZipFile::ExtractFile(int Index, std::string& Content)
{
    Content.clear();
    if (FStream == nullptr)
        throw Exception("ExtractFile: ZipFile Not Open");
    if (Index < 0 || Index >= FCount)
        throw Exception("ExtractFile: Index out of bounds");
    const TFileIndexEntry& Entry = FEntries[static_cast<std::size_t>(Index)];
    const qint64 Size = FStream->size();

    unsigned char Fixed[LocalHeaderSize];
    if (ReadAt(*FStream, Size, Entry.LocalHeaderOffset, reinterpret_cast<char*>(Fixed),
               LocalHeaderSize) != LocalHeaderSize)
        throw Exception("Decompression Bytes Read does not match header");
    TFileItem Item;
    Item.Signature = Get32(Fixed);
    Item.VersionNeeded = Get16(Fixed + 4);
    Item.Flags = Get16(Fixed + 6);
    Item.Method = Get16(Fixed + 8);
    Item.ModTime = Get16(Fixed + 10);
    Item.ModDate = Get16(Fixed + 12);
    Item.Crc = Get32(Fixed + 14);
    Item.CompressedSize = Get32(Fixed + 18);
    Item.UncompressedSize = Get32(Fixed + 22);
    Item.FileNameLength = Get16(Fixed + 26);
    Item.ExtraFieldLength = Get16(Fixed + 28);
    if ((Item.Flags & FlagDataDescriptor) != 0) {
        // The CRC and sizes follow the data; the directory entry holds them too.
        Item.Crc = Entry.Crc;
        Item.CompressedSize = Entry.CompressedSize;
        Item.UncompressedSize = Entry.UncompressedSize;
    }

    // The compressed bytes, behind a zlib header (deflate, 32 KiB window) so
    // that zlib's ordinary inflate takes them.
    const qint64 DataPos = static_cast<qint64>(Entry.LocalHeaderOffset) + LocalHeaderSize +
                           Item.FileNameLength + Item.ExtraFieldLength;
    const qint64 Present =
        std::min<qint64>(Item.CompressedSize, std::max<qint64>(Size - DataPos, 0));
    Item.Data.resize(static_cast<std::size_t>(2 + Present));
    Item.Data[0] = static_cast<char>(0x78);
    Item.Data[1] = static_cast<char>(0x9C);
    const qint64 Got = ReadAt(*FStream, Size, DataPos, Item.Data.data() + 2, Present);
    Item.Data.resize(static_cast<std::size_t>(2 + Got));

    try {
        InflateMember(Item.Data, Item.UncompressedSize, Content);
        if (Content.size() < Item.UncompressedSize)
            throw Exception("Decompression Bytes Read does not match header");
        if (Crc32(Content) != Item.Crc)
            throw Exception("Decompressed CRC does not match.");
    } catch (...) {
        Content.clear();
        throw;
    }
}

std::uint32_t Crc32(const std::string& Data)
{
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(Data.data()), Data.size()));
}
