// The engine's lifecycle (open, create, load, close, destroy), paths and plain statements.
#include "vex_sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "common/package_info.h"

namespace {
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;  // 6

// Creates `path` as a new empty file of mode 0644 (whatever the umask) when nothing is there. True
// only when this call made it: an existing file, or a link, keeps its mode and target.
bool createNewFile(const std::string& path) {
    if (path.empty() || path == ":memory:") {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;  // it exists, or the folder is missing: SQLite reports the latter
    }
    (void)::fchmod(fd, 0644);
    ::close(fd);
    return true;
}

void warnIfNotSerialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite3_threadsafe() != 1) {
            TVL_LOG_ERROR("[CVexSqliteDB] Error: the SQLite library is not built serialized (threadsafe="
                          << sqlite3_threadsafe() << "); one connection is shared by several threads");
        }
    });
}

// Makes each missing folder of `folder` in turn; stops at the first that cannot be made or is not
// a folder.
void makeFolderChain(const std::string& folder) {
    size_t start = 0;
    while (start < folder.size()) {
        const size_t slash = folder.find('/', start);
        const size_t end = slash == std::string::npos ? folder.size() : slash;
        if (end > start) {  // a component: the prefix up to its end is one folder of the chain
            const std::string prefix = folder.substr(0, end);
            struct stat info {};
            if (::stat(prefix.c_str(), &info) != 0) {
                if (::mkdir(prefix.c_str(), 0775) != 0) {
                    return;
                }
            } else if (!S_ISDIR(info.st_mode)) {
                return;
            }
        }
        start = end + 1;
    }
}
}  // namespace

CVexSqliteDB::CVexSqliteDB() {
    warnIfNotSerialized();
}

CVexSqliteDB::~CVexSqliteDB() {
    m_destroying = true;
    StopCommitter();
    _commitProlongedTransaction();  // what writers put in it is kept
    if (IsOpened()) {
        m_closing = true;
        m_worker.Stop();  // as the base DoShutdown: a subclass's override cannot run from here
        DrainAtClose();
        releaseConnection();
    }
}

bool CVexSqliteDB::DoInitialize() {
    m_worker.Start();
    // The drain is registered once for the engine's life; every later open reuses its bit.
    if (m_queueTaskBit == 0) {
        m_queueTaskBit = m_worker.AddTask([this] { HandleQueue(); });
    }
    return true;
}

void CVexSqliteDB::DoShutdown() {
    m_worker.Stop();
}

bool CVexSqliteDB::DoConvertDatabase(std::shared_ptr<SQLite::Database>&) {
    return true;
}

bool CVexSqliteDB::IsSupportSqliteWalMode() const {
    return false;
}

void CVexSqliteDB::SignalWritten() {}

void CVexSqliteDB::SignalWrittenSafely(const char* where) {
    try {
        SignalWritten();
    } catch (const std::exception& e) {
        TVL_LOG_ERROR("[" << where << "] Error: SignalWritten failed: " << e.what());
    } catch (...) {
        TVL_LOG_ERROR("[" << where << "] Error: SignalWritten failed");
    }
}

void CVexSqliteDB::RequireSingleStatement(SQLite::Database& db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    sqlite3_finalize(statement);
    if (result != SQLITE_OK || !tail) {
        return;  // a text SQLite refuses fails, and is reported, where it is prepared for use
    }
    if (sql.find_first_not_of(" \t\r\n\f\v", static_cast<size_t>(tail - sql.c_str())) != std::string::npos) {
        throw SQLite::Exception("the text holds more than one statement");
    }
}

void CVexSqliteDB::RequireNoComment(const std::string& fragment) {
    char closing = 0;  // the character that ends the quoted text we are in, 0 outside
    for (size_t i = 0; i < fragment.size(); ++i) {
        const char c = fragment[i];
        if (closing) {
            closing = c == closing ? 0 : closing;  // a doubled quote closes and opens again
            continue;
        }
        const char next = i + 1 < fragment.size() ? fragment[i + 1] : 0;
        if (c == '\'' || c == '"' || c == '`') {
            closing = c;
        } else if (c == '[') {
            closing = ']';
        } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
            throw SQLite::Exception("the text holds a comment");
        }
    }
}

void CVexSqliteDB::releaseConnection() {
    setConnection(nullptr);
}

bool CVexSqliteDB::OpenDB(const char* path) {
    CloseDB();  // what the previous connection has queued goes into its own file
    const std::string file = path ? path : "";
    createNewFile(file);
    if (!DoOpenDB(file)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> draining(m_drainMutex);
        m_path = file;
        m_fileId = identityOf(file);
        m_awaitingFile = false;
        m_lastReopen = {};
    }
    // Open again before the worker starts: its first drain (and the size check in it) already
    // belongs to this connection.
    m_closing = false;
    if (DoInitialize()) {
        return true;
    }
    CloseDB();
    return false;
}

bool CVexSqliteDB::DoOpenDB(const std::string& path) {
    try {
        setConnection(makeConnection(path));
        return true;
    } catch (const SQLite::Exception& e) {
        TVL_LOG_ERROR("[CVexSqliteDB::DoOpenDB] Error: " << e.what());
        return false;
    }
}

std::shared_ptr<SQLite::Database> CVexSqliteDB::makeConnection(const std::string& path, int extraFlags) {
    auto db = std::make_shared<SQLite::Database>(path, kOpenFlags | extraFlags, kBusyTimeoutMs);
    if (IsSupportSqliteWalMode()) {
        db->exec("PRAGMA journal_mode=WAL;");
        db->exec("PRAGMA journal_size_limit=2097152;");
    }
    SetForeignKeysAndTriggers(*db, true);
    db->exec("PRAGMA temp_store = MEMORY;");
    db->exec("PRAGMA page_size = 4096;");
    return db;
}

CVexSqliteDB::FileIdentity CVexSqliteDB::identityOf(const std::string& path, bool followLinks) {
    FileIdentity identity;
    struct stat info {};
    if (path.empty() || path == ":memory:" ||
        (followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        return identity;
    }
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity.size = info.st_size;
    identity.known = true;
    return identity;
}

std::shared_ptr<SQLite::Database> CVexSqliteDB::openForWriting(const std::string& path, std::string& why) {
    createNewFile(path);  // a missing file is made here, never through a link
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        why = "the path is a symbolic link";  // planted by whoever replaced the file: not followed
        return nullptr;
    }
    try {
        // NOFOLLOW: a link planted between the check above and this open is refused too.
        std::shared_ptr<SQLite::Database> db = makeConnection(path, SQLITE_OPEN_NOFOLLOW);
        if (sqlite3_db_readonly(db->getHandle(), "main") == 1) {
            why = "the file is read-only";
            return nullptr;
        }
        // IMMEDIATE: another engine that makes the schema of the same new file waits for ours.
        db->exec("BEGIN IMMEDIATE");
        bool fresh = false;
        try {
            fresh = db->execAndGet("SELECT count(*) FROM sqlite_master").getInt64() == 0;
            if (fresh && !createSchema(db)) {
                db->exec("ROLLBACK");
                why = "the schema cannot be created";
                return nullptr;
            }
            db->exec(fresh ? "COMMIT" : "ROLLBACK");
        } catch (const SQLite::Exception&) {
            db->tryExec("ROLLBACK");
            throw;
        }
        // An existing schema is checked as LoadDatabase checks it.
        if (!fresh && !DoCheckDatabaseSchema(db)) {
            why = "the file does not hold this database's schema";
            return nullptr;
        }
        return db;
    } catch (const SQLite::Exception& e) {
        why = e.what();
    }
    return nullptr;
}

void CVexSqliteDB::SetForeignKeysAndTriggers(SQLite::Database& db, bool on) {
    const int value = on ? 1 : 0;
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_ENABLE_FKEY, value, nullptr);
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, value, nullptr);
}

bool CVexSqliteDB::CreateDB(const char* path) {
    if (!OpenDB(path)) {
        return false;
    }
    bool created = false;
    {
        std::shared_ptr<SQLite::Database> db = connection();
        std::lock_guard<std::recursive_mutex> lock(m_queryMutex);
        try {
            SQLite::Transaction transaction(*db);
            if (createSchema(db)) {
                transaction.commit();
                created = true;
            }
        } catch (const SQLite::Exception& e) {
            TVL_LOG_ERROR("[CVexSqliteDB::CreateDB] Error: " << e.what());
        }
    }
    if (!created) {
        CloseDB();
    }
    return created;
}

bool CVexSqliteDB::createSchema(std::shared_ptr<SQLite::Database>& db) {
    db->exec("PRAGMA temp_store = MEMORY;");
    db->exec("PRAGMA page_size = 4096;");
    db->exec("PRAGMA foreign_keys = ON;");
    if (IsSupportSqliteWalMode()) {
        db->exec("PRAGMA journal_mode=WAL;");
        db->exec("PRAGMA journal_size_limit=2097152;");
    }
    return DoCreateSchema(db);
}

void CVexSqliteDB::CloseDB() {
    if (!IsOpened()) {
        return;
    }
    m_closing = true;
    DoShutdown();
    DrainAtClose();
    releaseConnection();
}

void CVexSqliteDB::DoCloseDB() {
    DoShutdown();
    DrainAtClose();
    releaseConnection();
}

bool CVexSqliteDB::LoadDatabase(CVexSqliteDB* db, const std::string& folder) {
    if (!db) {
        return false;
    }
    const std::string path = db->GetDefaultDatabasePath(folder);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!db->OpenDB(path.c_str())) {
            return false;
        }
        std::shared_ptr<SQLite::Database> connection = db->connection();
        return connection && db->DoCheckDatabaseSchema(connection);
    }

    std::string fileFolder = path;
    if (path.empty() || path.back() != '/') {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            fileFolder = path.substr(0, slash + 1);
        }
    }
    const bool existed = ::stat(fileFolder.c_str(), &info) == 0;
    const bool made = !existed && ::mkdir(fileFolder.c_str(), 0775) == 0;
    if (!made && !(existed && S_ISDIR(info.st_mode))) {
        makeFolderChain(fileFolder);
    }
    // Only a folder made here gets the fixed mode: an existing one (say /tmp/) keeps its own.
    if (!existed) {
        (void)::chmod(fileFolder.c_str(), 0755);
    }
    return db->CreateDB(path.c_str());
}

bool CVexSqliteDB::CreateDatabaseWithBackup(CVexSqliteDB*, const std::string&) {
    return false;
}

bool CVexSqliteDB::ConvertDatabase() {
    std::shared_ptr<SQLite::Database> db = connection();
    return db && DoConvertDatabase(db);
}

bool CVexSqliteDB::CheckDatabaseSchema() {
    std::shared_ptr<SQLite::Database> db = connection();
    return db && DoCheckDatabaseSchema(db);
}

std::string CVexSqliteDB::GetDefaultDatabaseFolderPath() {
    return PackageInfo::g_installPath + "/db/";
}

std::string CVexSqliteDB::GetDefaultDatabasePath(const std::string& folder) const {
    return (folder.empty() ? GetDefaultDatabaseFolderPath() : folder) + GetDefaultDatabaseFileName();
}

bool CVexSqliteDB::ExecuteSql(const std::string& sql, bool signal) {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> queryLock(m_queryMutex);
        std::lock_guard<std::mutex> execLock(m_execMutex);
        try {
            db->exec(sql);
        } catch (const SQLite::Exception& e) {
            TVL_LOG_ERROR("[CVexSqliteDB::ExecuteSql] stm: " << sql << "; Error: " << e.what());
            return false;
        }
    }
    if (signal) {
        SignalWritten();
    }
    return true;
}

bool CVexSqliteDB::ExecuteScalar(const std::string& sql, long& value) {
    std::shared_ptr<SQLite::Database> db = connection();
    if (!db) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> queryLock(m_queryMutex);
    std::lock_guard<std::mutex> execLock(m_execMutex);
    try {
        SQLite::Statement statement(*db, sql);
        if (!statement.executeStep()) {
            throw SQLite::Exception("the query returned no row");
        }
        value = static_cast<long>(statement.getColumn(0).getInt64());
        return true;
    } catch (const SQLite::Exception& e) {
        // The same text as ExecuteSql's: the log readers know it by that name.
        TVL_LOG_ERROR("[CVexSqliteDB::ExecuteSql] stm: " << sql << "; Error: " << e.what());
        return false;
    }
}
