// The HTML log report written from a window's log tab over a generated log file: the exact text
// of a small report, what each kind writes, every record fetched, escaping, and the failures.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "logviewer/window/html_report.h"
#include "window_test_support.h"

namespace {

using namespace windowtest;

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros work only in functions returning void. A
// file that can't be opened marks the test as failed and gives an empty array, so a caller that
// compares contents goes on and reports its own mismatch too.
QByteArray readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Builds a mix by starting with every weight at 0 and setting the one picked through the member
// pointer to 1, so the generator can make just that kind. With &logdbgen::Mix::avEvents and 3
// records, the log holds exactly three antivirus events, which lets the tests below state exact
// row counts.
logdbgen::Mix only(unsigned logdbgen::Mix::*kind) {
    logdbgen::Mix mix{0, 0, 0, 0, 0};
    mix.*kind = 1;
    return mix;
}

// Matches the report byte for byte up to the first record row. The date 2024-03-05 14:05:09 and
// the count 3 are fixed in the text, so it fits only a report made with that creation time, over
// three records, with a connection that can count them.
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
// Follows the last record row directly. It ends in "</html>" and a newline, and other tests look
// for that ending as the sign that a report was written to its end.
const char kTail[] =
    "<table width=\"100%\" bgcolor=\"#CFCFE5\" border=\"0\">\n"
    "<tr>\n<td>\n<font face=\"Arial\" size=\"+1\">End of The Report</font>\n"
    "</td>\n</tr>\n</table>\n</body>\n</html>\n";

class HtmlReport : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty directory.
    // The cancel test depends on this when it counts the files left in it.
    TempDir m_out;
};

TEST_F(HtmlReport, ThreeAntivirusEventsGiveTheExactReportWithEveryRecordTextEscaped) {
    GeneratedLog log(3, only(&logdbgen::Mix::avEvents));
    // Without a WHERE clause this gives all three records the same path and malware name. The path
    // holds the characters HTML must escape, and the name holds non-ASCII letters that have to
    // come out as UTF-8.
    exec(log, QStringLiteral("UPDATE AvEvents SET Path = '/home/<b>x</b>&\"y\"', Malware = 'Trojän.Ωmega'"));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    ASSERT_NE(nullptr, model);
    // The expected cells further down are read from the model by row, so its three rows must be
    // loaded before the report is compared.
    model->fetchMore(QModelIndex());
    ASSERT_EQ(3, model->rowCount());
    // This connection exists so that the report can count the records. With it the header says 3,
    // whereas the tests that pass an unopened connection get a count of 0.
    QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report"));
    file.setDatabaseName(QString::fromStdString(log.path()));
    ASSERT_TRUE(file.open());
    const std::string path = m_out.file("report.htm");
    // A fixed creation time keeps the header constant. It has to stay equal to the date written in
    // kHead.
    const QDateTime created(QDate(2024, 3, 5), QTime(14, 5, 9));
    ASSERT_EQ(HtmlReportResult::Written,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &file, created));

    QByteArray expected(kHead);
    for (int row = 0; row < 3; ++row) {
        // Date, action and status texts are the converters' own (tested with them).
        auto cell = [&](int column) { return model->data(model->index(row, column)).toString().toUtf8(); };
        // Row numbers start at 0 and each value is followed by one space. The path
        // /home/<b>x</b>&"y" must appear with &lt;, &gt;, &amp; and &quot; in place of its special
        // characters. Cells 1, 4 and 5 are inserted as the model gives them, so the comparison
        // holds only while those texts contain nothing that needs escaping.
        expected += "<tr>\n<td>" + QByteArray::number(row) + " </td><td>" + cell(1) +
                    " </td><td>/home/&lt;b&gt;x&lt;/b&gt;&amp;&quot;y&quot; </td><td>Trojän.Ωmega </td><td>" + cell(4) +
                    " </td><td>" + cell(5) + " </td></tr>\n";
    }
    expected += kTail;
    EXPECT_EQ(expected.toStdString(), readAll(path).toStdString());
    // Closing does not unregister the connection name. The 600-record test registers its own under
    // another name and so does not replace this one.
    file.close();
}

// Runs the same checks over four kinds, each with a log of five records of that kind alone. The
// numbers are derived from the kind's lastColumn, so a new exported column needs matching headers
// but no change here.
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
        // A default-constructed connection is invalid but is still a connection object. Passing
        // its address differs from passing a null pointer, which makes writeHtmlReport return
        // NoDatabase, as the last test of this fixture checks.
        QSqlDatabase none;
        ASSERT_EQ(HtmlReportResult::Written, writeHtmlReport(QString::fromStdString(path), c.kind, model, &none));
        const QString text = QString::fromUtf8(readAll(path));
        EXPECT_EQ(1, text.count(QStringLiteral("<title>%1</title>").arg(c.kind.title)));
        EXPECT_EQ(1, text.count(QStringLiteral("<h4>%1</h4>").arg(c.kind.title)));
        // The extra header is "Num", the row number. For antivirus events lastColumn is 5: five
        // named columns plus "Num" make the six headers seen in kHead.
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

// The row numbers of a report, with the first exported cell (the date) of each row.
QStringList reportRows(const QString& text) {
    QStringList rows;
    // Only record rows fit this pattern: the column header row uses <th>, and the information rows
    // have attributes on their cells. A row that begins with number 7 and date X gives the string
    // "7 X".
    const QRegularExpression row(QStringLiteral("<tr>\n<td>(\\d+) </td><td>([^<]*) </td>"));
    for (auto it = row.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        rows << match.captured(1) + QLatin1Char(' ') + match.captured(2);
    }
    return rows;
}

// What the tab shows once it fetched everything, in the form reportRows gives.
QStringList modelRows(CDBTableModel* model) {
    // This loads the model's remaining pages as a side effect. A test that checks how far the tab
    // had paged must do so before calling modelRows.
    allModelIds(model);
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        // The text is escaped here because reportRows takes it from the HTML as written, without
        // turning entities back into characters.
        rows << QString::number(row) + QLatin1Char(' ') + model->data(model->index(row, 1)).toString().toHtmlEscaped();
    }
    return rows;
}

TEST_F(HtmlReport, AReportWritesEveryRecordOfTheTabsFilterInItsOrderInOnePass) {
    GeneratedLog log(600, only(&logdbgen::Mix::avEvents));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    ASSERT_NE(nullptr, model);
    model->sort(1, Qt::AscendingOrder);
    // Of 600 consecutive ids 200 are divisible by 3, so 400 records pass the filter. The fetch
    // comes after the sort and the filter because both reset the rows the model holds.
    model->setFilter(QStringLiteral("Id % 3 <> 0"));
    model->fetchMore(QModelIndex());
    // One page is 250 rows, which leaves 150 of the 400 unloaded. A report made only from the rows
    // in the tab would therefore come out short.
    ASSERT_EQ(250, model->rowCount());
    QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report600"));
    file.setDatabaseName(QString::fromStdString(log.path()));
    ASSERT_TRUE(file.open());
    const std::string path = m_out.file("all.htm");
    std::vector<int> seen;
    ASSERT_EQ(HtmlReportResult::Written,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &file,
                              QDateTime::currentDateTime(), [&seen](int written, int count) {
                                  EXPECT_EQ(400, count);
                                  seen.push_back(written);
                                  return true;
                              }));
    // The report read the rows itself: the tab has not paged further.
    EXPECT_EQ(250, model->rowCount());
    // The progress values may repeat but must not go backwards. The callback returns true each
    // time, which lets the report continue.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    const QString text = QString::fromUtf8(readAll(path));
    EXPECT_TRUE(text.contains(QStringLiteral("<h4>400</h4>")));
    // modelRows comes last because it pages the tab to its end, which would spoil the row count
    // check above. EXPECT_TRUE keeps a failure from printing both 400-row lists.
    EXPECT_TRUE(modelRows(model) == reportRows(text));
    file.close();
}

// Changes the model from inside the progress callback, first by sorting and filtering it, then by
// deleting it. The report must match the rows as they were at its start, so writeHtmlReport may
// not depend on the model once it has called back.
TEST_F(HtmlReport, AModelResetOrDeletedWhileTheReportRunsLeavesTheReportOfItsStart) {
    for (const bool deleteModel : {false, true}) {
        SCOPED_TRACE(deleteModel);
        GeneratedLog log(3000, only(&logdbgen::Mix::avEvents));
        Window w(log);
        w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
        CDBTableModel* model = w.currentModel();
        ASSERT_NE(nullptr, model);
        // Taken before the report starts, because afterwards the model is either filtered down to
        // a few rows or gone.
        const QStringList expected = modelRows(model);
        ASSERT_EQ(3000, expected.size());
        // Runs while the report is under way, as a queued reply or a click in the event loop would.
        bool ran = false;
        const auto change = [&](int, int) {
            if (!ran) {
                // Set before the change so that later progress calls skip it. Without the flag the
                // second call would delete the model again.
                ran = true;
                if (deleteModel) {
                    delete model;
                } else {
                    model->sort(1, Qt::AscendingOrder);
                    model->setFilter(QStringLiteral("Id < 10"));
                }
            }
            return true;
        };
        QSqlDatabase none;
        const std::string path = m_out.file("changed.htm");
        EXPECT_EQ(HtmlReportResult::Written, writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model,
                                                             &none, QDateTime::currentDateTime(), change));
        // If the callback were never called, nothing would have changed during the report and the
        // remaining checks would pass without testing anything.
        EXPECT_TRUE(ran);
        const QString text = QString::fromUtf8(readAll(path));
        EXPECT_TRUE(expected == reportRows(text));
        EXPECT_TRUE(text.endsWith(QStringLiteral("</html>\n")));
    }
}

// A cancelled report and one whose rows cannot be read leave the chosen file as it was and no
// other file beside it.
TEST_F(HtmlReport, ACancelledOrFailedReportLeavesTheChosenFileAsItWas) {
    GeneratedLog log(2000, only(&logdbgen::Mix::avEvents));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    ASSERT_NE(nullptr, model);
    QSqlDatabase none;
    const std::string path = m_out.write("kept.htm", "old text");
    // The callback refuses at question number cancelAt. With 1 the first call gives 1 < 1, which
    // is false and cancels at once; with 2 the first call gives 1 < 2 and continues, and the
    // second gives 2 < 2 and cancels.
    for (const int cancelAt : {1, 2}) {
        SCOPED_TRACE(cancelAt);
        int asked = 0;
        const HtmlReportResult result =
            writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &none,
                            QDateTime::currentDateTime(), [&](int, int) { return ++asked < cancelAt; });
        // A report done before the second question is complete; otherwise it was cancelled.
        EXPECT_EQ(asked < cancelAt ? HtmlReportResult::Written : HtmlReportResult::Cancelled, result);
        if (result == HtmlReportResult::Cancelled) {
            EXPECT_EQ("old text", readAll(path).toStdString());
        }
        // The report may have completed in this round and replaced the file, so the old text is
        // put back for the next round and for the failed read below.
        m_out.write("kept.htm", "old text");
    }

    // The unknown column makes the row query fail. That must be reported as ReadFailed and not
    // pass for a report without records.
    model->setFilter(QStringLiteral("NoSuchColumn = 1"));
    EXPECT_EQ(HtmlReportResult::ReadFailed,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, &none));
    EXPECT_EQ("old text", readAll(path).toStdString());
    // Hidden files are included so that a leftover temporary file with a leading dot would be
    // counted too. The one expected file is kept.htm.
    EXPECT_EQ(1, QDir(QString::fromStdString(m_out.path())).entryList(QDir::Files | QDir::Hidden).size());
}

// A link at the chosen name is replaced by the report, never written through.
TEST_F(HtmlReport, AReportReplacesALinkAtTheChosenNameAndKeepsAReplacedFilesMode) {
    GeneratedLog log(3, only(&logdbgen::Mix::avEvents));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    QSqlDatabase none;
    TempDir elsewhere;
    const std::string victim = elsewhere.write("victim.conf", "secret");
    const std::string link = m_out.file("linked.htm");
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(HtmlReportResult::Written,
              writeHtmlReport(QString::fromStdString(link), antivirusReportKind(), model, &none));
    EXPECT_EQ("secret", readAll(victim).toStdString());
    // is_symlink looks at the name itself without following it, so false means that the link has
    // given way to a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(readAll(link).startsWith("<html>"));

    // The file gets mode 0640, which differs from the 0644 a newly created file usually has under
    // a umask of 022. A replacement that didn't take over the old mode would show up.
    const std::string existing = m_out.write("existing.htm", "old");
    ::chmod(existing.c_str(), 0640);
    ASSERT_EQ(HtmlReportResult::Written,
              writeHtmlReport(QString::fromStdString(existing), antivirusReportKind(), model, &none));
    struct stat info {};
    ASSERT_EQ(0, ::stat(existing.c_str(), &info));
    // The mask removes the file type bits from st_mode. A regular file with this mode has 0100640,
    // and masking with 07777 leaves 0640.
    EXPECT_EQ(0640u, info.st_mode & 07777);
}

// File > Export as the user runs it: the save dialog, then the report of the current tab, with the
// window's event loop running meanwhile.
TEST_F(HtmlReport, FileExportWritesTheCurrentTabsReportToTheFileChosenInTheDialog) {
    GeneratedLog log(3000, only(&logdbgen::Mix::alerts));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_ALERTS);
    CDBTableModel* model = w.currentModel();
    ASSERT_NE(nullptr, model);
    model->fetchMore(QModelIndex());
    const QStringList expected = modelRows(model);
    const std::string path = m_out.file("export.htm");
    int ticks = 0;
    QTimer answer;
    answer.setInterval(10);
    // slt_export blocks in the dialog's own event loop, so the answer has to come from a timer
    // that fires inside that loop. Until the dialog is the active modal widget the cast gives null
    // and a tick does nothing but count.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        ++ticks;
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(QString::fromStdString(path));
            // Queued so that the dialog accepts after this handler has returned, not from within
            // it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            // Once: a second accept delivered after the report has made the file would ask
            // whether to replace it, and nobody would answer.
            answer.stop();
        }
    });
    answer.start();
    w.window->slt_export();
    answer.stop();
    const QString text = QString::fromUtf8(readAll(path));
    EXPECT_TRUE(text.contains(QStringLiteral("<title>Alerts Displayed</title>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<h4>3000</h4>")));
    EXPECT_TRUE(expected == reportRows(text));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</html>\n")));
    EXPECT_GT(ticks, 0);
}

TEST_F(HtmlReport, APlaceThatCannotBeWrittenIsReportedAndNoDatabaseLeavesTheFileEmpty) {
    GeneratedLog log(3, only(&logdbgen::Mix::avEvents));
    Window w(log);
    w.window->openDefaultTable(LOG_TABLE_AV_EVENTS);
    CDBTableModel* model = w.currentModel();
    QSqlDatabase none;
    // The directory "missing" is never created, so there is no place in which the file could be
    // opened.
    EXPECT_EQ(HtmlReportResult::NotOpened, writeHtmlReport(QString::fromStdString(m_out.file("missing/r.htm")),
                                                           antivirusReportKind(), model, &none));
    // On Linux /dev/full opens normally but each write to it fails with "no space left". This
    // reaches the write error without filling a disk.
    EXPECT_EQ(HtmlReportResult::WriteFailed,
              writeHtmlReport(QStringLiteral("/dev/full"), antivirusReportKind(), model, &none));
    const std::string path = m_out.write("old.htm", "old text");
    // A null connection pointer ends with NoDatabase and leaves the chosen file empty. This
    // differs from a cancelled or failed read, after which the old text is still there.
    EXPECT_EQ(HtmlReportResult::NoDatabase,
              writeHtmlReport(QString::fromStdString(path), antivirusReportKind(), model, nullptr));
    EXPECT_TRUE(readAll(path).isEmpty());
}

}  // namespace
