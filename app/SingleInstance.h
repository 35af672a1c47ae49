// One running copy per program file. The instance name comes from the Windows
// path of the program's own file (SafeObjectName of ModuleFileName), so a path
// that differs only in letter case is the same instance and copies in two
// folders run side by side. The first copy holds a lock file of that name in
// a folder only this user can enter and listens on a local socket of the same
// name there; a later copy finds the lock held, asks the first through the
// socket to restore and raise its main window, and ends.
//
// The folder is the user's runtime folder (XDG_RUNTIME_DIR) when that is a
// real folder of this user's with mode 0700, else "cvsetup-<uid>" in the
// temporary folder under the same rule. Without such a folder the program runs
// unguarded: a lock in a place others can write would let them stop it.
//
// Design names: none; every name here is the project's own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;
class QWidget;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const std::string& InstanceName, QObject* Parent = nullptr);
    ~TSingleInstance() override;

    // True when this is the first copy: the lock is now held and the socket
    // listens, or there is no private folder to guard with. False when
    // another copy of this user's holds the name.
    bool Acquire();

    // A later copy: asks the first copy to bring its window to the front.
    // True when the request was delivered.
    bool AskFirstToRaise(int TimeoutMs = 2000);

    // The window a raise request restores and raises.
    void SetMainWindow(QWidget* Window);

    // Gives up the name (also done by the destructor).
    void Release();

    // The lock and socket key of an instance name: "cvsetup-" and the name
    // when that is made of safe characters and at most MaxLength long, else a
    // hash of the name and its tail (41 characters).
    static QString KeyFor(const std::string& InstanceName, qsizetype MaxLength = 64);
    // Empty when there is no private folder.
    QString LockFilePath() const;
    QString ServerName() const;

signals:
    void RaiseRequested();

private:
    void OnNewConnection();
    void RaiseMainWindow();

    QString FFolder; // where the lock and the socket live; empty: unguarded
    QString FKey;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    QPointer<QWidget> FMainWindow;
};
