// One HTML report of the antivirus events of a generated log file through the window's table model
// (wall time, peak resident memory, the longest gap between two runs of the event loop), and the
// same rows' raw columns written straight from the sqlite3 C API as the floor.
//   bench_logviewer_report [--rows N]
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <string>

#include "log_db_generator.h"
#include "logviewer/db_table_model.h"
#include "logviewer/window/html_report.h"
#include "logviewer/window/main_window.h"
#include "support/temp_dir.h"

namespace {

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double rawExport(const std::string& db, const std::string& out) {
    QElapsedTimer timer;
    timer.start();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT Id, LogDate, Path, Malware, Action, Status FROM AvEvents ORDER BY Id DESC", -1,
                       &statement, nullptr);
    FILE* file = fopen(out.c_str(), "w");
    for (int row = 0; sqlite3_step(statement) == SQLITE_ROW; ++row) {
        fprintf(file, "<tr>\n<td>%d </td>", row);
        for (int column = 1; column < 6; ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            fprintf(file, "<td>%s </td>", text ? reinterpret_cast<const char*>(text) : "");
        }
        fputs("</tr>\n", file);
    }
    fclose(file);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return timer.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t rows = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "--rows") == 0) {
            rows = strtoull(argv[i + 1], nullptr, 10);
        }
    }
    // On the user's display when there is one; on a server without one, the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    TempDir dir;
    logdbgen::Options options;
    options.path = dir.file("vexlogs.sdb");
    options.rows = rows;
    options.mix = logdbgen::Mix{0, 1, 0, 0, 0};
    logdbgen::generate(options);

    CMainWindow window;
    if (!window.attachLogFile(QString::fromStdString(options.path))) {
        fprintf(stderr, "bench_logviewer_report: cannot open the generated log file\n");
        return 1;
    }
    window.openDefaultTable(LOG_TABLE_AV_EVENTS);
    auto* view = qobject_cast<QTableView*>(window.findChild<QTabWidget*>()->currentWidget());
    auto* model = qobject_cast<CDBTableModel*>(view->model());
    QSqlDatabase counter = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    counter.setDatabaseName(QString::fromStdString(options.path));
    counter.open();

    // The event loop's heartbeat: the longest gap between two timer runs is the longest stall.
    QElapsedTimer beat;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { longestStall = std::max(longestStall, beat.restart()); });
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    beat.start();
    heartbeat.start();
    const HtmlReportResult result =
        writeHtmlReport(QString::fromStdString(dir.file("report.htm")), antivirusReportKind(), model, &counter);
    const qint64 reportMs = timer.elapsed();
    heartbeat.stop();
    const long after = peakKb();
    const double rawMs = rawExport(options.path, dir.file("raw.htm"));

    printf("| rows | report ms | longest stall ms | peak RSS growth MiB | sqlite3 C API ms |\n");
    printf("|---|---|---|---|---|\n");
    printf("| %llu | %lld | %lld | %.1f | %.0f |\n", static_cast<unsigned long long>(rows),
           static_cast<long long>(reportMs), static_cast<long long>(longestStall), (after - before) / 1024.0, rawMs);
    return result == HtmlReportResult::Written ? 0 : 1;
}
