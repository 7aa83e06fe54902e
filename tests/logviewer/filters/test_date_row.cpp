// The date row: no condition until the user changes it, the exact template, and every operator on
// times around local midnight across a daylight-saving change (TZ=America/New_York, set in main).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "filter_test_db.h"
#include "logviewer/filters/calendar_setting_widget.h"
#include "row_access.h"

namespace {

QDateEdit* dateOf(CCalendarSettingWidget& row) {
    return part<QDateEdit>(row, "m_deDate");
}
QComboBox* operatorOf(CCalendarSettingWidget& row) {
    return part<QComboBox>(row, "m_cbbContain");
}

TEST(DateRow, ANewRowImposesNothingUntilTheUserChangesIt) {
    CCalendarSettingWidget row;
    EXPECT_EQ(titleOf(row), "Answered");
    EXPECT_EQ(dateOf(row)->date(), QDate(2000, 1, 1));
    EXPECT_EQ(row.getFiltStr("Answered"), QString());
    EXPECT_FALSE(row.needRefreshWhenDeleted());

    operatorOf(row)->setCurrentIndex(1);  // the operator alone: compares with the initial date
    EXPECT_TRUE(row.needRefreshWhenDeleted());
    EXPECT_TRUE(row.getFiltStr("Answered").contains("> CAST (strftime('%s', '2000-01-01') as int) ) "));

    dateOf(row)->setDate(QDate(2024, 3, 10));
    dateOf(row)->setDate(QDate(2000, 1, 1));  // back to the start keeps the flag
    EXPECT_TRUE(row.needRefreshWhenDeleted());
    EXPECT_FALSE(row.getFiltStr("Answered").isEmpty());
}

TEST(DateRow, TheConditionHasItsExactForm) {
    CCalendarSettingWidget row;
    dateOf(row)->setDate(QDate(2024, 3, 10));
    EXPECT_EQ(row.getFiltStr("CompleteDate"),
              QString("( CAST( strftime('%s', strftime('%Y-%m-%d', date(NULLIF(CompleteDate, 0), 'unixepoch', "
                      "'localtime'))) "
                      "as int) = CAST (strftime('%s', '2024-03-10') as int) ) "));
    row.setTitle("Completed");
    EXPECT_EQ(titleOf(row), "Completed");
}

// Times around the local midnights of 9 to 12 March 2024; clocks went forward on the 10th.
TEST(DateRow, EveryOperatorComparesLocalCalendarDaysAcrossADaylightSavingChange) {
    FilterTestDb db;
    struct Seed {
        int64_t unixTime;
        int localDay;  // of March 2024
    };
    const Seed seeds[] = {
        {1709960399, 8},   // 2024-03-08 23:59:59 EST
        {1709960400, 9},   // 2024-03-09 00:00:00 EST
        {1710046799, 9},   // 2024-03-09 23:59:59 EST
        {1710046800, 10},  // 2024-03-10 00:00:00 EST
        {1710090000, 10},  // 2024-03-10 13:00:00 EDT
        {1710129599, 10},  // 2024-03-10 23:59:59 EDT, the end of a 23-hour day
        {1710129600, 11},  // 2024-03-11 00:00:00 EDT
        {1710215999, 11},  // 2024-03-11 23:59:59 EDT
        {1710216000, 12},  // 2024-03-12 00:00:00 EDT
    };
    std::vector<std::pair<int64_t, int>> rows;
    for (const Seed& seed : seeds) {
        rows.emplace_back(db.insert("Alerts", {{"Answered", seed.unixTime}}), seed.localDay);
    }
    db.insert("Alerts", {{"Answered", nullptr}});  // matches no operator

    const std::vector<std::function<bool(int, int)>> holds = {
        [](int day, int chosen) { return day == chosen; }, [](int day, int chosen) { return day > chosen; },
        [](int day, int chosen) { return day >= chosen; }, [](int day, int chosen) { return day < chosen; },
        [](int day, int chosen) { return day <= chosen; }, [](int day, int chosen) { return day != chosen; },
    };
    CCalendarSettingWidget row;
    for (int chosen : {9, 10, 11}) {
        dateOf(row)->setDate(QDate(2024, 3, chosen));
        for (int op = 0; op < 6; ++op) {
            operatorOf(row)->setCurrentIndex(op);
            SCOPED_TRACE(operatorOf(row)->currentText().toStdString() + " March " + std::to_string(chosen));
            std::set<int64_t> expected;
            for (const auto& [id, day] : rows) {
                if (holds[op](day, chosen)) {
                    expected.insert(id);
                }
            }
            EXPECT_EQ(db.select("Alerts", row.getFiltStr("Answered")), expected);
        }
    }
}

// An alert not answered yet keeps 0 as its time: no date row selects it, whatever the operator.
TEST(DateRow, ATimeOfZeroMatchesNoOperator) {
    FilterTestDb db;
    db.insert("Alerts", {{"Answered", int64_t{0}}});
    const int64_t answered = db.insert("Alerts", {{"Answered", int64_t{1710090000}}});  // 10 March 2024
    CCalendarSettingWidget row;
    dateOf(row)->setDate(QDate(2024, 3, 11));
    const std::set<int64_t> expected[] = {{}, {}, {}, {answered}, {answered}, {answered}};
    for (int op = 0; op < 6; ++op) {
        operatorOf(row)->setCurrentIndex(op);
        SCOPED_TRACE(operatorOf(row)->currentText().toStdString());
        EXPECT_EQ(db.select("Alerts", row.getFiltStr("Answered")), expected[op]);
    }
}

TEST(DateRow, EveryDateStepAndOperatorChangeSignals) {
    CCalendarSettingWidget row;
    QSignalSpy changed(&row, &CCalendarSettingWidget::sig_filtChanged);
    QSignalSpy removed(&row, &CCalendarSettingWidget::sig_remove);
    dateOf(row)->stepBy(1);
    dateOf(row)->stepBy(1);
    EXPECT_EQ(changed.count(), 2);
    operatorOf(row)->setCurrentIndex(3);
    EXPECT_EQ(changed.count(), 3);
    part<QPushButton>(row, "m_pbRemove")->click();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QWidget*>(), &row);
}

}  // namespace
