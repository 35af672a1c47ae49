#include "app/SingleInstance.h"

#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QWidget>
#include <algorithm>

Q_LOGGING_CATEGORY(lcInstance, "cvsetup.instance")

namespace {

constexpr char RaiseRequest[] = "raise\n";
// A socket's path is limited to 107 bytes; ours stay within this.
constexpr qsizetype MaxSocketPath = 100;

// Length of the longest key KeyFor makes: "cvsetup-", 16 hex digits, "-", a 16-character tail.
constexpr qsizetype HashedKeyLength = 41;
constexpr qsizetype SocketSuffixLength = qsizetype(sizeof "/.socket") - 1;

// Why a folder may not hold the lock and the socket; empty when it may. Only a
// real folder (not a link to one) that belongs to this user and that no one
// else can enter qualifies: anyone who can write there could plant a lock that
// makes every start end at once, or a socket that answers in our name.
QString WhyNotPrivate(const QString& Folder)
{
    return QString::fromStdString(WhyNotPrivateFolder(QFile::encodeName(Folder).toStdString()));
}

// True when even the longest key leaves the socket's path within its limit.
bool FitsSocketPath(const QString& Folder)
{
    return QFile::encodeName(Folder).size() + SocketSuffixLength + HashedKeyLength <= MaxSocketPath;
}

// The folder for the lock and the socket: the user's runtime folder when it
// is private and short enough; else our own private folder in the temporary
// folder, made when missing but never taken over when it is there and not
// ours. Empty when neither qualifies.
QString PrivateFolder()
{
    const QString Runtime = QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!Runtime.isEmpty() && Runtime != ".") {
        QString Why;
        if (!QDir::isAbsolutePath(Runtime))
            Why = "is not an absolute path";
        else if (!FitsSocketPath(Runtime))
            Why = "is too long for a socket's path";
        else
            Why = WhyNotPrivate(Runtime);
        if (Why.isEmpty())
            return Runtime;
        qCWarning(lcInstance) << "runtime folder" << Runtime << "not used:" << Why;
    }

    const QString Temp = QDir::tempPath();
    if (Temp.isEmpty()) {
        qCWarning(lcInstance) << "no temporary folder";
        return {};
    }
    const QString Own = Temp + "/cvsetup-" + QString::number(CurrentUserId());
    if (!FitsSocketPath(Own)) {
        qCWarning(lcInstance) << "folder" << Own << "is too long for a socket's path";
        return {};
    }
    // Made with no access for others from the start; an existing one is
    // checked below like any other.
    std::string CannotMake;
    if (!MakePrivateFolder(QFile::encodeName(Own).toStdString(), CannotMake)) {
        qCWarning(lcInstance) << "cannot make" << Own << CannotMake.c_str();
        return {};
    }
    const QString Why = WhyNotPrivate(Own);
    if (Why.isEmpty())
        return Own;
    qCWarning(lcInstance) << "folder" << Own << "not used:" << Why;
    return {};
}

bool IsSafeKeyCharacter(char Ch)
{
    return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z') || (Ch >= '0' && Ch <= '9') ||
           Ch == '.' || Ch == '_' || Ch == '~' || Ch == '-';
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& InstanceName, QObject* Parent) : QObject(Parent)
{
    FFolder = PrivateFolder();
    FKey = KeyFor(InstanceName,
                  MaxSocketPath - QFile::encodeName(FFolder).size() - SocketSuffixLength);
}

TSingleInstance::~TSingleInstance()
{
    Release();
}

QString TSingleInstance::KeyFor(const std::string& InstanceName, qsizetype MaxLength)
{
    const QString Key = "cvsetup-";
    const bool Safe = std::all_of(InstanceName.begin(), InstanceName.end(), IsSafeKeyCharacter);
    if (Safe && Key.size() + static_cast<qsizetype>(InstanceName.size()) <= MaxLength)
        return Key + QString::fromLatin1(InstanceName);
    // Keep the readable tail (the file name) and make the rest unique.
    QString Tail;
    for (auto It = InstanceName.rbegin(); It != InstanceName.rend() && Tail.size() < 16; ++It)
        Tail.prepend(IsSafeKeyCharacter(*It) ? QChar(*It) : QChar('_'));
    const QByteArray Hash = QCryptographicHash::hash(QByteArray::fromStdString(InstanceName),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    return Key + QString::fromLatin1(Hash) + "-" + Tail;
}

QString TSingleInstance::LockFilePath() const
{
    return FFolder.isEmpty() ? QString() : FFolder + "/" + FKey + ".lock";
}

QString TSingleInstance::ServerName() const
{
    return FFolder.isEmpty() ? QString() : FFolder + "/" + FKey + ".socket";
}

bool TSingleInstance::Acquire()
{
    if (FFolder.isEmpty()) {
        // Better two copies side by side than no copy at all.
        qCWarning(lcInstance) << "no private folder for" << FKey
                              << "- running without the single-instance guard";
        return true;
    }
    // Only a lock this user made means another copy runs; anything else of
    // that name in our folder came from someone with more rights than ours
    // and is cleared.
    if (!IsOwnEntryOrMissing(QFile::encodeName(LockFilePath()).toStdString(),
                             THostEntryKind::File) &&
        !QFile::remove(LockFilePath())) {
        qCWarning(lcInstance) << "foreign file" << LockFilePath()
                              << "cannot be removed - running without the single-instance guard";
        return true;
    }
    FLock = std::make_unique<QLockFile>(LockFilePath());
    // Held for as long as the copy runs; a lock left by a copy that died is
    // taken over (its process no longer exists).
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        const QLockFile::LockError Error = FLock->error();
        FLock.reset();
        if (Error == QLockFile::LockFailedError) {
            qCDebug(lcInstance) << "another copy holds" << FKey;
            return false;
        }
        // The lock cannot be made at all (no writable folder): run as the
        // first copy without one.
        qCWarning(lcInstance) << "no instance lock" << LockFilePath() << Error;
        return true;
    }

    // We hold the lock, so a socket file left behind is stale.
    QLocalServer::removeServer(ServerName());
    FServer = new QLocalServer(this);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    if (FServer->listen(ServerName()))
        qCDebug(lcInstance) << "listening as" << ServerName();
    else
        qCWarning(lcInstance) << "cannot listen as" << ServerName() << FServer->errorString();
    return true;
}

bool TSingleInstance::AskFirstToRaise(int TimeoutMs)
{
    // A socket of someone else's is not our first copy.
    if (ServerName().isEmpty() ||
        !IsOwnEntryOrMissing(QFile::encodeName(ServerName()).toStdString(),
                             THostEntryKind::Socket)) {
        qCWarning(lcInstance) << "socket" << ServerName() << "is not ours; not asked to raise";
        return false;
    }
    QLocalSocket Socket;
    Socket.connectToServer(ServerName());
    if (!Socket.waitForConnected(TimeoutMs)) {
        qCDebug(lcInstance) << "first copy not reachable:" << Socket.errorString();
        return false;
    }
    Socket.write(RaiseRequest);
    const bool Sent = Socket.waitForBytesWritten(TimeoutMs);
    Socket.disconnectFromServer();
    if (Socket.state() != QLocalSocket::UnconnectedState)
        Socket.waitForDisconnected(TimeoutMs);
    qCDebug(lcInstance) << "raise request sent:" << Sent;
    return Sent;
}

void TSingleInstance::SetMainWindow(QWidget* Window)
{
    FMainWindow = Window;
}

void TSingleInstance::Release()
{
    if (FServer != nullptr) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
    if (FLock) {
        FLock->unlock();
        FLock.reset();
    }
}

void TSingleInstance::OnNewConnection()
{
    while (QLocalSocket* Peer = FServer->nextPendingConnection()) {
        connect(Peer, &QLocalSocket::disconnected, Peer, &QObject::deleteLater);
        connect(Peer, &QLocalSocket::readyRead, this, [this, Peer] {
            while (Peer->canReadLine()) {
                if (Peer->readLine(64) == RaiseRequest) {
                    qCDebug(lcInstance) << "raise request received";
                    RaiseMainWindow();
                }
            }
            // Nothing else is ever sent; a peer that sends more is cut off.
            if (Peer->bytesAvailable() > 64)
                Peer->abort();
        });
    }
}

void TSingleInstance::RaiseMainWindow()
{
    emit RaiseRequested();
    if (FMainWindow.isNull())
        return;
    FMainWindow->showNormal();
    FMainWindow->raise();
    FMainWindow->activateWindow();
}
