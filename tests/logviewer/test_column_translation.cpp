// Header texts are translated once, at a kind's first column map; value texts follow the translation
// installed at each call. A program of its own: the column maps are built once per process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "logviewer/record_converters.h"

namespace {

// Translates two texts of the tasks context into German.
class GermanTasks : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        if (QString::fromLatin1(context) != "CTaskEventModel") {
            return QString();
        }
        const QString text = QString::fromLatin1(source);
        if (text == "Date") {
            return QStringLiteral("Datum");
        }
        if (text == "Log Clearing") {
            return QStringLiteral("Protokoll gelöscht");
        }
        return QString();
    }
    bool isEmpty() const override { return false; }
};

TEST(ColumnTranslation, HeadersAreTranslatedAtTheFirstCallAndKeptThereafter) {
    auto* german = new GermanTasks;
    ASSERT_TRUE(QCoreApplication::installTranslator(german));
    EXPECT_EQ(TaskLogRecordConverer::getColumnMap()->modelColumns[1].toStdString(), "Datum");
    EXPECT_EQ(TaskLogRecordConverer::getColumnMap()->modelColumnToDbOne("Datum").toStdString(), "LogDate");
    EXPECT_EQ(TaskLogRecordConverer::jobTypeToString(CLogJobBase::JOB_DB_CLEAR).toString(),
              QStringLiteral("Protokoll gelöscht"));
    QCoreApplication::removeTranslator(german);
    delete german;

    EXPECT_EQ(TaskLogRecordConverer::getColumnMap()->modelColumns[1].toStdString(), "Datum");
    EXPECT_EQ(TaskLogRecordConverer::jobTypeToString(CLogJobBase::JOB_DB_CLEAR).toString().toStdString(),
              "Log Clearing");
    // Other kinds, built after the translator left, keep their source texts.
    EXPECT_EQ(AlertLogRecordConverer::getColumnMap()->modelColumns[1].toStdString(), "Date");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
