#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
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

// The user's runtime folder; the temporary folder when there is none, or when
// it is so deep that not even a hashed key would fit a socket's path.
QString RuntimeFolder()
{
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (Folder.isEmpty() || Folder.size() + SocketSuffixLength + HashedKeyLength > MaxSocketPath)
        Folder = QDir::tempPath();
    return Folder;
}

bool IsSafeKeyCharacter(char Ch)
{
    return (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z') || (Ch >= '0' && Ch <= '9') ||
           Ch == '.' || Ch == '_' || Ch == '~' || Ch == '-';
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& InstanceName, QObject* Parent) : QObject(Parent)
{
    FFolder = RuntimeFolder();
    FKey = KeyFor(InstanceName, MaxSocketPath - FFolder.size() - SocketSuffixLength);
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
    return FFolder + "/" + FKey + ".lock";
}

QString TSingleInstance::ServerName() const
{
    return FFolder + "/" + FKey + ".socket";
}

bool TSingleInstance::Acquire()
{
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
