// Task records: the Jobs table, loading and binding, and the completion rules.
#include "log_job.h"

#include "logdb/record_columns.h"

using namespace recordcolumns;

namespace {
// Completion times at most this far after the epoch mean "not completed".
constexpr std::chrono::nanoseconds kCompletedAfter(999999);
}  // namespace

// Uid is the one column flagged here as a select key, and Save binds it alone when an existing row
// is looked up.
const CDbTableDef* CLogJobBase::GetTableDef() {
    static const CDbTableDef TABLE_DEF(
        "Jobs",
        {
            ChildIdColumn(),
            LogDateColumn(),
            FieldDef(2, CDbFieldDef::FT_INT, "JobType"),
            FieldDef(3, CDbFieldDef::FT_TEXT, "Name"),
            FieldDef(4, CDbFieldDef::FT_INT, "CompleteDate"),
            FieldDef(5, CDbFieldDef::FT_INT, "CompleteCode"),
            FieldDef(6, CDbFieldDef::FT_INT, "OutParam1"),
            FieldDef(7, CDbFieldDef::FT_INT, "OutParam2"),
            FieldDef(8, CDbFieldDef::FT_TEXT, "Uid", CDbFieldDef::FLAG_SELECT_KEY | CDbFieldDef::FLAG_NOT_NULL),
            FieldDef(9, CDbFieldDef::FT_TEXT, "Initiator"),
            FieldDef(10, CDbFieldDef::FT_TEXT, "RunType"),
            FieldDef(11, CDbFieldDef::FT_TEXT, "UserName"),
        },
        kParentTable, kChildTriggers);
    return &TABLE_DEF;
}

CLogJobBase::CLogJobBase(enLogJobType type, const char* name) : m_jobType(type), m_name(TextOrEmpty(name)) {}

// The completion text and m_scanUuid have no column. A loaded scan therefore has its identifier
// only as text in m_uid.
bool CLogJobBase::Load(SQLite::Statement& statement) {
    return Guarded("CLogJobBase::Load", [&] {
        LoadId(statement, 0, m_id);
        LoadStamp(statement, 1, m_logDate);
        m_jobType = static_cast<enLogJobType>(Int(statement, 2));
        m_name = Text(statement, 3);
        LoadStamp(statement, 4, m_completeDate);
        m_completeCode = UInt(statement, 5);
        m_outParam1 = UInt(statement, 6);
        m_outParam2 = UInt(statement, 7);
        m_uid = Text(statement, 8);
        m_initiator = Text(statement, 9);
        m_runType = Text(statement, 10);
        m_userName = Text(statement, 11);
    });
}

void CLogJobBase::Save(SQLite::Statement& statement, OperType type) {
    if (type == OPER_SELECT_KEY) {
        // The lookup statement has a single parameter, so the uid goes to position 1 here and to 8
        // in a full write.
        statement.bind(1, m_uid);
        return;
    }
    BindTimestamp(statement, 1, m_logDate);
    statement.bind(2, static_cast<int32_t>(m_jobType));
    statement.bind(3, m_name);
    BindTimestamp(statement, 4, m_completeDate);
    // Widening to 64 bits keeps large unsigned values positive: 0xFFFFFFFF is stored as
    // 4294967295, not as -1.
    statement.bind(5, static_cast<int64_t>(m_completeCode));
    statement.bind(6, static_cast<int64_t>(m_outParam1));
    statement.bind(7, static_cast<int64_t>(m_outParam2));
    statement.bind(8, m_uid);
    statement.bind(9, m_initiator);
    statement.bind(10, m_runType);
    statement.bind(11, m_userName);
    BindId(statement, 12, m_id);
}

bool CLogJobBase::IsCompleted() const {
    // The comparison is strict: 999999 ns after the epoch still means running, and one
    // millisecond, 1000000 ns, means completed. A default date, the epoch itself, is not
    // completed.
    return m_completeDate.time_since_epoch() > kCompletedAfter;
}

void CLogJobBase::Complete(unsigned int code) {
    // The date and not the code marks completion, because 0 is an ordinary code. Code and date are
    // set together, so the stored code belongs to the stored time.
    if (!IsCompleted()) {
        m_completeCode = code;
        m_completeDate = std::chrono::system_clock::now();
    }
}

void CLogJobBase::UpdateComplete(unsigned int code, const char* text) {
    Complete(code);
    // Unlike the code and date, the text is replaced on every call, even when the job had already
    // completed.
    m_completeText = TextOrEmpty(text);
}

void CLogJobBase::UpdateName(const char* name) {
    m_name = TextOrEmpty(name);
}
// Changes the key as well as a value: a later lookup by key searches for the new uid, not for the
// row saved under the old one.
void CLogJobBase::UpdateUid(const char* uid) {
    m_uid = TextOrEmpty(uid);
}
void CLogJobBase::UpdateInitiator(const char* initiator) {
    m_initiator = TextOrEmpty(initiator);
}
void CLogJobBase::UpdateRunType(const char* runType) {
    m_runType = TextOrEmpty(runType);
}
void CLogJobBase::UpdateUserName(const char* userName) {
    m_userName = TextOrEmpty(userName);
}

CLogAvUpdate::CLogAvUpdate() {
    m_jobType = JOB_AV_UPDATE;
    // The record's own date serves as the start of the update, so the object should be created
    // when the work begins.
    m_logDate = std::chrono::system_clock::now();
}

CLogAvUpdate::CLogAvUpdate(unsigned int oldVersion) : CLogAvUpdate() {
    m_outParam1 = oldVersion;
}

// Hides the base's UpdateComplete(code, text). The version comes first and the code second; both
// are unsigned, so the compiler does not notice swapped arguments.
void CLogAvUpdate::UpdateComplete(unsigned int newVersion, unsigned int code) {
    m_outParam2 = newVersion;
    Complete(code);
}

CLogAvScan::CLogAvScan() {
    m_jobType = JOB_AV_SCAN;
    m_logDate = std::chrono::system_clock::now();
}

CLogAvScan::CLogAvScan(const UUID& scan, const std::string& name) : CLogAvScan() {
    m_scanUuid = scan;
    m_name = name;
    // The scan's UUID becomes the select key, which lets the row be found again from the UUID
    // alone.
    m_uid = scan.toString();
}

// After a call with 1200, 3 and code 0, a second one with 1300, 4 and code 7 leaves the counts
// 1300 and 4 but keeps code 0 and the first time.
void CLogAvScan::UpdateComplete(unsigned int scanned, unsigned int found, unsigned int code) {
    m_outParam1 = scanned;
    m_outParam2 = found;
    Complete(code);
}

CLogDbClear::CLogDbClear() {
    m_jobType = JOB_DB_CLEAR;
    m_outParam1 = CLEAR_BY_USER;
}

CLogDbClear::CLogDbClear(const std::string& backup) {
    m_jobType = JOB_DB_CLEAR;
    m_name = backup;
    // The folder alone selects the kind: a non-empty one gives CLEAR_MOVED_TO_BACKUP (1) and is
    // kept as the job's name, an empty one gives CLEAR_DELETED_AT_LIMIT (0). BackupDatabase
    // rejects an empty folder earlier, so its records carry 1.
    m_outParam1 = backup.empty() ? CLEAR_DELETED_AT_LIMIT : CLEAR_MOVED_TO_BACKUP;
}
