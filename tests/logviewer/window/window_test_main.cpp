// The window tests' main: a zone with daylight saving before any time call, settings in a folder of
// the test's own, and a QApplication on the offscreen platform.
#include <stdlib.h>
#include <time.h>

#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include "support/temp_dir.h"
#include "window_test_support.h"

namespace windowtest {

namespace {
// Gives the window tests direct SQL access to a generated log file and starts the test process.
// Both SQL helpers reopen one named SQLite connection on the given log, run a single statement and
// close it again, so the connection stays open only for the length of a call.
QSqlDatabase connection(const GeneratedLog& log) {
    const QString name = QStringLiteral("windowtest");
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    // The connection is reused for one log after another, and a database name set on an open
    // connection has no effect until it is reopened.
    db.close();
    db.setDatabaseName(QString::fromStdString(log.path()));
    EXPECT_TRUE(db.open());
    return db;
}
}  // namespace

std::vector<qulonglong> ids(const GeneratedLog& log, const QString& sql) {
    std::vector<qulonglong> out;
    {
        // The inner block destroys the query and this handle before the connection is closed
        // below, so no statement is still active then.
        QSqlDatabase db = connection(log);
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        while (query.next()) {
            out.push_back(query.value(0).toULongLong());
        }
    }
    QSqlDatabase::database(QStringLiteral("windowtest"), false).close();
    return out;
}

void exec(const GeneratedLog& log, const QString& sql) {
    {
        QSqlDatabase db = connection(log);
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    QSqlDatabase::database(QStringLiteral("windowtest"), false).close();
}

std::vector<qulonglong> allModelIds(CDBTableModel* model) {
    // The bound of 10000 rounds ends the loop even if the model never stops reporting more rows.
    for (int i = 0; i < 10000 && model->canFetchMore(QModelIndex()); ++i) {
        model->fetchMore(QModelIndex());
    }
    std::vector<qulonglong> out;
    for (int r = 0; r < model->rowCount(); ++r) {
        out.push_back(model->recordId(r));
    }
    return out;
}

}  // namespace windowtest

int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    ::testing::InitGoogleTest(&argc, argv);
    // Declared before the application, so the folder is removed only after the application is
    // gone.
    TempDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.path()));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
