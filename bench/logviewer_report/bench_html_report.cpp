// The HTML report of each log kind over a generated log file, through the window's table model as
// File > Export writes it (wall time, peak resident memory, the longest gap between two runs of the
// event loop), beside the same rows' columns written, escaped, straight from the sqlite3 C API as
// the floor. Each case runs in a process of its own, so that its peak memory is its own.
//   bench_logviewer_report [--rows N]   (default: 25000 and 100000)
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <string>
#include <vector>

#include "log_db_generator.h"
#include "logviewer/db_table_model.h"
#include "logviewer/window/html_report.h"
#include "logviewer/window/main_window.h"
#include "support/temp_dir.h"

namespace {

struct Kind {
    const HtmlReportKind& (*report)();
    unsigned logdbgen::Mix::*mix;
    const char* table;
    const char* columns;  // the raw columns behind the exported ones
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {antivirusReportKind, &logdbgen::Mix::avEvents, "AvEvents", "LogDate, Path, Malware, Action, Status"},
        {alertReportKind, &logdbgen::Mix::alerts, "Alerts",
         "LogDate, MessageType, Question, Advice, Answered, Answer, Flags, TreatName"},
        {taskReportKind, &logdbgen::Mix::jobs, "Jobs",
         "LogDate, JobType, Name, CompleteDate, CompleteCode, OutParam1, OutParam2"},
        {configReportKind, &logdbgen::Mix::configChanges, "ConfigChanges",
         "LogDate, Action, ChangerType, ObjectType, Name, OldValue, NewValue"},
        {deviceReportKind, &logdbgen::Mix::deviceEvents, "DeviceEvents", "LogDate, Name, Identifier, State"},
    };
    return all;
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void writeEscaped(FILE* file, const unsigned char* text) {
    for (; text && *text; ++text) {
        switch (*text) {
            case '&':
                fputs("&amp;", file);
                break;
            case '<':
                fputs("&lt;", file);
                break;
            case '>':
                fputs("&gt;", file);
                break;
            case '"':
                fputs("&quot;", file);
                break;
            default:
                fputc(*text, file);
        }
    }
}

double rawExport(const Kind& kind, const std::string& db, const std::string& out) {
    QElapsedTimer timer;
    timer.start();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT ") + kind.columns + " FROM " + kind.table + " ORDER BY Id DESC";
    sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
    FILE* file = fopen(out.c_str(), "w");
    const int columns = sqlite3_column_count(statement);
    for (int row = 0; sqlite3_step(statement) == SQLITE_ROW; ++row) {
        fprintf(file, "<tr>\n<td>%d </td>", row);
        for (int column = 0; column < columns; ++column) {
            fputs("<td>", file);
            writeEscaped(file, sqlite3_column_text(statement, column));
            fputs(" </td>", file);
        }
        fputs("</tr>\n", file);
    }
    fclose(file);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return timer.elapsed();
}

// One kind at one size, in this process; prints its table row. 0 when the report was written.
int runCase(int argc, char** argv, const Kind& kind, uint64_t rows) {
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
    options.mix = logdbgen::Mix{0, 0, 0, 0, 0};
    options.mix.*kind.mix = 1;
    logdbgen::generate(options);

    CMainWindow window;
    if (!window.attachLogFile(QString::fromStdString(options.path))) {
        fprintf(stderr, "bench_logviewer_report: cannot open the generated log file\n");
        return 1;
    }
    window.jumpToTab(kind.report().title);
    auto* view = qobject_cast<QTableView*>(window.findChild<QTabWidget*>()->currentWidget());
    auto* model = view ? qobject_cast<CDBTableModel*>(view->model()) : nullptr;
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
        writeHtmlReport(QString::fromStdString(dir.file("report.htm")), kind.report(), model, &counter);
    const qint64 reportMs = timer.elapsed();
    heartbeat.stop();
    longestStall = std::max(longestStall, beat.elapsed());
    const long after = peakKb();
    const double rawMs = rawExport(kind, options.path, dir.file("raw.htm"));

    printf("| %s | %llu | %lld | %.1f | %lld | %.1f | %.0f | %.1f |\n", kind.table,
           static_cast<unsigned long long>(rows), static_cast<long long>(reportMs), reportMs / std::max(rawMs, 1.0),
           static_cast<long long>(longestStall), (after - before) / 1024.0, rawMs, after / 1024.0);
    fflush(stdout);
    return result == HtmlReportResult::Written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> sizes = {25000, 100000};
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "--rows") == 0) {
            sizes = {strtoull(argv[i + 1], nullptr, 10)};
        }
    }
    printf(
        "| table | rows | report ms | x sqlite3 | longest stall ms | peak RSS growth MiB | sqlite3 C API ms | "
        "peak RSS MiB |\n");
    printf("|---|---|---|---|---|---|---|---|\n");
    fflush(stdout);
    int failures = 0;
    for (const Kind& kind : kinds()) {
        for (const uint64_t rows : sizes) {
            const pid_t child = fork();
            if (child == 0) {
                _exit(runCase(argc, argv, kind, rows));
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
