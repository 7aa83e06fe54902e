// The HTML log report's literals and its row loop.
#include "logviewer/window/html_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include "logviewer/db_table_model.h"

namespace {

QStringList headerCells(std::initializer_list<const char*> names) {
    QStringList cells;
    for (const char* name : names) {
        cells << QStringLiteral("<th>%1</th>").arg(QLatin1String(name));
    }
    return cells;
}

void writeInfoRow(QTextStream& stream, const char* label, const QString& value) {
    stream << "<tr>" << Qt::endl;
    stream << "<td width=\"0\" bgcolor=\"#EDEDF5\">  </td>" << Qt::endl;
    stream << "<td width=\"0\" bgcolor=\"#FFFFFF\">  </td>" << Qt::endl;
    stream << "<td width=\"20%\">\n<h4>" << label << "</h4>\n</td>" << Qt::endl;
    stream << "<td width=\"0\">\n<h4>:</h4>\n</td>" << Qt::endl;
    stream << QStringLiteral("<td width=\"*\">\n<h4>%1</h4>\n</td>").arg(value);
    stream << "</tr>" << Qt::endl;
}

int countRecords(const QSqlDatabase& database, const QString& table, const QString& filter) {
    const QString sql = filter.trimmed().isEmpty()
                            ? QStringLiteral("select count(*) from %1").arg(table)
                            : QStringLiteral("select count(*) from %1 where %2").arg(table, filter);
    QSqlQuery query(database);
    if (!query.exec(sql) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

void writeRecord(QTextStream& stream, const CDBTableModel& model, int row, int lastColumn) {
    stream << "<tr>" << Qt::endl;
    stream << QStringLiteral("<td>%1 </td>").arg(row);
    for (int column = 1; column <= lastColumn; ++column) {
        const QString text = model.data(model.index(row, column), Qt::DisplayRole).toString();
        stream << QStringLiteral("<td>%1 </td>").arg(text.toHtmlEscaped());
    }
    stream << "</tr>" << Qt::endl;
}

}  // namespace

const HtmlReportKind& antivirusReportKind() {
    static const HtmlReportKind kind{QStringLiteral("Antivirus Events"), QStringLiteral("AvEvents"), 5,
                                     headerCells({"Date", "Location", "Malware", "Action", "Status"}), true};
    return kind;
}

const HtmlReportKind& alertReportKind() {
    static const HtmlReportKind kind{
        QStringLiteral("Alerts Displayed"), QStringLiteral("Alerts"), 8,
        headerCells({"Date", "Type", "Description", "Advice", "Answered", "Answer", "Flags", "Treat As"}), false};
    return kind;
}

const HtmlReportKind& taskReportKind() {
    static const HtmlReportKind kind{QStringLiteral("Tasks Launched"), QStringLiteral("Jobs"), 7,
                                     headerCells({"Date", "Type", "Parameter", "Completed", "Code", "Info1", "Info2"}),
                                     false};
    return kind;
}

const HtmlReportKind& configReportKind() {
    static const HtmlReportKind kind{
        QStringLiteral("Configuration Changes"), QStringLiteral("ConfigChanges"), 7,
        headerCells({"Date", "Action", "Modifier", "Object", "Name", "Old Value", "New Value"}), false};
    return kind;
}

const HtmlReportKind& deviceReportKind() {
    static const HtmlReportKind kind{QStringLiteral("Device Control Events"), QStringLiteral("DeviceEvents"), 4,
                                     headerCells({"Date", "Name", "Identifier", "State"}), true};
    return kind;
}

void writeHeaderToStream(QTextStream& stream, const QString& title, int count, const QDateTime& created) {
    stream << "<html>\n<head>\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n";
    stream << QStringLiteral("<title>%1</title>\n").arg(title);
    stream << "</head>\n<body>" << Qt::endl;
    stream << "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">" << Qt::endl;
    stream << "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">Log Viewer Logs</font>\n</td>\n</tr>" << Qt::endl;
    stream << "</table>\n<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">" << Qt::endl;
    writeInfoRow(stream, "Table", title);
    writeInfoRow(stream, "Date Created", created.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    writeInfoRow(stream, "Records count", QString::number(count));
    stream << "</table>" << Qt::endl;
    stream << "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"1\">" << Qt::endl;
}

void writeTailerToStream(QTextStream& stream) {
    stream << "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">" << Qt::endl;
    stream << "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">End of The Report</font>" << Qt::endl;
    stream << "</td>\n</tr>\n</table>\n</body>\n</html>" << Qt::endl;
}

HtmlReportResult writeHtmlReport(const QString& fileName, const HtmlReportKind& kind, CDBTableModel* model,
                                 const QSqlDatabase* database, const QDateTime& created) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return HtmlReportResult::NotOpened;
    }
    if (!database || !model) {
        return HtmlReportResult::NoDatabase;
    }
    const int count = countRecords(*database, kind.table, model->filter());
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    writeHeaderToStream(stream, kind.title, count, created);
    stream << "<tr>" << Qt::endl;
    stream << "<th>Num</th>" << Qt::endl;
    for (const QString& cell : kind.headers) {
        stream << cell << Qt::endl;
    }
    stream << "</tr>" << Qt::endl;

    // Events may run between fetches: a model reset (a new filter, sort or file) or deletion there
    // ends the report rather than mixing two result sets or reading a deleted model.
    QPointer<CDBTableModel> guard(model);
    bool reset = false;
    const QMetaObject::Connection resetWatch =
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&reset] { reset = true; });
    bool stopped = false;
    for (int row = 0;;) {
        if (!guard || reset) {
            stopped = true;
            break;
        }
        if (row < model->rowCount()) {
            writeRecord(stream, *model, row, kind.lastColumn);
            ++row;
            continue;
        }
        if (!model->canFetchMore(QModelIndex())) {
            break;
        }
        const int before = model->rowCount();
        model->fetchMore(QModelIndex());
        if (kind.processEvents) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        if (guard && !reset && model->rowCount() == before) {
            break;  // a fetch that adds nothing would otherwise repeat for ever
        }
    }
    if (guard) {
        QObject::disconnect(resetWatch);
    }
    writeTailerToStream(stream);
    stream.flush();
    const bool failed = stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError;
    file.close();
    if (failed) {
        return HtmlReportResult::WriteFailed;
    }
    return stopped ? HtmlReportResult::Stopped : HtmlReportResult::Written;
}
