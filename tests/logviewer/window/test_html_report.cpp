// The HTML log report written from a window's log tab over a generated log file: the exact text
// of a small report, what each kind writes, every record fetched, escaping, and the failures.
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include "logviewer/window/html_report.h"
#include "window_test_support.h"

namespace {

using namespace windowtest;

QByteArray readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

logdbgen::Mix only(unsigned logdbgen::Mix::*kind) {
    logdbgen::Mix mix{0, 0, 0, 0, 0};
    mix.*kind = 1;
    return mix;
}

const char kHead[] =
    "<html>\n<head>\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
    "<title>Antivirus Events</title>\n</head>\n<body>\n"
    "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">\n"
    "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">Log Viewer Logs</font>\n</td>\n</tr>\n"
    "</table>\n<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n"
    "<tr>\n<td width=\"0\" bgcolor=\"#EDEDF5\">  </td>\n<td width=\"0\" bgcolor=\"#FFFFFF\">  </td>\n"
    "<td width=\"20%\">\n<h4>Table</h4>\n</td>\n<td width=\"0\">\n<h4>:</h4>\n</td>\n"
    "<td width=\"*\">\n<h4>Antivirus Events</h4>\n</td></tr>\n"
    "<tr>\n<td width=\"0\" bgcolor=\"#EDEDF5\">  </td>\n<td width=\"0\" bgcolor=\"#FFFFFF\">  </td>\n"
    "<td width=\"20%\">\n<h4>Date Created</h4>\n</td>\n<td width=\"0\">\n<h4>:</h4>\n</td>\n"
    "<td width=\"*\">\n<h4>2024-03-05 14:05:09</h4>\n</td></tr>\n"
    "<tr>\n<td width=\"0\" bgcolor=\"#EDEDF5\">  </td>\n<td width=\"0\" bgcolor=\"#FFFFFF\">  </td>\n"
    "<td width=\"20%\">\n<h4>Records count</h4>\n</td>\n<td width=\"0\">\n<h4>:</h4>\n</td>\n"
    "<td width=\"*\">\n<h4>3</h4>\n</td></tr>\n"
    "</table>\n"
    "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" border=\"1\">\n"
    "<tr>\n<th>Num</th>\n<th>Date</th>\n<th>Location</th>\n<th>Malware</th>\n<th>Action</th>\n<th>Status</th>\n"
    "</tr>\n";
const char kTail[] =
    "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">\n"
    "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">End of The Report</font>\n"
    "</td>\n</tr>\n</table>\n</body>\n</html>\n";

class HtmlReport : public ::testing::Test {
protected:
    TempDir m_out;
};

TEST_F(HtmlReport, ThreeAntivirusEventsGiveTheExactReportWithEveryRecordTextEscaped) {
    GeneratedLog log(3, only(&logdbgen::Mix::avEvents));
    exec(log, QStringLiteral("UPDATE AvEvents SET Path = '/home/<b>x</b>&\"y\"', Malware = 'Trojän.Ωmega'"));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    ASSERT_NE(nullptr, model);
    model->fetchMore(QModelIndex());
    ASSERT_EQ(3, model->rowCount());
    QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report"));
    file.setDatabaseName(QString::fromStdString(log.path()));
    ASSERT_TRUE(file.open());
    const std::string path = m_out.file("report.htm");
    const QDateTime created(QDate(2024, 3, 5), QTime(14, 5, 9));
    ASSERT_EQ(HtmlReportResult::Written,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &file, created));

    QByteArray expected(kHead);
    for (int row = 0; row < 3; ++row) {
        // Date, action and status texts are the converters' own (tested with them).
        auto cell = [&](int column) { return model->data(model->index(row, column)).toString().toUtf8(); };
        expected += "<tr>\n<td>" + QByteArray::number(row) + " </td><td>" + cell(1) +
                    " </td><td>/home/&lt;b&gt;x&lt;/b&gt;&amp;&quot;y&quot; </td><td>Trojän.Ωmega </td><td>" + cell(4) +
                    " </td><td>" + cell(5) + " </td></tr>\n";
    }
    expected += kTail;
    EXPECT_EQ(expected.toStdString(), readAll(path).toStdString());
    file.close();
}

TEST_F(HtmlReport, EachKindWritesItsTitleHeadersAndOneCellPerExportedColumnButNeverTheId) {
    struct Case {
        ENLogTableType tab;  // 0: the device tab, which the command line does not open
        const HtmlReportKind& kind;
        unsigned logdbgen::Mix::*mix;
    };
    const std::vector<Case> cases = {
        {LOG_TABLE_AV_EVENTS, antivirusReportKind(), &logdbgen::Mix::avEvents},
        {LOG_TABLE_ALERTS, alertReportKind(), &logdbgen::Mix::alerts},
        {LOG_TABLE_TASKS, taskReportKind(), &logdbgen::Mix::jobs},
        {LOG_TABLE_CONFIG_CHANGES, configReportKind(), &logdbgen::Mix::configChanges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.title.toStdString());
        GeneratedLog log(5, only(c.mix));
        Window w(log);
        w.window->openDefaultTable(c.tab);
        CDBTableModel* model = w.currentModel();
        ASSERT_NE(nullptr, model);
        const std::string path = m_out.file("kind.htm");
        QSqlDatabase none;
        ASSERT_EQ(HtmlReportResult::Written, writeHtmlReport(QString::fromStdString(path), c.kind, model, &none));
        const QString text = QString::fromUtf8(readAll(path));
        EXPECT_EQ(1, text.count(QStringLiteral("<title>%1</title>").arg(c.kind.title)));
        EXPECT_EQ(1, text.count(QStringLiteral("<h4>%1</h4>").arg(c.kind.title)));
        EXPECT_EQ(c.kind.lastColumn + 1, text.count(QStringLiteral("<th>")));
        EXPECT_EQ(c.kind.headers.size(), c.kind.lastColumn);
        // Every record row: the row number and one cell per exported column; the id is not among them.
        EXPECT_EQ(5 * (c.kind.lastColumn + 1), text.count(QRegularExpression(QStringLiteral("<td>[^<]* </td>"))));
        // The row number is followed directly by the first exported column, the date.
        const QString date = model->data(model->index(0, 1)).toString().toHtmlEscaped();
        EXPECT_TRUE(text.contains(QStringLiteral("<tr>\n<td>0 </td><td>%1 </td>").arg(date)));
        // A connection that cannot count: "Records count" 0, the rows all the same.
        EXPECT_TRUE(text.contains(QStringLiteral("<h4>0</h4>")));
    }
}

TEST_F(HtmlReport, AReportFetchesEveryRecordInModelOrderAndTheModelKeepsThem) {
    GeneratedLog log(600, only(&logdbgen::Mix::avEvents));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    ASSERT_NE(nullptr, model);
    model->fetchMore(QModelIndex());
    ASSERT_EQ(250, model->rowCount());
    QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report600"));
    file.setDatabaseName(QString::fromStdString(log.path()));
    ASSERT_TRUE(file.open());
    const std::string path = m_out.file("all.htm");
    ASSERT_EQ(HtmlReportResult::Written,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &file));
    EXPECT_EQ(600, model->rowCount());
    const QString text = QString::fromUtf8(readAll(path));
    EXPECT_TRUE(text.contains(QStringLiteral("<h4>600</h4>")));
    int at = 0;
    for (int row = 0; row < 600; ++row) {
        at = text.indexOf(QStringLiteral("<tr>\n<td>%1 </td><td>").arg(row), at);
        ASSERT_GE(at, 0) << row;
    }
    file.close();
}

TEST_F(HtmlReport, AModelResetOrDeletedWhileTheReportRunsStopsIt) {
    for (const bool deleteModel : {false, true}) {
        SCOPED_TRACE(deleteModel);
        GeneratedLog log(600, only(&logdbgen::Mix::avEvents));
        Window w(log);
        w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
        CDBTableModel* model = w.currentModel();
        ASSERT_NE(nullptr, model);
        // Runs inside the report's first fetch, as a queued reply or a click would.
        QTimer::singleShot(0, model, [model, deleteModel] {
            if (deleteModel) {
                delete model;
            } else {
                model->sort(1, Qt::AscendingOrder);
            }
        });
        QSqlDatabase none;
        const std::string path = m_out.file("stopped.htm");
        EXPECT_EQ(HtmlReportResult::Stopped,
                  writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &none));
        EXPECT_TRUE(readAll(path).endsWith("</html>\n"));
    }
}

TEST_F(HtmlReport, APlaceThatCannotBeWrittenIsReportedAndNoDatabaseLeavesTheFileEmpty) {
    GeneratedLog log(3, only(&logdbgen::Mix::avEvents));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    QSqlDatabase none;
    EXPECT_EQ(HtmlReportResult::NotOpened, writeHtmlReport(QString::fromStdString(m_out.file("missing/r.htm")),
                                                           antivirusReportKind(), model, &none));
    EXPECT_EQ(HtmlReportResult::WriteFailed,
              writeHtmlReport(QStringLiteral("/dev/full"), antivirusReportKind(), model, &none));
    const std::string path = m_out.write("old.htm", "old text");
    EXPECT_EQ(HtmlReportResult::NoDatabase,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, nullptr));
    EXPECT_TRUE(readAll(path).isEmpty());
}

}  // namespace
