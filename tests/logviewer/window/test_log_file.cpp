// The window's log file commands: loadDatabase's checks and their boxes, a rejected file leaving
// the open one in use, the rebuild of the tabs, and File > Clear through the fake agent.
#include <SQLiteCpp/Database.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <fstream>
#include <random>

#include "fake-agent/fake_agent_process.h"
#include "ipc/address.h"
#include "ipc/ipc_module.h"
#include "logdb/log_converter.h"
#include "logviewer/link/agent_link.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "window_test_support.h"

namespace {

using namespace windowtest;
using namespace std::chrono_literals;

// Answers every message box that opens with `button`, keeping its icon and text.
class BoxAnswerer : public QObject {
public:
    // Polls with a timer because a message box blocks its caller in a nested event loop, where
    // timers still fire. Create the object before the call that opens the box; once it is
    // destroyed its timer stops and further boxes go unanswered.
    explicit BoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok) : m_button(button) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Icon and text are recorded before the click, since the click ends the box.
                icons.push_back(box->icon());
                texts << box->text();
                // The & is applied before the ?:, so this first asks whether the box offers the
                // wanted button. With No wanted, a box that has only Ok gets Ok, because button()
                // would return null for a button the box lacks.
                box->button(box->standardButtons() & m_button ? m_button : QMessageBox::Ok)->click();
            }
        });
        m_timer.start();
    }
    // Grows together with texts: the same index in both belongs to the same box.
    std::vector<QMessageBox::Icon> icons;
    QStringList texts;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

// Processes Qt events before each check of the condition. The test body runs no event loop of its
// own, so without this the replies, timers and queued calls the condition waits for would not be
// delivered.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds limit = 5s) {
    return eventually(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return done();
        },
        limit);
}

// Loads every page of the model and counts the records, so the result is the size of the table
// under the tab's filter and not just the rows fetched so far.
int allRows(CDBTableModel* model) {
    return static_cast<int>(allModelIds(model).size());
}

TEST(LogFile, ARejectedFileShowsItsBoxAndLeavesTheOpenFileInUse) {
    GeneratedLog open(40);
    Window w;
    ASSERT_TRUE(w.window->loadDatabase(QString::fromStdString(open.path())));
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    const int rows = allRows(w.currentModel());
    ASSERT_GT(rows, 0);

    GeneratedLog newer(5);
    // The file's version is kept in SQLite's user_version. One above the top version counts as
    // newer than the application and one below as the old format, and the records themselves stay
    // untouched.
    exec(newer, QStringLiteral("PRAGMA user_version = %1").arg(CLogConverter::GetTopDbVersion() + 1));
    GeneratedLog older(5);
    exec(older, QStringLiteral("PRAGMA user_version = %1").arg(CLogConverter::GetTopDbVersion() - 1));
    const QString missing = QString::fromStdString(open.dir.file("missing.sdb"));
    struct Case {
        QString path;
        QMessageBox::Icon icon;
        QString text;
    };
    const std::vector<Case> cases = {
        {missing, QMessageBox::Critical, QStringLiteral("Error! File '%1' doesn't exist.").arg(missing)},
        {QString::fromStdString(newer.path()), QMessageBox::Warning,
         QStringLiteral("Error! File '%1' is newer than application.").arg(QString::fromStdString(newer.path()))},
        {QString::fromStdString(older.path()), QMessageBox::Question,
         QStringLiteral("Log file '%1' is in old format. Would you like to convert it?")
             .arg(QString::fromStdString(older.path()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // No declines the offer to convert the old file, so loadDatabase must return false there
        // as well. A box without a No button is answered with Ok. A new answerer for each case
        // keeps the count of boxes at one.
        BoxAnswerer answer(QMessageBox::No);
        EXPECT_FALSE(w.window->loadDatabase(c.path));
        ASSERT_EQ(1, answer.texts.size());
        EXPECT_EQ(c.icon, answer.icons.front());
        EXPECT_EQ(c.text, answer.texts.front());
        // The tab and the counts still read the file that was open.
        w.window->updateViewsAfterReloadDB();
        // currentModel is asked again because the rebuild may have replaced the model. The
        // rejected logs were generated with only 5 records, so a window that had switched to one
        // of them would show another count.
        EXPECT_EQ(rows, allRows(w.currentModel()));
    }
}

// Files that hold no log: each is refused by File > Open and by attachLogFile alike, and the open
// log stays in the tabs and counts.
TEST(LogFile, AFileThatIsNoLogIsRefusedAsInvalidAndTheOpenLogStays) {
    GeneratedLog open(40);
    Window w(open);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    const int rows = allRows(w.currentModel());
    ASSERT_GT(rows, 0);
    const QString status = w.status();

    TempDir dir;
    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned.
    const auto write = [&dir](const char* name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return QString::fromStdString(dir.file(name));
    };
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(33);
    std::string noise(5000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    const QString unrelated = QString::fromStdString(dir.file("unrelated.sdb"));
    // The file is a proper SQLite database, but it has none of the log's tables. The temporary
    // connection closes at the end of the statement, before the window tries the file.
    SQLite::Database(unrelated.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("CREATE TABLE Notes (Id INTEGER PRIMARY KEY, Text TEXT)");
    GeneratedLog lacking(5);
    // This log and the next one keep the generated version number and differ only in their schema,
    // one by a missing table and the other by an extra column. Both must be refused, so a matching
    // version alone is not enough.
    exec(lacking, QStringLiteral("DROP TABLE DeviceEvents"));
    GeneratedLog otherColumns(5);
    exec(otherColumns, QStringLiteral("ALTER TABLE Alerts ADD COLUMN Extra TEXT"));
    // SQLite opens a file of zero bytes as a database without tables, so empty.sdb tests a
    // different path from the random bytes.
    const QStringList files = {write("noise.sdb", noise), write("empty.sdb", ""), unrelated,
                               QString::fromStdString(lacking.path()), QString::fromStdString(otherColumns.path())};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        BoxAnswerer answer;
        EXPECT_FALSE(w.window->loadDatabase(file));
        ASSERT_EQ(1, answer.texts.size());
        EXPECT_EQ(QMessageBox::Critical, answer.icons.front());
        EXPECT_EQ(QStringLiteral("Error! Log file isn't valid."), answer.texts.front());
        // The answerer is still alive here, so a box opened by this call would be closed and could
        // not block the test.
        EXPECT_FALSE(w.window->attachLogFile(file));
        w.window->updateViewsAfterReloadDB();
        EXPECT_EQ(rows, allRows(w.currentModel()));
        EXPECT_EQ(status, w.status());
    }
}

TEST(LogFile, AnAcceptedFileRebuildsEveryTabInOrderOnTheNewFile) {
    GeneratedLog first(40);
    Window w;
    w.window->openDefaultTable(LOG_TABLE_TASKS);  // made before any file: no model
    ASSERT_TRUE(w.window->loadDatabase(QString::fromStdString(first.path())));
    w.window->jumpToTab(w.window->antivirusEventsStr());
    w.window->jumpToTab(w.window->alertsEventsStr());
    // Selects the middle tab. After the rebuild neither the first tab nor the last one opened
    // would pass for the restored selection.
    w.tabs()->setCurrentIndex(1);
    GeneratedLog second(400);
    ASSERT_TRUE(w.window->loadDatabase(QString::fromStdString(second.path())));
    w.window->updateViewsAfterReloadDB();
    ASSERT_EQ(3, w.tabs()->count());
    EXPECT_EQ(w.window->tasksEventsStr(), w.tabs()->tabText(0));
    EXPECT_EQ(w.window->antivirusEventsStr(), w.tabs()->tabText(1));
    EXPECT_EQ(w.window->alertsEventsStr(), w.tabs()->tabText(2));
    EXPECT_EQ(1, w.tabs()->currentIndex());
    EXPECT_EQ(second.counts.avEvents, static_cast<uint64_t>(allRows(w.currentModel())));
    // This tab was opened before any file was loaded and had no model then. The rebuild must give
    // it one that reads the second file.
    w.tabs()->setCurrentIndex(0);
    ASSERT_NE(nullptr, w.currentModel());
    EXPECT_EQ(second.counts.jobs, static_cast<uint64_t>(allRows(w.currentModel())));
}

TEST(LogFile, ClearAsksTheAgentAndShowsItsAnswerThenRebuildsTheTabs) {
    GeneratedLog log(40);
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    SocketTempDir dir;
    const std::string socket = dir.path() + "/agent.sock";
    FakeAgentProcess agent(FAKE_AGENT_PATH, {"--socket", socket});
    // The agent prints this line once it accepts connections. Connecting earlier could fail
    // because the socket may not exist yet.
    ASSERT_FALSE(agent.waitLine("listening").empty());
    IPCModule::setIPCName("LogViwerClient");
    const communicator::ExtAddress address(socket, 0, std::make_shared<UNIXSocketFactory>());
    ASSERT_EQ(0, IPCModule::Instance()->connect(address, std::make_shared<LogViwer::IPCHandlerFactory>(),
                                                std::make_shared<LogViwer::IPCConnectorDelegate>()));
    QAction* clear = w.action(QStringLiteral("Clear"));
    // The action is enabled only after the connection has been reported to the window, which takes
    // a few turns of the event loop.
    ASSERT_TRUE(pumpUntil([&] { return clear->isEnabled(); }));

    struct Case {
        int result;
        QMessageBox::Icon icon;
        QString text;
    };
    const std::vector<Case> cases = {
        {0, QMessageBox::Information, QStringLiteral("Logs were successfully cleared.")},
        {1, QMessageBox::Critical, QStringLiteral("There was an error while logs clearing attempt.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Sets the result the agent will give to the next clear. Waiting for its "ok" makes sure
        // that the setting is in place before the request is sent.
        agent.send("clear-result " + std::to_string(c.result));
        ASSERT_EQ("ok", agent.waitLine("ok"));
        // Kept only to compare addresses: the rebuild replaces the view, so this pointer may no
        // longer be followed after the clear.
        QTableView* before = w.currentView();
        BoxAnswerer answer;
        clear->trigger();
        EXPECT_EQ("clear vexdblogs " + std::to_string(c.result), agent.waitLine("clear"));
        // Waits for both the box and the new view, as both happen while events are processed. The
        // view must change for result 1 too, so the tabs are rebuilt even after an unsuccessful
        // clear.
        ASSERT_TRUE(pumpUntil([&] { return !answer.texts.isEmpty() && w.currentView() != before; }));
        EXPECT_EQ(c.icon, answer.icons.front());
        EXPECT_EQ(c.text, answer.texts.front());
    }
    agent.send("drop");
    EXPECT_TRUE(pumpUntil([&] { return !clear->isEnabled(); }));
}

// The agent closes the connection while a clear waits for its answer: a box says the logs may not
// have been cleared, and the tabs show the log as it is.
TEST(LogFile, AClearWhoseConnectionEndsBeforeTheAnswerSaysTheLogsMayNotBeCleared) {
    GeneratedLog log(40);
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    SocketTempDir dir;
    const std::string socket = dir.path() + "/agent.sock";
    FakeAgentProcess agent(FAKE_AGENT_PATH, {"--socket", socket});
    ASSERT_FALSE(agent.waitLine("listening").empty());
    // With "none" the agent notes the request but sends no answer, so the clear stays pending
    // until the connection is dropped.
    agent.send("clear-result none");
    ASSERT_EQ("ok", agent.waitLine("ok"));
    IPCModule::setIPCName("LogViwerClient");
    const communicator::ExtAddress address(socket, 0, std::make_shared<UNIXSocketFactory>());
    ASSERT_EQ(0, IPCModule::Instance()->connect(address, std::make_shared<LogViwer::IPCHandlerFactory>(),
                                                std::make_shared<LogViwer::IPCConnectorDelegate>()));
    QAction* clear = w.action(QStringLiteral("Clear"));
    ASSERT_TRUE(pumpUntil([&] { return clear->isEnabled(); }));
    QTableView* before = w.currentView();
    BoxAnswerer answer;
    clear->trigger();
    // Seeing this line before the drop proves that the request reached the agent. The connection
    // then ends between request and answer, and not before the request.
    EXPECT_EQ("clear vexdblogs none", agent.waitLine("clear"));
    agent.send("drop");
    ASSERT_TRUE(pumpUntil([&] { return !answer.texts.isEmpty() && w.currentView() != before; }));
    ASSERT_EQ(1, answer.texts.size());
    EXPECT_EQ(QMessageBox::Warning, answer.icons.front());
    EXPECT_EQ(QStringLiteral("The connection to the agent ended before it answered: the logs may not have been cleared."),
              answer.texts.front());
    EXPECT_FALSE(clear->isEnabled());
}

}  // namespace

namespace {

TEST(LogFile, ExportOfATabWithoutLoadedRowsOnlySaysThereIsNothingToExport) {
    GeneratedLog log(40);
    Window w(log);
    for (bool withTab : {false, true}) {
        SCOPED_TRACE(withTab);
        if (withTab) {
            // The table has records, but none is fetched yet.
            w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
            // A sort leaves the model without rows until someone fetches, as the next check
            // confirms. The export must look at the loaded rows and not at the table, which has
            // records.
            w.currentModel()->sort(1, Qt::AscendingOrder);
            ASSERT_EQ(0, w.currentModel()->rowCount());
        }
        BoxAnswerer answer;
        w.window->slt_export();
        ASSERT_EQ(1, answer.texts.size());
        EXPECT_EQ(QMessageBox::Information, answer.icons.front());
        EXPECT_EQ(QStringLiteral("Nothing to export because no log records are selected."), answer.texts.front());
    }
}

}  // namespace
