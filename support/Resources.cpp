/*
 * Looks up an RCDATA resource by listing the files under RCDataPrefix and matching the name
 * without regard to ASCII case, then opens it read-only. ReadRCData goes through OpenRCData and
 * reads the whole stream.
 */
#include "support/Resources.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>

namespace {

// Only A to Z are folded; every other byte, including non-ASCII letters, must match exactly.
bool SameTextAscii(const std::string& A, const std::string& B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        if (X >= 'A' && X <= 'Z')
            X = static_cast<char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = static_cast<char>(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

// The Qt resource path of the RCDATA resource Name, found without regard to
// case; empty when there is none.
QString ResourcePath(const std::string& Name)
{
    const QDir Folder(QString::fromLatin1(RCDataPrefix));
    // When two entries differ only in case, the first one in the listing's order wins.
    for (const QString& Entry : Folder.entryList(QDir::Files)) {
        if (SameTextAscii(Entry.toLatin1().toStdString(), Name))
            return Folder.filePath(Entry);
    }
    return {};
}

} // namespace

std::unique_ptr<QIODevice> OpenRCData(const std::string& Name)
{
    const QString Path = ResourcePath(Name);
    if (Path.isEmpty())
        throw EResNotFound(Name);
    auto File = std::make_unique<QFile>(Path);
    // A listed resource that fails to open raises the same EResNotFound as a missing one.
    if (!File->open(QIODevice::ReadOnly))
        throw EResNotFound(Name);
    return File;
}

std::string ReadRCData(const std::string& Name)
{
    const std::unique_ptr<QIODevice> Stream = OpenRCData(Name);
    const QByteArray Data = Stream->readAll();
    return std::string(Data.constData(), static_cast<std::size_t>(Data.size()));
}
