// Opens arbitrary bytes as a ZIP archive from a memory stream and extracts
// its first members. Only the reader's own exceptions may come out; the
// directory may hold no more entries than its bytes allow.
#include "platform/Errors.h"
#include "support/QelZip.h"

#include <QBuffer>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* Bytes, std::size_t Size)
{
    QByteArray Data(reinterpret_cast<const char*>(Bytes), static_cast<qsizetype>(Size));
    const QByteArray Original = Data;
    QBuffer Buffer(&Data);
    Buffer.open(QIODevice::ReadWrite);

    tQelZipFile Zip;
    const bool Opened = Zip.Open(&Buffer, "dummy", 0);
    if (Zip.Count() < 0 || static_cast<std::size_t>(Zip.Count()) > Size / 46)
        std::abort();
    if (!Opened)
        return 0;
    std::string Content;
    for (int I = 0; I < Zip.Count() && I < 64; ++I) {
        const TFileIndexEntry Entry = Zip.GetEntry(I);
        if (Entry.FileName.size() > Entry.FileNameLength ||
            Entry.ExtraField.size() > Entry.ExtraFieldLength ||
            Entry.Comment.size() > Entry.CommentLength)
            std::abort();
        try {
            Zip.ExtractFile(I, Content);
        } catch (const Exception&) {
            if (!Content.empty())
                std::abort();
        }
    }
    // Reading never changes the caller's stream.
    if (Data != Original)
        std::abort();
    return 0;
}
