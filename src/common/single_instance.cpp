// The single-instance test on a lock file and a local socket.
#include "single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include "logger.h"

namespace {

// How long a later instance waits for a live lock holder to answer before it calls the lock
// stale. The first instance listens right after it takes the lock, so this is only reached
// when the lock's process id now belongs to a process that is no instance.
const int kAnswerDeadlineMs = 1000;
const int kRetryStepMs = 50;
const int kConnectTimeoutMs = 200;

QString safeKey(const QString& key) {
    QString safe = key.isEmpty() ? QStringLiteral("instance") : key;
    for (QChar& c : safe) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) {
            c = '_';
        }
    }
    return safe;
}

}  // namespace

CSingleInstance::CSingleInstance(const QString& key, const QString& folder) {
    // The runtime folder is private to the user (mode 0700), so no other user can plant a lock
    // or a socket that would keep the program from starting. Qt refuses one that is not (another
    // user's after su, a planted link): the program then starts as if it were the first instance.
    const QString base = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
    if (base.isEmpty() || !QDir(base).exists()) {
        TVL_LOG_ERROR(
            "[CSingleInstance::CSingleInstance] Error: no folder for the instance lock: " << base.toStdString());
        return;
    }
    const QString name = safeKey(key);
    m_lockFilePath = QDir(base).filePath(name + QStringLiteral(".lock"));
    m_serverPath = QDir(base).filePath(name + QStringLiteral(".socket"));

    m_lock = std::make_unique<QLockFile>(m_lockFilePath);
    // A lock is stale only when its process is gone, however old it is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        becomeFirstInstance();
        return;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        TVL_LOG_ERROR("[CSingleInstance::CSingleInstance] Error: cannot take the instance lock "
                      << m_lockFilePath.toStdString() << " (" << static_cast<int>(m_lock->error()) << ")");
        return;
    }
    if (holderAnswers()) {
        m_running = true;
        m_lock->getLockInfo(&m_holderPid, nullptr, nullptr);
        return;
    }
    if (m_lock->isLocked()) {
        becomeFirstInstance();
        return;
    }
    // The holder's process id is alive but answers nothing: it was reused by another process.
    // Removal fails while any live process still holds the lock file's own lock.
    if (m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
        becomeFirstInstance();
        return;
    }
    m_running = true;
    m_lock->getLockInfo(&m_holderPid, nullptr, nullptr);
}

CSingleInstance::~CSingleInstance() {
    if (m_server) {
        m_server->close();
    }
    m_server.reset();
    if (m_lock && m_lock->isLocked()) {
        m_lock->unlock();
    }
}

bool CSingleInstance::holderAnswers() {
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        QLocalSocket probe;
        probe.connectToServer(m_serverPath);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.abort();
            return true;
        }
        // The holder may also have ended meanwhile.
        if (m_lock->tryLock(0)) {
            return false;
        }
        if (elapsed.elapsed() >= kAnswerDeadlineMs) {
            return false;
        }
        QThread::msleep(kRetryStepMs);
    }
}

void CSingleInstance::becomeFirstInstance() {
    // A socket file left by a crashed instance would make listen fail.
    QLocalServer::removeServer(m_serverPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A later instance only needs the connection to succeed; close whatever arrives.
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* connection = server->nextPendingConnection()) {
            connection->abort();
            connection->deleteLater();
        }
    });
    if (!m_server->listen(m_serverPath)) {
        TVL_LOG_ERROR("[CSingleInstance::becomeFirstInstance] Error: cannot listen on "
                      << m_serverPath.toStdString() << ": " << m_server->errorString().toStdString());
    }
}
