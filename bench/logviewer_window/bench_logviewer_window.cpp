// What one user action costs in the log viewer's window on a generated log file: the count queries
// it runs (every statement of the process is counted through SQLite itself, the window's status
// counts and the table models' own), its wall time and the status text it leaves.
//   bench_logviewer_window [--rows N] [--repeat R]
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "log_db_generator.h"
#include "logviewer/window/highlight_calendar_widget.h"
#include "logviewer/window/main_window.h"
#include "support/temp_dir.h"

namespace {

// The window counts with "select count(*)", the table models' sources with "SELECT Count(*)".
std::atomic<int> g_windowCounts{0};
// Atomic because SQLite runs the trace callback on whichever thread executes the statement.
std::atomic<int> g_modelCounts{0};
std::atomic<int> g_statements{0};

// SQLite calls this as a statement starts. The match is case-sensitive on the first 15 characters,
// the full length of "select count(*)", so the letter case alone tells the two sources apart;
// other statements raise only g_statements.
int traceStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    ++g_statements;
    if (sql && strncmp(sql, "select count(*)", 15) == 0) {
        ++g_windowCounts;
    } else if (sql && strncmp(sql, "SELECT Count(*)", 15) == 0) {
        ++g_modelCounts;
    }
    return 0;
}

// Every connection opened from now on reports its statements.
int watchConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    // The mask asks for SQLITE_TRACE_STMT alone, which is why traceStatement may cast its third
    // argument to a statement.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    // Another result would make the opening of the connection fail.
    return SQLITE_OK;
}

QAction* actionNamed(const CMainWindow& window, const char* text) {
    // The text is compared with its mnemonic, so "&Current Week" matches and "Current Week" does
    // not.
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QLatin1String(text)) {
            return action;
        }
    }
    return nullptr;
}

QString statusText(const CMainWindow& window) {
    // Labels nested deeper in the status bar are passed over; with no direct label the text is
    // empty.
    QLabel* label = window.statusBar()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return label ? label->text() : QString();
}

struct Action {
    // Printed in the table, and its first letter also sets the number of runs in main().
    const char* name;
    std::function<void()> run;
    // The empty default lets main() call it unconditionally; calling an empty std::function would
    // throw.
    std::function<void()> prepare = [] {};  // before each run, not measured
};

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    uint64_t rows = 100000;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 < argc && option == "--rows") {
            rows = std::stoull(argv[++i]);
        } else if (i + 1 < argc && option == "--repeat") {
            // At least one run, as the means divide by the count and the median needs an element.
            repeat = std::max(1, std::stoi(argv[++i]));
        } else {
            fprintf(stderr, "usage: bench_logviewer_window [--rows N] [--repeat R]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    TempDir dir;
    logdbgen::Options options;
    options.path = dir.file("vexlogs.sdb");
    options.rows = rows;
    logdbgen::generate(options);
    // Registered after the log is generated and before the window opens it, since only connections
    // opened later get the hook.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection));

    CMainWindow window;
    if (!window.attachLogFile(QString::fromStdString(options.path))) {
        fprintf(stderr, "bench_logviewer_window: cannot open the generated file\n");
        return 1;
    }
    window.show();
    // Handles the events of the first showing here, so that they are not charged to the first
    // action.
    QApplication::processEvents();
    auto* tabs = qobject_cast<QTabWidget*>(window.centralWidget());
    const QStringList kinds = {window.antivirusEventsStr(), window.alertsEventsStr(), window.tasksEventsStr(),
                               window.configurationEventsStr(), window.deviceEventsStr()};
    auto* lower = window.findChildren<CHighlightCalendarWidget*>().value(1);
    // Both variables keep their value between runs, and two actions share toggle.
    int kind = 0;
    bool toggle = false;
    // The order matters: the first action opens the tabs that the later ones work on.
    const std::vector<Action> actions = {
        {"open the next kind's tab", [&] { window.jumpToTab(kinds[kind++ % kinds.size()]); }},
        {"switch tabs (5 open)", [&] { tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count()); }},
        {"Current Week / Month (5 tabs)",
         [&] { actionNamed(window, (toggle = !toggle) ? "&Current Week" : "&Current Month")->trigger(); }},
        {"Refresh (5 tabs)", [&] { actionNamed(window, "Refresh")->trigger(); }},
        {"lower calendar day (5 tabs)",
         [&] {
             // Alternates two days that every month has, so each run changes the selection. After
             // five week/month runs toggle is true, so the first day picked here is 11, then 10.
             toggle = !toggle;
             lower->setSelectedDate(QDate(lower->yearShown(), lower->monthShown(), toggle ? 10 : 11));
         }},
        {"Entire Period after a month (5 tabs)", [&] { actionNamed(window, "&Entire Period")->trigger(); },
         [&] { actionNamed(window, "&Current Month")->trigger(); }},
    };

    printf("%llu generated records; per action: mean queries over %d runs, median time\n",
           static_cast<unsigned long long>(rows), repeat);
    printf("%-32s %14s %13s %11s %8s  %s\n", "action", "window counts", "model counts", "statements", "ms", "status");
    for (const Action& action : actions) {
        std::vector<double> times;
        int windowCounts = 0;
        int modelCounts = 0;
        int statements = 0;
        // Only the first action's name starts with a lowercase "o"; it runs five times whatever
        // --repeat says, once per kind.
        const int runs = action.name[0] == 'o' ? 5 : repeat;  // five kinds to open
        for (int r = 0; r < runs; ++r) {
            action.prepare();
            QApplication::processEvents();
            // Reset only after the preparation and its pending events, which keeps their queries
            // out of the counts.
            g_windowCounts = 0;
            g_modelCounts = 0;
            g_statements = 0;
            const auto start = std::chrono::steady_clock::now();
            action.run();
            QApplication::processEvents();  // the views fetch their first page
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            windowCounts += g_windowCounts.load();
            modelCounts += g_modelCounts.load();
            statements += g_statements.load();
        }
        // Sorted for the median: five runs give index 2, the third fastest; four also give index
        // 2, the slower of the middle pair.
        std::sort(times.begin(), times.end());
        printf("%-32s %14.1f %13.1f %11.1f %8.1f  %s\n", action.name, double(windowCounts) / runs,
               double(modelCounts) / runs, double(statements) / runs, times[times.size() / 2],
               qPrintable(statusText(window)));
        fflush(stdout);
    }
    return 0;
}
