// The HTML log report of one log tab: the fixed head and tail, a header row, and one row per
// record of the tab's model, fetched page by page as the report goes.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class CDBTableModel;
class QTextStream;

// What differs between the five kinds of report.
struct HtmlReportKind {
    QString title;        // fixed English title, also the "Table" row
    QString table;        // the log table that the count query reads
    int lastColumn;       // the last model column written; column 0 (the id) never is
    QStringList headers;  // header cells after "Num"
    bool processEvents;   // whether events run after each fetch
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
    WriteFailed,  // a write failed (a full disk): the report is incomplete
    Stopped,      // the model was reset or deleted while the report was written
};

// Writes the report of `kind` from `model` into `fileName`. `database` counts the records; null
// when no log file is open.
HtmlReportResult writeHtmlReport(const QString& fileName, const HtmlReportKind& kind, CDBTableModel* model,
                                 const QSqlDatabase* database, const QDateTime& created = QDateTime::currentDateTime());
