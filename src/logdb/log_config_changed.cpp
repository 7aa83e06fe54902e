// Configuration change records: the ConfigChanges table, the option kinds, loading and binding.
#include "log_config_changed.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "common/string_format.h"
#include "logdb/record_columns.h"

using namespace recordcolumns;

namespace {
// Options whose values are texts; sorted.
constexpr std::array<int32_t, 17> kStringOptions = {66,  157, 172, 173, 184, 186, 187, 189, 190,
                                                    191, 193, 196, 239, 242, 243, 246, 261};
// Options whose values are on/off; sorted.
constexpr std::array<int32_t, 30> kBoolOptions = {38,  39,  40,  41,  45,  46,  47,  50,  51,  53,
                                                  54,  55,  56,  57,  58,  59,  62,  63,  65,  169,
                                                  175, 177, 179, 180, 211, 231, 238, 241, 262, 263};

// Decimal, leading white space skipped, reading up to the first character that is not part of the
// number. A value that does not start with a 32-bit number is logged and reads as 0.
// The value itself is not logged: option values are the user's settings.
bool parseNumber(const CLogConfigChangedBase& record, const std::string& text, int32_t& value) {
    try {
        // Leading digits are enough: "12x" gives 12. An empty text or "on" throws invalid_argument
        // and "3000000000" throws out_of_range; both derive from logic_error, so the one handler
        // below takes them.
        value = std::stoi(text);
        return true;
    } catch (const std::logic_error& e) {  // invalid_argument or out_of_range
        TVL_LOG_ERROR("[CLogConfigChangedBase::Load] Error: record "
                      << record.m_id << " of object type " << static_cast<int>(record.m_objectType)
                      << ": an option value is not a number (" << e.what() << ")");
        value = 0;
        return false;
    }
}

// N is deduced because the two lists differ in length. The search halves the range at each step,
// so a code inserted out of ascending order may not be found.
template <size_t N>
bool contains(const std::array<int32_t, N>& sorted, int32_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}
}  // namespace

// The field numbers tie three places together: field n is column n in Load and parameter n in
// Save, for 1 to 8. Adding or moving a column means changing all three.
const CDbTableDef* CLogConfigChangedBase::GetTableDef() {
    // Built on the first call and kept until the program ends, so every caller gets the same
    // pointer. Code elsewhere relies on that when it compares table definitions by address.
    static const CDbTableDef TABLE_DEF("ConfigChanges",
                                       {
                                           ChildIdColumn(),
                                           LogDateColumn(),
                                           FieldDef(2, CDbFieldDef::FT_INT, "Action"),
                                           FieldDef(3, CDbFieldDef::FT_INT, "ChangerType"),
                                           FieldDef(4, CDbFieldDef::FT_INT, "ObjectType"),
                                           FieldDef(5, CDbFieldDef::FT_TEXT, "Name"),
                                           FieldDef(6, CDbFieldDef::FT_TEXT, "OldValue"),
                                           FieldDef(7, CDbFieldDef::FT_TEXT, "NewValue"),
                                           FieldDef(8, CDbFieldDef::FT_CHAR, "Uid"),
                                       },
                                       kParentTable, kChildTriggers);
    return &TABLE_DEF;
}

// The list decides how an option's values are kept and stored. A code missing from it, even an
// unknown one, is treated as numeric.
bool CLogConfigChangedBase::IsStringOption(enLogObjectType type) {
    return contains(kStringOptions, type);
}

// On/off codes are not in the string list, so their changes count as numeric too and their values
// live in m_oldInt and m_newInt.
bool CLogConfigChangedBase::IsBoolOption() const {
    return contains(kBoolOptions, m_objectType);
}

// Depends on both m_action and m_objectType, so the answer is meaningful only after both are set.
// Code 38 with LOG_CHANGE_OPTION_CHANGED is numeric; the same code with any other action keeps its
// values as texts.
bool CLogConfigChangedBase::IsNumericOptChanged() const {
    return m_action == LOG_CHANGE_OPTION_CHANGED && !IsStringOption();
}

void CLogConfigChangedBase::SetChanger(enLogChangerType type, const UUID& changer) {
    m_changerType = type;
    // The user's case assigns an empty UUID instead of skipping the assignment, so a record that
    // is reused does not keep the UUID of an earlier changer.
    m_changerUid = type != LOG_CHANGER_USER ? changer : UUID();
}

bool CLogConfigChangedBase::Load(SQLite::Statement& statement) {
    bool loaded = Guarded("CLogConfigChangedBase::Load", [&] {
        LoadId(statement, 0, m_id);
        LoadStamp(statement, 1, m_logDate);
        m_action = static_cast<enLogChangeAction>(Int(statement, 2));
        m_changerType = static_cast<enLogChangerType>(Int(statement, 3));
        m_objectType = static_cast<enLogObjectType>(Int(statement, 4));
        m_name = Text(statement, 5);
        m_objectUid = UUID(Text(statement, 8));
        m_oldValue = Text(statement, 6);
        m_newValue = Text(statement, 7);
    });
    // Whether the values are numbers is known only once the action and object type have been read,
    // so parsing waits until here. Text records are complete at this point.
    if (!loaded || !IsNumericOptChanged()) {
        return loaded;
    }
    // The single & is deliberate: && would skip the second call when the first fails. With "abc"
    // and "5", m_oldInt becomes 0, m_newInt still becomes 5, and the load fails.
    const bool numbers = parseNumber(*this, m_oldValue, m_oldInt) & parseNumber(*this, m_newValue, m_newInt);
    if (!numbers) {
        return false;
    }
    // The numbers are the values now; the texts were only their carriers.
    m_oldValue.clear();
    m_newValue.clear();
    return true;
}

void CLogConfigChangedBase::Save(SQLite::Statement& statement, OperType type) {
    if (type == OPER_SELECT_KEY) {
        return;
    }
    // Decided once so that both value columns are written in the same form.
    const bool numeric = IsNumericOptChanged();
    BindTimestamp(statement, 1, m_logDate);
    statement.bind(2, static_cast<int32_t>(m_action));
    statement.bind(3, static_cast<int32_t>(m_changerType));
    statement.bind(4, static_cast<int32_t>(m_objectType));
    statement.bind(5, m_name);
    // The column is a text, so a numeric value is stored in decimal, which parseNumber reads back:
    // a switch from 0 to 1 is saved as "0" and "1". For a numeric change the contents of
    // m_oldValue and m_newValue are not written. bind copies the string, so the temporary need not
    // outlive the call.
    statement.bind(6, numeric ? string_format("%d", m_oldInt) : m_oldValue);
    statement.bind(7, numeric ? string_format("%d", m_newInt) : m_newValue);
    statement.bind(8, m_objectUid.toString());
    // The id is column 0 but the last parameter, which lets parameters 1 to 8 keep the numbers of
    // their columns.
    BindId(statement, 9, m_id);
}

// Leaves the values at their defaults, 0 and empty; the caller fills in the pair that fits the
// option's kind before saving.
CLogOptionChangedBase::CLogOptionChangedBase(enLogObjectType type) {
    m_action = LOG_CHANGE_OPTION_CHANGED;
    m_objectType = type;
}

// The type must not be one of kStringOptions. With code 66, for example, Save would take the
// change for a text one and write the empty strings instead of these numbers.
CLogIntOptionChangedBase::CLogIntOptionChangedBase(enLogObjectType type, int oldValue, int newValue) {
    m_action = LOG_CHANGE_OPTION_CHANGED;
    m_objectType = type;
    m_oldInt = oldValue;
    m_newInt = newValue;
}

// The type must be one of kStringOptions; for any other code Save writes m_oldInt and m_newInt,
// both 0 here, and leaves these texts out.
CLogStrOptionChangedBase::CLogStrOptionChangedBase(enLogObjectType type, const char* oldValue, const char* newValue) {
    m_action = LOG_CHANGE_OPTION_CHANGED;
    m_objectType = type;
    m_oldValue = TextOrEmpty(oldValue);
    m_newValue = TextOrEmpty(newValue);
}

// The texts are stored as given for every action except LOG_CHANGE_OPTION_CHANGED, where the type
// must also be a string option.
CLogStringChangedBase::CLogStringChangedBase(enLogObjectType type, enLogChangeAction action, const char* oldValue,
                                             const char* newValue) {
    m_objectType = type;
    m_action = action;
    m_oldValue = TextOrEmpty(oldValue);
    m_newValue = TextOrEmpty(newValue);
}

// The changer stays LOG_CHANGER_USER, as in the other constructors, until SetChanger is called.
CLogObjectChangedBase::CLogObjectChangedBase(enLogObjectType type, enLogChangeAction action, const UUID& object,
                                             const char* name, const char* oldValue, const char* newValue) {
    m_objectType = type;
    m_action = action;
    m_objectUid = object;
    m_name = TextOrEmpty(name);
    m_oldValue = TextOrEmpty(oldValue);
    m_newValue = TextOrEmpty(newValue);
}
