// Task records (table Jobs): antivirus updates, scans and log clearings, with their completion.
#pragma once

#include <cstdint>
#include <string>

#include "common/uuid.h"
#include "logdb/db_record.h"

class CLogJobBase : public CDbRecordTmpl<CLogJobBase, CDbRecordTimed> {
public:
    enum enLogJobType : int32_t {
        JOB_NONE = -1,
        JOB_AV_UPDATE = 0,  // OutParam1 old signature version, OutParam2 new one
        JOB_AV_SCAN = 1,    // OutParam1 files scanned, OutParam2 threats found
        JOB_DB_CLEAR = 2,   // OutParam1 a CLogDbClear::enClearKind
    };

    static const CDbTableDef* GetTableDef();

    CLogJobBase() = default;
    CLogJobBase(enLogJobType type, const char* name);

    bool Load(SQLite::Statement& statement) override;
    void Save(SQLite::Statement& statement, OperType type) override;

    // A job completes once: later calls keep the first completion time and code.
    bool IsCompleted() const;
    void Complete(unsigned int code);
    void UpdateComplete(unsigned int code, const char* text);

    void UpdateName(const char* name);
    void UpdateUid(const char* uid);
    void UpdateInitiator(const char* initiator);
    void UpdateRunType(const char* runType);
    void UpdateUserName(const char* userName);
    void UpdateParam1(unsigned int value) { m_outParam1 = value; }
    void UpdateParam2(unsigned int value) { m_outParam2 = value; }

    time_point GetCompleteTimestamp() const { return m_completeDate; }
    unsigned int GetCompleteCode() const { return m_completeCode; }
    std::string GetCompleteTimestampStr() const { return std::string(); }

    enLogJobType m_jobType = JOB_NONE;
    time_point m_completeDate{};
    uint32_t m_completeCode = 0;
    std::string m_completeText;  // memory only
    UUID m_scanUuid;             // memory only; its text goes to Uid
    std::string m_name;
    std::string m_uid;
    std::string m_initiator;
    std::string m_runType;
    std::string m_userName;
    uint32_t m_outParam1 = 0;
    uint32_t m_outParam2 = 0;
};

class CLogAvUpdate : public CLogJobBase {
public:
    CLogAvUpdate();
    explicit CLogAvUpdate(unsigned int oldVersion);

    // Records the new version in every case, then completes.
    void UpdateComplete(unsigned int newVersion, unsigned int code);
};

class CLogAvScan : public CLogJobBase {
public:
    CLogAvScan();
    CLogAvScan(const UUID& scan, const std::string& name);

    // Records the counts in every case, then completes.
    void UpdateComplete(unsigned int scanned, unsigned int found, unsigned int code);
    std::string UpdateFailedStatus() { return std::string(); }
};

class CLogDbClear : public CLogJobBase {
public:
    // OutParam1 of a log clearing: how the old log went.
    enum enClearKind : uint32_t {
        CLEAR_DELETED_AT_LIMIT = 0,
        CLEAR_MOVED_TO_BACKUP = 1,
        CLEAR_BY_USER = 2,
    };

    CLogDbClear();  // cleared by the user
    // The size limit was reached: moved to the backup folder `backup`, or deleted when it is empty.
    explicit CLogDbClear(const std::string& backup);

    void UpdateComplete(unsigned int code) { Complete(code); }
};
