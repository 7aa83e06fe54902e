// The HTML log report of one log tab: the fixed head and tail, a header row, and one row per
// record of the tab's filter and sort, read in one pass on a worker thread while the caller's
// event loop goes on.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class CDBTableModel;
class QTextStream;

// What differs between the five kinds of report.
struct HtmlReportKind {
    QString title;        // fixed English title, also the "Table" row
    QString table;        // the log table that the count query reads
    int lastColumn;       // the last model column written; column 0 (the id) never is
    QStringList headers;  // header cells after "Num"
};

const HtmlReportKind& antivirusReportKind();
const HtmlReportKind& alertReportKind();
const HtmlReportKind& taskReportKind();
const HtmlReportKind& configReportKind();
const HtmlReportKind& deviceReportKind();

void writeHeaderToStream(QTextStream& stream, const QString& title, int count,
                         const QDateTime& created = QDateTime::currentDateTime());
void writeTailerToStream(QTextStream& stream);

enum class HtmlReportResult {
    Written,
    NoDatabase,   // no log file open: the file is left empty
    NotOpened,    // the file could not be opened for writing
    WriteFailed,  // a write failed (a full disk): the chosen file is left as it was
    ReadFailed,   // the log file could not be read: the chosen file is left as it was
    Cancelled,    // the progress callback said stop: the chosen file is left as it was
};

// Asked on the calling thread about every 20 ms while the report runs: `written` rows so far of
// the `count` the head gives. False cancels the report.
using HtmlReportProgress = std::function<bool(int written, int count)>;

// Writes the report of `kind` from the rows of `model`'s filter and sort into `fileName`: a new
// file beside it that replaces it only once complete (a special file such as a device is written
// directly). `database` counts the records; null when no log file is open. The rows are read and
// written on a worker thread; meanwhile this thread runs its event loop, so events that change or
// delete `model` do not touch the report, which keeps the rows of its start.
HtmlReportResult writeHtmlReport(const QString& fileName, const HtmlReportKind& kind, CDBTableModel* model,
                                 const QSqlDatabase* database, const QDateTime& created = QDateTime::currentDateTime(),
                                 const HtmlReportProgress& progress = HtmlReportProgress());
