// The realistic log database generator: record kinds, value pools and the write loop.
#include "log_db_generator.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "logdb/log_records.h"
#include "logdb/log_tables.h"

namespace logdbgen {
namespace {

// Texts as users and the product produce them: quotes, percent signs, underscores, non-ASCII.
const char* const kUsers[] = {"alice", "o'brien", "jürgen", "李雷", "user_01", "ЕленаП", "d'artagnan", "admin%1"};
// Entries such as x_%_y.bin hold both LIKE wildcards and %d%s%n.elf holds printf conversions, so a
// path taken from here tests code that builds a pattern or a format string from it.
const char* const kFiles[] = {"invoice_2024.pdf.exe", "100%_free.zip",  "setup (1).msi",  "Привет.docm",
                              "it's-fine.js",         "x_%_y.bin",      "naïve café.scr", "报告_最终.xls",
                              "O'Reilly [eBook].rar", "a\"quoted\".sh", "%d%s%n.elf",     "plain.dll"};
const char* const kFolders[] = {"Downloads", "Desktop", "tmp_files", "Документы", "work/100%", "it's here", "下载"};
const char* const kMalware[] = {"Trojan.Win32.Agent.abc",   "EICAR-Test-File",        "Backdoor.Linux.Mirai_b",
                                "HEUR:Exploit.PDF.Generic", "Worm.VBS.Dinihou'a",     "Adware.Win32.100%Ads",
                                "Rootkit.Linux.Ebury_ёж",   "Malware@#$!.Unknown_%s", "Packed.UPX.Suspicious"};
const char* const kInitiators[] = {"User", "Scheduler", "Administrator 'root'", "Remote console_01", "Агент"};
const char* const kRunTypes[] = {"Manual", "Scheduled", "On boot", "Remote 100%"};
const char* const kScanNames[] = {"Full scan", "Quick scan", "Custom scan: /home/o'brien", "Проверка USB",
                                  "Rating_scan %u"};
const char* const kQuestions[] = {"Allow the program to access the network?", "Block 'setup.exe' from running?",
                                  "Файл заражён. Что сделать?", "Quarantine 100% of the found objects?",
                                  "Run install_helper in the sandbox?"};
const char* const kAdvice[] = {"We recommend blocking it.", "It's safe to allow this.", "Рекомендуется удалить",
                               "Ask your administrator_", "Disinfect, then restart (50% done)"};
const char* const kTreatNames[] = {"Trusted application", "Isolated application", "Limited_user", "Блокировано",
                                   "Installer 'updater'"};
const char* const kConfigNames[] = {"Exclusions",     "Profile 'Quick'",   "Антивирус",       "Proxy server",
                                    "Scan_Schedule1", "Trusted vendors %", "Sandbox 'strict'"};
const char* const kStringValues[] = {
    "/home/o'brien/*", "*.tmp", "C:\\Program Files\\Vendor_%", "proxy.example:8080", "ÿüé", "", "drop table; --"};
const char* const kDevices[] = {"SanDisk Cruzer Blade", "Kingston DataTraveler 3.0", "Samsung_T7 100%",
                                "Устройство USB",       "Apple iPhone 'Work'",       "Generic Mass Storage"};
const char* const kDeviceIds[] = {"USB\\VID_0781&PID_5567\\4C530001", "USB\\VID_0951&PID_1666\\E0D55EA5",
                                  "usb-Samsung_T7_%_S5TH", "USB\\VID_05AC&PID_12A8\\Ёлка"};

// These numbers are cast to enLogObjectType in writeConfigChange, which stores integer old and new
// values for them and text values for the numbers in kStringOptions. A number belongs in one of
// the two lists, not both.
const int32_t kNumericOptions[] = {36, 38, 39, 45, 135, 185, 195, 266};
const int32_t kStringOptions[] = {66, 157, 172, 187, 191, 239, 261};
const CLogMalwareEventBase::enAction kActions[] = {
    CLogMalwareEventBase::ACTION_QUARANTINE, CLogMalwareEventBase::ACTION_DELETE,
    CLogMalwareEventBase::ACTION_IGNORE,     CLogMalwareEventBase::ACTION_DETECT,
    CLogMalwareEventBase::ACTION_ASK,        CLogMalwareEventBase::ACTION_RESTORE,
    CLogMalwareEventBase::ACTION_BLOCK,      CLogMalwareEventBase::ACTION_ADD_TO_EXCLUSIONS};
const enAlertType kAlertTypes[] = {ALERT_ANTIVIRUS, ALERT_FIREWALL,  ALERT_VORPANE,
                                   ALERT_BO,        ALERT_EXECUTION, ALERT_SANDBOX};
const CLogAlertBase::enAnswer kAnswers[] = {
    CLogAlertBase::ANSWER_UNKNOWN,   CLogAlertBase::ANSWER_ALLOW,           CLogAlertBase::ANSWER_DENY,
    CLogAlertBase::ANSWER_TREAT_AS,  CLogAlertBase::ANSWER_SANDBOX,         CLogAlertBase::ANSWER_TIMEOUT,
    CLogAlertBase::ANSWER_DISINFECT, CLogAlertBase::ANSWER_QUARANTINE,      CLogAlertBase::ANSWER_SKIP_ONCE,
    CLogAlertBase::ANSWER_SKIP,      CLogAlertBase::ANSWER_TERMINATE,       CLogAlertBase::ANSWER_FALSE_POSITIVE,
    CLogAlertBase::ANSWER_SHOW,      CLogAlertBase::ANSWER_KEEP_IN_SANDBOX, CLogAlertBase::ANSWER_RUN_OUTSIDE_SANDBOX};
// Combining two enumerators with | gives an int, hence the casts. A connected device is either
// allowed or blocked, and a disconnected one carries neither flag.
const CLogDeviceEvent::EStateFlag kDeviceStates[] = {
    static_cast<CLogDeviceEvent::EStateFlag>(CLogDeviceEvent::STATE_CONNECTED | CLogDeviceEvent::STATE_ALLOWED),
    static_cast<CLogDeviceEvent::EStateFlag>(CLogDeviceEvent::STATE_CONNECTED | CLogDeviceEvent::STATE_BLOCKED),
    CLogDeviceEvent::STATE_DISCONNECTED};

// Holds what one output file needs while it is written: the random stream, the clock, the id
// counter and one prepared insert per record kind. The counter starts at 1, so an instance fits a
// single, still empty database.
class Generator {
public:
    // The mean gap is the span divided by the rows: the default 15552000 seconds over 1000000 rows
    // gives 15. Zero rows would divide by zero, so they get 1. More rows than seconds would give 0
    // and freeze the clock, so the gap is at least 1 and the times then run past the span.
    // Preparing the statements needs the tables to exist already.
    Generator(const Options& options, SQLite::Database& db)
        : m_rng(options.seed),
          m_time(options.firstLogDate),
          m_meanGap(options.rows ? std::max<int64_t>(1, options.spanSeconds / static_cast<int64_t>(options.rows)) : 1),
          m_jobs(db, CLogJobBase::GetTableDef()->GetInsertSql()),
          m_avEvents(db, CLogMalwareEventBase::GetTableDef()->GetInsertSql()),
          m_configChanges(db, CLogConfigChangedBase::GetTableDef()->GetInsertSql()),
          m_alerts(db, CLogAlertBase::GetTableDef()->GetInsertSql()),
          m_deviceEvents(db, CLogDeviceEvent::GetTableDef()->GetInsertSql()) {}

    Counts run(uint64_t rows, const Mix& mix) {
        // The order here fixes the kind numbers in the switch below, so the two must change
        // together.
        const unsigned weights[] = {mix.jobs, mix.avEvents, mix.configChanges, mix.alerts, mix.deviceEvents};
        unsigned totalWeight = 0;
        for (unsigned w : weights) {
            totalWeight += w;
        }
        // Checked before the loop because below(0) would divide by zero. It throws even when no
        // rows are asked for.
        if (totalWeight == 0) {
            throw std::runtime_error("the mix gives every record kind the weight 0");
        }
        Counts counts;
        for (uint64_t i = 0; i < rows; ++i) {
            // The clock moves before the record is written, by 0 to twice the mean gap. With a
            // mean of 15 that is 0 to 30 seconds, so neighbouring records can share a second but
            // never go back in time.
            advanceTime();
            unsigned r = static_cast<unsigned>(below(totalWeight));
            int kind = 0;
            // Walks the weights until r falls inside one. With 10:60:10:15:5 and r = 72, taking
            // off 10 leaves 62, taking off 60 leaves 2, and 2 is below 10, so kind 2 is chosen. A
            // weight of 0 is stepped over, and since r starts below the total the walk ends inside
            // the array.
            while (r >= weights[kind]) {
                r -= weights[kind++];
            }
            switch (kind) {
                case 0:
                    writeJob();
                    ++counts.jobs;
                    break;
                case 1:
                    writeAvEvent();
                    ++counts.avEvents;
                    break;
                case 2:
                    writeConfigChange();
                    ++counts.configChanges;
                    break;
                case 3:
                    writeAlert();
                    ++counts.alerts;
                    break;
                default:
                    writeDeviceEvent();
                    ++counts.deviceEvents;
                    break;
            }
        }
        return counts;
    }

private:
    // Gives 0 to n - 1; n must not be 0. The standard fixes the output of mt19937_64 but not the
    // algorithm of its distributions, so a plain remainder keeps a seed's values the same across
    // standard libraries.
    uint64_t below(uint64_t n) { return m_rng() % n; }
    // Takes one draw whatever the percentage, 0 and 100 included.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, size_t N>
    T pick(const T (&pool)[N]) {
        // The choice goes by position, so adding to a pool or reordering it changes the file that
        // a given seed produces.
        return pool[below(N)];
    }

    // Drawn from the seeded generator, so that the same seed gives the same file.
    UUID randomUuid() {
        _GUUID value;
        value.Data1 = static_cast<uint32_t>(m_rng());
        value.Data2 = static_cast<uint16_t>(m_rng());
        value.Data3 = static_cast<uint16_t>(m_rng());
        for (auto& byte : value.Data4) {
            byte = static_cast<uint8_t>(m_rng());
        }
        return UUID(value);
    }

    // Times grow with the record ids, as the agent logs them, with irregular gaps.
    void advanceTime() { m_time += static_cast<int64_t>(below(static_cast<uint64_t>(2 * m_meanGap) + 1)); }
    // Stays the same until the next advanceTime, so the other times of a record can be counted
    // from m_time as offsets to its log date.
    CDbRecord::time_point now() const { return CDbRecord::FromSeconds(m_time); }

    std::string path() {
        std::ostringstream out;
        // Gives for example /home/alice/Desktop/plain.dll. A folder entry may itself hold a slash,
        // as work/100% does, which makes the path one level deeper.
        out << "/home/" << pick(kUsers) << "/" << pick(kFolders) << "/" << pick(kFiles);
        return out.str();
    }

    // Binds the record, lets some nullable parameters go NULL, executes, and returns the new id.
    template <typename Record>
    uint64_t write(SQLite::Statement& statement, Record& record, std::initializer_list<int> nullable,
                   unsigned nullPercent) {
        // The statement is still stepped from the previous row, and SQLite refuses new bindings
        // until it is reset. A reset keeps the old values, so they are cleared too; otherwise a
        // parameter that Save leaves unbound would repeat the last row's value.
        statement.reset();
        statement.clearBindings();
        record.Save(statement, CDbRecord::OPER_FULL);
        // The indexes are SQLite parameter positions, counted from 1, in the table's insert
        // statement. A change in the order of its columns means revising the lists that the
        // callers pass. This loop has to follow Save, which would bind over the NULLs.
        for (int index : nullable) {
            if (chance(nullPercent)) {
                statement.bind(index);
            }
        }
        statement.exec();
        return m_nextId++;  // a new file: Events ids count from 1
    }

    // Every random draw is a statement of its own: the order in which a call's arguments are
    // evaluated differs between compilers, and the same seed must give the same file.
    void writeJob() {
        CLogJobBase job;
        // Of ten equal outcomes, four are updates, four are scans, one is a clear with its result
        // and one is a clear made by the user.
        const uint64_t kind = below(10);
        if (kind < 4) {
            CLogAvUpdate update(static_cast<unsigned>(20240000 + below(9999)));
            // One job in ten skips UpdateComplete and stays as its constructor left it, so the log
            // also holds jobs without a result.
            if (chance(90)) {
                const unsigned newVersion = update.m_outParam1 + 1 + static_cast<unsigned>(below(5));
                const unsigned code = chance(85) ? 0 : 0x80070005;
                update.UpdateComplete(newVersion, code);
            }
            job = update;
        } else if (kind < 8) {
            const UUID scanId = randomUuid();
            CLogAvScan scan(scanId, pick(kScanNames));
            if (chance(90)) {
                const unsigned scanned = static_cast<unsigned>(below(500000));
                // The second draw can also be 0, so slightly more than 75% of the completed scans
                // find nothing: 75% plus a thirtieth of the remaining 25%.
                const unsigned found = chance(75) ? 0 : static_cast<unsigned>(below(30));
                const unsigned code = chance(90) ? 0 : 1;
                scan.UpdateComplete(scanned, found, code);
            }
            job = scan;
        } else if (kind == 8) {
            const std::string folder = chance(50) ? std::string("/var/backups/vexlogs_") + pick(kFolders) : "";
            CLogDbClear clear(folder);
            clear.UpdateComplete(0);
            job = clear;
        } else {
            // This kind writes its own row, so it leaves before the shared fields below are filled
            // in and a second row is written.
            writeUserClearJob();
            return;
        }
        // The shared fields are set after the branches because assigning the finished object to
        // job replaces what job held before.
        job.m_logDate = now();
        // A completed job ends 0 to 3599 seconds after its log date, which may be later than the
        // log dates of the records that follow it.
        if (job.IsCompleted()) {
            job.m_completeDate = CDbRecord::FromSeconds(m_time + static_cast<int64_t>(below(3600)));
        }
        // A uid that the job already carries is kept, and a new one is drawn just for an empty
        // one.
        if (job.m_uid.empty()) {
            job.m_uid = randomUuid().toString();
        }
        job.m_initiator = pick(kInitiators);
        job.m_runType = pick(kRunTypes);
        job.m_userName = pick(kUsers);
        write(m_jobs, job, {3, 7, 9, 10, 11}, 15);
    }

    // The row the viewer writes when the user clears the log: everything it does not name is NULL.
    void writeUserClearJob() {
        CLogDbClear clear;
        clear.m_logDate = now();
        clear.m_completeDate = CDbRecord::FromSeconds(m_time + 1);
        clear.m_uid = randomUuid().toString();
        // At 100 percent each listed parameter becomes NULL, whatever Save bound there.
        write(m_jobs, clear, {3, 7, 9, 10, 11}, 100);
    }

    void writeAvEvent() {
        CLogMalwareEventBase event;
        event.m_logDate = now();
        event.m_path = path();
        event.m_malware = pick(kMalware);
        event.m_action = pick(kActions);
        event.m_status = chance(92) ? CLogMalwareEventBase::STATUS_SUCCESS : CLogMalwareEventBase::STATUS_FAILURE;
        // The scan id is drawn afresh and not taken from a scan job written earlier, so a join
        // from events to jobs should not be expected to match.
        if (chance(60)) {
            event.m_scanId = randomUuid().toString();
        }
        for (auto& byte : event.m_sha1) {
            byte = static_cast<unsigned char>(below(256));
        }
        // The emptiness test comes first because below(0) would divide by zero: until the first
        // alert is written there is nothing to refer to. The reference points back to a row that
        // is already in the file.
        if (!m_alertIds.empty() && chance(20)) {
            event.m_alertId = m_alertIds[below(m_alertIds.size())];
        }
        remember(m_avEventIds, write(m_avEvents, event, {3, 6, 7, 8}, 8));
    }

    void writeConfigChange() {
        CLogConfigChangedBase change;
        // The draw of 0 to 5 is cast straight to the enum, so it depends on the numeric values of
        // the actions. An action numbered above 5 would not appear until this range grows.
        change.m_action = static_cast<enLogChangeAction>(below(6));
        if (change.m_action == LOG_CHANGE_OPTION_CHANGED && chance(60)) {
            change.m_objectType = static_cast<enLogObjectType>(pick(kNumericOptions));
            // Object type 185 takes values from 0 to 65535 and the other numeric ones from 0 to 9.
            // Old and new are drawn independently, so they can be equal.
            const uint64_t range = change.m_objectType == 185 ? 65536 : 10;
            change.m_oldInt = static_cast<int32_t>(below(range));
            change.m_newInt = static_cast<int32_t>(below(range));
        } else {
            // A changed option is identified by its type alone. The other actions concern a named
            // object, so they take any type from 1 to 270 together with a uid and a name.
            if (change.m_action == LOG_CHANGE_OPTION_CHANGED) {
                change.m_objectType = static_cast<enLogObjectType>(pick(kStringOptions));
            } else {
                change.m_objectType = static_cast<enLogObjectType>(1 + below(270));
                change.m_objectUid = randomUuid();
                change.m_name = pick(kConfigNames);
            }
            change.m_oldValue = pick(kStringValues);
            change.m_newValue = pick(kStringValues);
        }
        const auto changer = static_cast<enLogChangerType>(below(6));
        // The uid is drawn for every changer kind, so the number of draws does not depend on which
        // one came up.
        change.SetChanger(changer, randomUuid());
        change.m_logDate = now();
        write(m_configChanges, change, {5, 8}, 10);
    }

    void writeAlert() {
        CLogAvAlert alert;
        alert.m_logDate = now();
        alert.m_advice = pick(kAdvice);
        alert.m_question = pick(kQuestions);
        alert.m_alertType = pick(kAlertTypes);
        // Half of the alerts point to one of the recent malware events, once there is one.
        // Together with the alert ids used in writeAvEvent, this gives references in both
        // directions between the two kinds.
        if (!m_avEventIds.empty() && chance(50)) {
            alert.setEventId(m_avEventIds[below(m_avEventIds.size())]);
        }
        // The answer and its time are set together, 0 to 119 seconds after the alert. The other
        // 20% keep the record's initial values for both.
        if (chance(80)) {
            alert.m_answer = pick(kAnswers);
            alert.m_answeredTime = CDbRecord::FromSeconds(m_time + static_cast<int64_t>(below(120)));
        }
        // A draw of 5, binary 0101, becomes 0x500 and sets bits 8 and 10.
        alert.m_flags = static_cast<int32_t>(below(16)) << 8;  // any combination of the four flags
        alert.m_treatName = pick(kTreatNames);
        remember(m_alertIds, write(m_alerts, alert, {4, 8, 9}, 15));
    }

    void writeDeviceEvent() {
        CLogDeviceEvent event;
        event.m_logDate = now();
        event.m_name = pick(kDevices);
        event.m_identifier = pick(kDeviceIds);
        event.m_state = pick(kDeviceStates);
        // The returned id is dropped because no other record refers to a device event.
        write(m_deviceEvents, event, {3}, 10);
    }

    // Later records refer to recent ones: keep a window of the newest ids.
    static void remember(std::vector<uint64_t>& ids, uint64_t id) {
        constexpr size_t kWindow = 64;
        // Ids are added in rising order, so the first is the oldest. Dropping it moves at most 63
        // numbers, which costs little at this size.
        if (ids.size() == kWindow) {
            ids.erase(ids.begin());
        }
        ids.push_back(id);
    }

    // The single source of randomness. One draw added, removed or moved shifts the values that
    // come after it, and with them the file for a given seed.
    std::mt19937_64 m_rng;
    int64_t m_time;
    int64_t m_meanGap;
    // One counter for all five statements, counted here and not read back from SQLite. An insert
    // that bypassed write would put the remembered ids out of step with the rows.
    uint64_t m_nextId = 1;
    std::vector<uint64_t> m_avEventIds;
    std::vector<uint64_t> m_alertIds;
    SQLite::Statement m_jobs;
    SQLite::Statement m_avEvents;
    SQLite::Statement m_configChanges;
    SQLite::Statement m_alerts;
    SQLite::Statement m_deviceEvents;
};

}  // namespace

bool parseMix(const std::string& text, Mix& mix) {
    unsigned values[5];
    char tail = 0;
    // The trailing %c catches leftovers: 1:2:3:4:5 converts five items, 1:2:3:4:5x six and 1:2:3
    // three, so exactly 5 means a complete text. On failure mix keeps its old values. Five zeros
    // pass here and are refused later by Generator::run.
    if (std::sscanf(text.c_str(), "%u:%u:%u:%u:%u%c", &values[0], &values[1], &values[2], &values[3], &values[4],
                    &tail) != 5) {
        return false;
    }
    mix = Mix{values[0], values[1], values[2], values[3], values[4]};
    return true;
}

Counts generate(const Options& options) {
    struct stat info {};
    // lstat does not follow links, so even a symbolic link that points nowhere counts as an
    // existing file.
    if (lstat(options.path.c_str(), &info) == 0) {
        throw std::runtime_error("the output file exists already: " + options.path);
    }
    SQLite::Database db(options.path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The page size has to be set before the first table is created, since it is fixed once the
    // database has content.
    db.exec("PRAGMA page_size = 4096;");
    db.exec("PRAGMA journal_mode = MEMORY;");
    // Without syncs a power cut can leave a damaged file, which is acceptable for data that the
    // same options can produce again.
    db.exec("PRAGMA synchronous = OFF;");
    db.exec("PRAGMA cache_size = -262144;");  // 256 MiB: a million rows stay in memory while written
    // SQLite ignores this setting inside a transaction, so it has to come before the one below.
    db.exec("PRAGMA foreign_keys = ON;");
    // A single transaction spares a commit per row. If anything below throws, the destructor rolls
    // it back.
    SQLite::Transaction transaction(db);
    for (const CDbTableDef* table : CLogTables::s_LogTables) {
        db.exec(table->GetCreateSql());
    }
    // The generator is a temporary, so its prepared statements are finalized at the end of this
    // line, before the commit and before the database closes. The tables must exist by now because
    // its constructor prepares the inserts.
    Counts counts = Generator(options, db).run(options.rows, options.mix);
    transaction.commit();
    return counts;
}

}  // namespace logdbgen
