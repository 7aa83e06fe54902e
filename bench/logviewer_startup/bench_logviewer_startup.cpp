// bench_logviewer_startup: the log viewer's start-up on a generated log of every kind, as main()
// runs it (a new window, the log file, the antivirus tab, the event calendar, the status bar) until
// the antivirus view has painted its first page, beside the floor: the same SQL through the bare
// sqlite3 C API (the calendar's four distinct-day queries, the row count and the first page by Id,
// as the tab first sorts).
//
//   bench_logviewer_startup [--rows N] [--repeat R] [--fixtures DIR]
#include <sqlite3.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEvent>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_db_generator.h"
#include "logviewer/window/main_window.h"
#include "side_by_side.h"

namespace {

using sidebyside::Clock;
using sidebyside::msSince;

// Notes the first paint of a view's viewport that shows rows.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QTableView* view) : m_view(view) { view->viewport()->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_view->model() && m_view->model()->rowCount() > 0) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTableView* m_view;
};

// main()'s start-up on `path`; the rows of the first painted page (0 when nothing was painted in
// a minute).
size_t viewerStartup(const std::string& path) {
    CMainWindow window;
    window.show();
    if (!window.loadDatabase(QString::fromStdString(path))) {
        std::fprintf(stderr, "bench_logviewer_startup: the window rejected %s\n", path.c_str());
        std::exit(1);
    }
    window.openDefaultTable(LOG_TABLE_AV_EVENTS);
    window.loadDataEventsToCalendar();
    window.updateStatusBar();
    auto* view = qobject_cast<QTableView*>(window.findChild<QTabWidget*>()->currentWidget());
    if (!view) {
        return 0;
    }
    FirstPaint paint(view);
    const auto start = Clock::now();
    while (!paint.painted && msSince(start) < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return paint.painted ? static_cast<size_t>(view->model()->rowCount()) : 0;
}

// Steps `sql` to its end, reading every column as text as a page would; the rows it gave.
size_t floorRun(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            sqlite3_column_text(statement, column);
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

size_t floorStartup(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (const char* table : {"AvEvents", "Alerts", "Jobs", "ConfigChanges"}) {
        const std::string days = std::string(
                                     "SELECT DISTINCT strftime('%m/%d/%Y', datetime([LogDate], 'unixepoch'), "
                                     "'localtime') FROM ") +
                                 table;
        floorRun(db, days.c_str());
    }
    size_t rows = 0;
    if (sidebyside::floorCount(db, "SELECT COUNT(*) FROM AvEvents") > 0) {
        rows = floorRun(db, "SELECT * FROM AvEvents ORDER BY Id ASC LIMIT 250");
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    uint64_t rows = 1000000;
    int repeat = 3;
    std::string fixtures = BENCH_FIXTURES_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 < argc && option == "--rows") {
            rows = std::strtoull(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && option == "--fixtures") {
            fixtures = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_logviewer_startup [--rows N] [--repeat R] [--fixtures DIR]\n");
            return 2;
        }
    }
    ::mkdir(fixtures.c_str(), 0755);
    const std::string path = sidebyside::fixture(fixtures, "mixed", rows, logdbgen::Mix{});
    std::printf("\n%llu rows of every kind (%s), median of %d runs:\n", static_cast<unsigned long long>(rows),
                path.c_str(), repeat);
    sidebyside::runCases({sidebyside::Case{"start-up to the first painted page", [&] { return viewerStartup(path); },
                                           [&] { return floorStartup(path); }}},
                         repeat, sidebyside::Columns{"operation", 36, "viewer ms", 11, 1});
    return 0;
}
