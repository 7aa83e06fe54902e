// Alert records: the Alerts table, loading and binding.
#include "log_alert.h"

#include "common/string_format.h"
#include "logdb/record_columns.h"

using namespace recordcolumns;

// The order of the columns fixes the numbers used in Load and Save, so a column added or moved
// here must be changed there too. The table is built once, on the first call, and every caller
// gets the same pointer.
const CDbTableDef* CLogAlertBase::GetTableDef() {
    static const CDbTableDef TABLE_DEF("Alerts",
                                       {
                                           ChildIdColumn(),
                                           LogDateColumn(),
                                           FieldDef(2, CDbFieldDef::FT_INT, "MessageType"),
                                           FieldDef(3, CDbFieldDef::FT_TEXT, "Question"),
                                           FieldDef(4, CDbFieldDef::FT_TEXT, "Advice"),
                                           FieldDef(5, CDbFieldDef::FT_INT, "Answered"),
                                           FieldDef(6, CDbFieldDef::FT_INT, "Answer"),
                                           FieldDef(7, CDbFieldDef::FT_INT, "Flags"),
                                           FieldDef(8, CDbFieldDef::FT_TEXT, "TreatName"),
                                           FieldDef(9, CDbFieldDef::FT_TEXT, "TreatUid"),
                                       },
                                       kParentTable, kChildTriggers);
    return &TABLE_DEF;
}

// Columns count from 0 in declaration order. Since Id takes 0, the remaining columns have the same
// number here as their parameter in Save: Question is 3 in both.
bool CLogAlertBase::Load(SQLite::Statement& statement) {
    return Guarded("CLogAlertBase::Load", [&] {
        LoadId(statement, 0, m_id);
        LoadStamp(statement, 1, m_logDate);
        m_alertType = static_cast<enAlertType>(Int(statement, 2));
        m_question = Text(statement, 3);
        m_advice = Text(statement, 4);
        LoadStamp(statement, 5, m_answeredTime);
        m_answer = static_cast<enAnswer>(Int(statement, 6));
        m_flags = Int(statement, 7);
        m_treatName = Text(statement, 8);
        m_eventId = UInt64(statement, 9);
    });
}

// A select-by-key statement gets no parameter from an alert; other types bind all ten.
void CLogAlertBase::Save(SQLite::Statement& statement, OperType type) {
    if (type == OPER_SELECT_KEY) {
        return;
    }
    BindTimestamp(statement, 1, m_logDate);
    statement.bind(2, static_cast<int32_t>(m_alertType));
    statement.bind(3, m_question);
    statement.bind(4, m_advice);
    BindTimestamp(statement, 5, m_answeredTime);
    statement.bind(6, static_cast<int32_t>(m_answer));
    statement.bind(7, m_flags);
    statement.bind(8, m_treatName);
    // TreatUid is declared TEXT; an integer bound to it reads back as the same integer.
    statement.bind(9, static_cast<int64_t>(m_eventId));
    // Id is column 0 but the last parameter, as the insert and update texts place the key after
    // the other columns.
    BindId(statement, 10, m_id);
}

// An answer time that was NULL in the file loads as the epoch and gives "0".
std::string CLogAlertBase::GetAnsweredTimestampStr() const {
    return string_format("%llu", static_cast<unsigned long long>(SecondsOf(m_answeredTime)));
}

// Advice comes before question; both are strings, so swapped arguments still compile. The id stays
// 0, which Save binds as NULL.
CLogAvAlert::CLogAvAlert(const std::string& advice, const std::string& question, unsigned long eventId) {
    m_advice = advice;
    m_question = question;
    m_eventId = eventId;
}

// Changes only the record in memory; the row follows when an update is saved. That update finds
// its row by m_id, so the id must be loaded first: 0 binds NULL, which matches no row.
void CLogAvAlert::answered(enAnswer answer) {
    m_answer = answer;
    m_answeredTime = std::chrono::system_clock::now();
}
