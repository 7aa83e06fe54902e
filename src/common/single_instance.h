// CSingleInstance: tells a program whether another instance of it already runs for this user.
#pragma once

#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// The first instance holds a lock file and listens on a local socket beside it. A later
// instance is told "running" only when the lock's holder is alive and answers on the socket,
// so a lock or socket left behind by a crashed instance never blocks a new start.
class CSingleInstance {
public:
    // `key` names the program; characters outside [A-Za-z0-9._-] become '_'. `folder` holds
    // the lock and the socket; empty means the user's private runtime folder.
    explicit CSingleInstance(const QString& key, const QString& folder = QString());
    ~CSingleInstance();

    // True when another live instance holds the lock; decided once, at construction.
    bool isRunning() const { return m_running; }
    // The process id of the running instance, from its lock; 0 when none runs or the lock does
    // not say.
    qint64 holderPid() const { return m_holderPid; }

    QString lockFilePath() const { return m_lockFilePath; }
    QString serverPath() const { return m_serverPath; }

    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

private:
    // Waits a short, bounded time for the lock's holder to answer; takes the lock (and returns
    // false) when the holder lets it go meanwhile.
    bool holderAnswers();
    void becomeFirstInstance();

    QString m_lockFilePath;
    QString m_serverPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_running = false;
    qint64 m_holderPid = 0;
};
