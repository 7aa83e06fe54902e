// Alert records (table Alerts): a question put to the user, the advice and the answer given.
#pragma once

#include <cstdint>
#include <string>

#include "logdb/db_record.h"

// Holds one alert as a record that starts unanswered, with ANSWER_UNKNOWN and the epoch as its
// answer time, and is completed in memory once the user decides. CLogAlertBase carries the values
// and the Load and Save overrides that tie them to a table row. CLogAvAlert adds a constructor
// taking an event id and one named call for each antivirus answer, all going through
// answered(enAnswer).
enum enAlertType : int32_t {
    ALERT_ANTIVIRUS = 0,
    ALERT_FIREWALL = 1,
    ALERT_VORPANE = 2,
    ALERT_BO = 3,
    ALERT_EXECUTION = 4,
    ALERT_SANDBOX = 7,
};

class CLogAlertBase : public CDbRecordTmpl<CLogAlertBase, CDbRecordTimed> {
public:
    // These are codes to compare for equality, not bits to test: ANSWER_TREAT_AS is 3, which
    // equals ALLOW | DENY, and ANSWER_QUARANTINE is 33, which contains the bit of ANSWER_ALLOW.
    enum enAnswer : int32_t {
        ANSWER_UNKNOWN = 0,
        ANSWER_ALLOW = 1,
        ANSWER_DENY = 2,
        ANSWER_TREAT_AS = 3,
        ANSWER_SANDBOX = 8,
        ANSWER_TIMEOUT = 16,
        ANSWER_DISINFECT = 32,
        ANSWER_QUARANTINE = 33,
        ANSWER_SKIP_ONCE = 34,
        ANSWER_ADD_TO_EXCLUSIONS = 35,
        ANSWER_ADD_TO_TRUSTED_FILES = 36,
        ANSWER_FALSE_POSITIVE = 37,
        ANSWER_SHOW = 40,
        ANSWER_SKIP = 64,
        ANSWER_TERMINATE = 65,
        ANSWER_KEEP_IN_SANDBOX = 128,
        ANSWER_RUN_OUTSIDE_SANDBOX = 129,
    };
    // Each flag is a single bit from 0x100 (256) up, above the largest answer code, 129, so no
    // flag equals an answer.
    enum enFlags : int32_t {
        FLAG_REMEMBER = 0x100,
        FLAG_RESTORE_POINT = 0x200,
        FLAG_SUBMIT = 0x400,
        FLAG_TRUSTED_PUBLISHER = 0x800,
    };

    static const CDbTableDef* GetTableDef();

    bool Load(SQLite::Statement& statement) override;
    void Save(SQLite::Statement& statement, OperType type) override;

    enAlertType GetAlertType() const { return m_alertType; }
    // Stamps the time only; m_answer keeps its value and has to be set separately.
    void answered() { m_answeredTime = std::chrono::system_clock::now(); }
    time_point GetAnsweredTimestamp() const { return m_answeredTime; }
    // The answer time in whole seconds, as an unsigned decimal number.
    std::string GetAnsweredTimestampStr() const;
    void Timeout() {}

    enAlertType m_alertType = ALERT_ANTIVIRUS;
    time_point m_answeredTime{};  // the epoch while not answered
    std::string m_question;
    std::string m_advice;
    enAnswer m_answer = ANSWER_UNKNOWN;
    int32_t m_flags = 0;     // enFlags bits
    uint64_t m_eventId = 0;  // the related antivirus event's id, stored in TreatUid; 0 for none
    std::string m_treatName;
};

class CLogAvAlert : public CLogAlertBase {
public:
    CLogAvAlert() = default;
    CLogAvAlert(const std::string& advice, const std::string& question, unsigned long eventId);

    using CLogAlertBase::answered;
    // This overload would hide the base's answered() without arguments, so the using declaration
    // brings that one back into scope.
    void answered(enAnswer answer);
    void AnsweredDisinfect() { answered(ANSWER_DISINFECT); }
    void AnsweredQuarantine() { answered(ANSWER_QUARANTINE); }
    void AnsweredSkipOnce() { answered(ANSWER_SKIP_ONCE); }
    void AnsweredAddToExlusions() { answered(ANSWER_ADD_TO_EXCLUSIONS); }
    void AnsweredAddToSafeFiles() { answered(ANSWER_ADD_TO_TRUSTED_FILES); }
    void AnsweredFalsePositive() { answered(ANSWER_FALSE_POSITIVE); }
    void setEventId(unsigned long id) { m_eventId = id; }
};
