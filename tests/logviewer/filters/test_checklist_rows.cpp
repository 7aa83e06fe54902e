// The checklist rows: each box alone and all boxes together on the real log tables, the empty
// condition, the translation context each row compares its operator in, and the object grid.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QSet>
#include <QSignalSpy>
#include <functional>

#include "filter_test_db.h"
#include "logdb/log_config_changed.h"
#include "logviewer/filters/alert_answer_type_setting_widget.h"
#include "logviewer/filters/alert_flags_setting_widget.h"
#include "logviewer/filters/alert_message_type_setting_widget.h"
#include "logviewer/filters/antivirus_action_setting_widget.h"
#include "logviewer/filters/antivirus_status_setting_widget.h"
#include "logviewer/filters/base_status_setting_widget.h"
#include "logviewer/filters/config_action_setting_widget.h"
#include "logviewer/filters/config_modifier_setting_widget.h"
#include "logviewer/filters/config_object_setting_widget.h"
#include "logviewer/filters/config_status_setting_widget.h"
#include "logviewer/filters/task_type_setting_widget.h"
#include "logviewer/record_converters.h"
#include "marking_translator.h"
#include "row_access.h"

namespace {

// One checklist row class: its boxes in term order, and a log table column with such codes.
struct ChecklistCase {
    // The object name the form gives the row, and also the translation context of its texts. For
    // the configuration status row this is the base status class, not the row's own.
    const char* rowClass;
    // Returns a new widget without a parent, so the caller owns it and must delete it.
    std::function<QWidget*()> make;
    // Works only on a widget made by the same case: the cast inside gives null for another row
    // class.
    std::function<QString(QWidget*, const QString&)> condition;
    std::function<bool(QWidget*)> needRefresh;
    const char* title;
    const char* table;
    const char* column;
    // The order matters, because the terms of a condition with several boxes are compared as exact
    // text. It need not be numeric: the answer row starts with 0, 2, 1.
    std::vector<std::pair<const char*, int>> boxes;
};

// Lets rows of different classes share one list. Row is known only inside the three lambdas, which
// take a plain QWidget and cast it back before calling the row's own methods.
template <class Row>
ChecklistCase checklist(const char* rowClass, const char* title, const char* table, const char* column,
                        std::vector<std::pair<const char*, int>> boxes) {
    return {rowClass,
            [] { return new Row; },
            [](QWidget* row, const QString& col) { return qobject_cast<Row*>(row)->getFiltStr(col); },
            [](QWidget* row) { return qobject_cast<Row*>(row)->needRefreshWhenDeleted(); },
            title,
            table,
            column,
            std::move(boxes)};
}

// Builds a fresh list on each call and creates no widget; that happens when a test calls make. The
// tests can therefore decide what is set up before a row exists.
std::vector<ChecklistCase> checklistCases() {
    return {
        checklist<CAlertAnswerTypeSettingWidget>("CAlertAnswerTypeSettingWidget", "Answer", "Alerts", "Answer",
                                                 {{"m_cbUnknown", 0},
                                                  {"m_cbDeny", 2},
                                                  {"m_cbAllow", 1},
                                                  {"m_cbTreatAs", 3},
                                                  {"m_cbSandbox", 8},
                                                  {"m_cbTimeout", 16},
                                                  {"m_cbDisinfect", 32},
                                                  {"m_cbQuarantine", 33},
                                                  {"m_cbSkipOnce", 34},
                                                  {"m_cbExclusion", 35},
                                                  {"m_cbTrusted", 36},
                                                  {"m_cbFalsePositive", 37},
                                                  {"m_cbSkip", 64},
                                                  {"m_cbTerminate", 65},
                                                  {"m_cbInsideSandbox", 128},
                                                  {"m_cbOutsideSandbox", 129}}),
        checklist<CAlertFlagsSettingWidget>(
            "CAlertFlagsSettingWidget", "Flags", "Alerts", "Flags",
            {{"m_cbRemember", 256}, {"m_cbSubmit", 1024}, {"m_cbRestore", 512}, {"m_cbTrusted", 2048}}),
        checklist<CAlertMessageTypeSettingWidget>("CAlertMessageTypeSettingWidget", "Type", "Alerts", "MessageType",
                                                  {{"m_cbAntivirus", 0},
                                                   {"m_cbVorpane", 2},
                                                   {"m_cbExecution", 4},
                                                   {"m_cbFirewall", 1},
                                                   {"m_cbBO", 3},
                                                   {"m_cbSandbox", 7}}),
        checklist<CAntivirusActionSettingWidget>("CAntivirusActionSettingWidget", "Action", "AvEvents", "Action",
                                                 {{"m_cbQuarantine", 1},
                                                  {"m_cbIgnore", 3},
                                                  {"m_cbAsk", 5},
                                                  {"m_cbRemove", 2},
                                                  {"m_cbDetect", 4},
                                                  {"m_cbRestore", 6}}),
        checklist<CAntivirusStatusSettingWidget>("CAntivirusStatusSettingWidget", "Status", "AvEvents", "Status",
                                                 {{"m_cbSuccess", 1}, {"m_cbFailure", 2}}),
        // ConfigChanges has no Status column: the row's own condition is tested on AvEvents.Status.
        checklist<CConfigStatusSettingWidget>("CBaseStatusSettingWidget", "Status", "AvEvents", "Status",
                                              {{"m_cbSuccess", 1}, {"m_cbFailure", 2}}),
        checklist<CTaskTypeSettingWidget>("CTaskTypeSettingWidget", "Type", "Jobs", "JobType",
                                          {{"m_cbUpdate", 0}, {"m_cbClean", 2}, {"m_cbUpgrade", 4}, {"m_cbScan", 1}}),
        checklist<CConfigActionSettingWidget>("CConfigActionSettingWidget", "Action", "ConfigChanges", "Action",
                                              {{"m_cbAdded", 0},
                                               {"m_cbChanged", 1},
                                               {"m_cbRemoved", 2},
                                               {"m_cbOptionChanged", 3},
                                               {"m_cbStringAdded", 4},
                                               {"m_cbStringRemoved", 5}}),
        checklist<CConfigModifierSettingWidget>("CConfigModifierSettingWidget", "Modifier", "ConfigChanges",
                                                "ChangerType",
                                                {{"m_cbUser", 0},
                                                 {"m_cbAntivirus", 1},
                                                 {"m_cbFirewall", 2},
                                                 {"m_cbContainment", 3},
                                                 {"m_cbExecution", 4},
                                                 {"m_cbAdministrator", 5}}),
    };
}

// Builds the expected condition: Status with codes 1 and 2 gives " ( Status = 1 OR Status = 2 ) ",
// and the negated form puts NOT before the whole bracket. The list must not be empty, or the
// bracket would be too.
QString termsOf(const char* column, const std::vector<int>& codes, bool positive) {
    QStringList terms;
    for (int code : codes) {
        terms << QString("%1 = %2").arg(column).arg(code);
    }
    return (positive ? " ( " : " NOT ( ") + terms.join(" OR ") + " ) ";
}

TEST(ChecklistRows, EachBoxAloneGivesOneTermAndAllTogetherEveryTermInOrder) {
    for (const ChecklistCase& c : checklistCases()) {
        SCOPED_TRACE(c.rowClass);
        // A new database for each case keeps rows of an earlier case in the same table out of the
        // selected ids.
        FilterTestDb db;
        std::map<int, int64_t> idOfCode;
        for (const auto& box : c.boxes) {
            // One record for each box, so that every id leads back to exactly one code.
            idOfCode[box.second] = db.insert(c.table, {{c.column, int64_t{box.second}}});
        }
        db.insert(c.table, {{c.column, nullptr}});  // satisfies neither form
        // A code no box has, and for the flags two flags added together: only the NOT form takes it.
        const int64_t other = db.insert(c.table, {{c.column, int64_t{1280}}});

        std::unique_ptr<QWidget> row(c.make());
        EXPECT_EQ(row->objectName(), c.rowClass);
        EXPECT_EQ(titleOf(*row), c.title);
        auto* action = part<QComboBox>(*row, "m_cbbAction");
        std::vector<int> all;
        std::set<int64_t> allIds;
        // Each pass ends by unchecking its box, so the next box is again the only one checked.
        for (const auto& [name, code] : c.boxes) {
            SCOPED_TRACE(name);
            auto* box = part<QCheckBox>(*row, name);
            box->setChecked(true);
            action->setCurrentIndex(0);
            EXPECT_EQ(c.condition(row.get(), c.column), termsOf(c.column, {code}, true));
            // For the flags this also shows that codes are compared as whole numbers: checking 256
            // does not select the record with 1280, although that contains the 256 bit.
            EXPECT_EQ(db.select(c.table, c.condition(row.get(), c.column)), std::set<int64_t>{idOfCode[code]});
            action->setCurrentIndex(1);
            // Starts with the unlisted code, then takes every other box's record; the NULL record
            // is left out.
            std::set<int64_t> others{other};
            for (const auto& [otherCode, id] : idOfCode) {
                if (otherCode != code) {
                    others.insert(id);
                }
            }
            EXPECT_EQ(db.select(c.table, c.condition(row.get(), c.column)), others);
            EXPECT_TRUE(c.needRefresh(row.get()));
            box->setChecked(false);
            // Collects the codes in box order, the order expected of the terms when all boxes are
            // checked below.
            all.push_back(code);
            allIds.insert(idOfCode[code]);
        }
        for (const auto& box : c.boxes) {
            part<QCheckBox>(*row, box.first)->setChecked(true);
        }
        // With every code excluded, only the record whose code has no box is left.
        action->setCurrentIndex(1);
        EXPECT_EQ(c.condition(row.get(), c.column), termsOf(c.column, all, false));
        EXPECT_EQ(db.select(c.table, c.condition(row.get(), c.column)), std::set<int64_t>{other});
        action->setCurrentIndex(0);
        EXPECT_EQ(db.select(c.table, c.condition(row.get(), c.column)), allIds);
    }
}

// The modifier boxes select the codes the log's writer stores under the texts the tab shows for them.
TEST(ChecklistRows, ModifierBoxesUseTheWritersNumberingAndTheTabsTexts) {
    CConfigModifierSettingWidget row;
    const std::pair<const char*, enLogChangerType> boxes[] = {
        {"m_cbUser", LOG_CHANGER_USER},
        {"m_cbAntivirus", LOG_CHANGER_AV_ALERT},
        {"m_cbFirewall", LOG_CHANGER_FW_ALERT},
        {"m_cbContainment", LOG_CHANGER_CONTAINMENT_ALERT},
        {"m_cbExecution", LOG_CHANGER_EXECUTION_ALERT},
        {"m_cbAdministrator", LOG_CHANGER_ADMINISTRATOR},
    };
    // Fails when the row gains a box that the table above does not list, which the loop would
    // otherwise miss.
    EXPECT_EQ(row.findChildren<QCheckBox*>().size(), static_cast<int>(std::size(boxes)));
    for (const auto& box : boxes) {
        auto* check = row.findChild<QCheckBox*>(QLatin1String(box.first));
        ASSERT_NE(check, nullptr) << box.first;
        // Compares the box's label with the converter's text for the same code, so the filter and
        // the tab cannot drift apart in wording.
        EXPECT_EQ(check->text(), ConfigLogRecordConverer::changerToStr(box.second).toString()) << box.first;
        // Leaves exactly one box checked, whatever the previous pass left behind.
        for (QCheckBox* other : row.findChildren<QCheckBox*>()) {
            other->setChecked(other == check);
        }
        EXPECT_EQ(row.getFiltStr("ChangerType"), QString(" ( ChangerType = %1 ) ").arg(box.second)) << box.first;
    }
}

TEST(ChecklistRows, NothingCheckedGivesNoConditionWhileTheOperatorStillSignals) {
    for (const ChecklistCase& c : checklistCases()) {
        SCOPED_TRACE(c.rowClass);
        std::unique_ptr<QWidget> row(c.make());
        // The string form of the signal is needed because the row is held as a plain QWidget,
        // which does not declare these signals.
        QSignalSpy changed(row.get(), SIGNAL(sig_filtChanged()));
        QSignalSpy removed(row.get(), SIGNAL(sig_remove(QWidget*)));
        // Index 1 comes first because a combo box signals only a real change: selecting 0 on a row
        // that already stands at 0 would be silent, and the count below would be 1.
        for (int op : {1, 0}) {
            part<QComboBox>(*row, "m_cbbAction")->setCurrentIndex(op);
            EXPECT_EQ(c.condition(row.get(), c.column), QString());
        }
        EXPECT_EQ(changed.count(), 2);
        EXPECT_FALSE(c.needRefresh(row.get()));
        auto* box = part<QCheckBox>(*row, c.boxes.back().first);
        box->setChecked(true);
        box->setChecked(false);  // the last box unchecked: empty again
        // Two operator changes plus one check and one uncheck.
        EXPECT_EQ(changed.count(), 4);
        EXPECT_EQ(c.condition(row.get(), c.column), QString());
        part<QToolButton>(*row, "m_tbRemove")->click();
        // Stops this test on a wrong count, since reading the first signal from an empty spy would
        // be out of range.
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed.at(0).at(0).value<QWidget*>(), row.get());
    }
}

// Each row shows its operator translated in its form's context and must compare it in that same
// context; the configuration status row's form is the base status form.
TEST(ChecklistRows, EachRowComparesItsOperatorInItsFormsContext) {
    QStringList contexts;
    for (const ChecklistCase& c : checklistCases()) {
        contexts << c.rowClass;
    }
    contexts << "CConfigObjectSettingWidget";
    // Two rounds catch opposite mistakes. With the form contexts marked, a row that compares in
    // another context looks for "Equal" while its box shows "T:Equal". In the second round only
    // the configuration status row's class name is marked: its box must still show "Equal", and a
    // comparison in that context would look for "T:Equal".
    for (const QStringList& marked : {contexts, QStringList{"CConfigStatusSettingWidget"}}) {
        MarkingTranslator translator(marked);
        // Must come before the rows are made, so that their forms take the marked texts.
        QCoreApplication::installTranslator(&translator);
        auto cases = checklistCases();
        // The object row is tested only here through this helper. Its table name is empty because
        // no query runs in this test.
        cases.push_back(checklist<CConfigObjectSettingWidget>("CConfigObjectSettingWidget", "Object", "", "ObjectType",
                                                              {{"m_cbFirewallMode", 0}}));
        for (const ChecklistCase& c : cases) {
            SCOPED_TRACE(c.rowClass);
            std::unique_ptr<QWidget> row(c.make());
            auto* action = part<QComboBox>(*row, "m_cbbAction");
            EXPECT_EQ(action->itemText(0), (marked.contains(c.rowClass) ? "T:" : "") + QString("Equal"));
            part<QCheckBox>(*row, c.boxes.front().first)->setChecked(true);
            // Only the start is checked, since it shows which operator the row recognized. A
            // failed comparison would turn Equal into the NOT form.
            EXPECT_TRUE(c.condition(row.get(), "X").startsWith(" ( X = "));
            action->setCurrentIndex(1);
            EXPECT_TRUE(c.condition(row.get(), "X").startsWith(" NOT ( X = "));
        }
        // The translator is application-wide, and the next round and later tests expect texts
        // without its marks.
        QCoreApplication::removeTranslator(&translator);
    }
}

// Uses the base widget directly: its two boxes, the operator and the remove button must signal
// without any row class built on it.
TEST(ChecklistRows, TheBaseStatusWidgetSignalsButHasNoCondition) {
    CBaseStatusSettingWidget row;
    EXPECT_EQ(row.objectName(), "CBaseStatusSettingWidget");
    QSignalSpy changed(&row, &CBaseStatusSettingWidget::sig_filtChanged);
    QSignalSpy removed(&row, &CBaseStatusSettingWidget::sig_remove);
    part<QCheckBox>(row, "m_cbSuccess")->setChecked(true);
    part<QCheckBox>(row, "m_cbFailure")->setChecked(true);
    part<QComboBox>(row, "m_cbbAction")->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 3);
    part<QToolButton>(row, "m_tbRemove")->click();
    EXPECT_EQ(removed.count(), 1);
}

// Finds a box by the text a user sees instead of its object name. It returns the first match;
// without one it records a failure and returns null, and as the test goes on, the caller must
// check the result.
QCheckBox* boxLabelled(const QWidget& row, const QString& label) {
    for (QCheckBox* box : row.findChildren<QCheckBox*>()) {
        if (box->text() == label) {
            return box;
        }
    }
    ADD_FAILURE() << "no box " << label.toStdString();
    return nullptr;
}

// The grid lays a fixed box out at its size hint, which is far narrower than 650 until the box is
// held at that width.
TEST(ConfigObjectRow, EveryBoxIs650WideBeforeAndAfterTheRowIsShown) {
    CConfigObjectSettingWidget row;
    const QList<QCheckBox*> boxes = row.findChildren<QCheckBox*>();
    // Guards the loops below, which would pass without checking anything if no box were found.
    ASSERT_EQ(boxes.size(), 129);
    for (QCheckBox* box : boxes) {
        EXPECT_EQ(box->width(), 650) << box->objectName().toStdString();
    }
    // Showing the row and processing events lets the layout run, which is when a width set earlier
    // could be replaced by the size hint.
    row.show();
    QCoreApplication::processEvents();
    for (QCheckBox* box : boxes) {
        EXPECT_EQ(box->width(), 650) << box->objectName().toStdString();
    }
}

// Checks the grid in two ways: sweeping all boxes for unique names, cells and codes, then looking
// closely at a few boxes by label, name, cell and code.
TEST(ConfigObjectRow, TheGridHoldsEveryBoxOnceInItsPlace) {
    CConfigObjectSettingWidget row;
    EXPECT_EQ(row.objectName(), "CConfigObjectSettingWidget");
    EXPECT_EQ(titleOf(row), "Object");
    EXPECT_EQ(row.size(), QSize(893, 124));
    const QList<QCheckBox*> boxes = row.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 129);
    // The grid layout bears the name horizontalLayout, so the search needs both this name and the
    // grid type.
    auto* grid = part<QWidget>(row, "scrollAreaWidgetContents")->findChild<QGridLayout*>("horizontalLayout");
    ASSERT_NE(grid, nullptr);
    QSet<QString> names;
    std::set<std::pair<int, int>> cells;
    std::set<int> codes;
    int coded = 0;
    for (QCheckBox* box : boxes) {
        names.insert(box->objectName());
        // A box outside the grid has index -1, for which getItemPosition leaves these values
        // alone, so its cell would be recorded as (-1, -1).
        int gridRow = -1, gridColumn = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(box), &gridRow, &gridColumn, &rowSpan, &columnSpan);
        cells.insert({gridRow, gridColumn});
        EXPECT_EQ(box->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_GE(grid->columnMinimumWidth(gridColumn), 650);
        // Each box alone gives at most one code, and no code comes from two boxes.
        box->setChecked(true);
        const QList<oldLogRecord::enLogObjectType> selected = row.getSelectedActions();
        // Stops at once if one box yields several codes, since only the first is looked at below.
        ASSERT_LE(selected.size(), 1) << box->objectName().toStdString();
        if (!selected.isEmpty()) {
            ++coded;
            // The insertion reports false when an earlier box already gave this code.
            EXPECT_TRUE(codes.insert(selected.front()).second) << selected.front();
        }
        // Unchecked again so that the next box is tested alone.
        box->setChecked(false);
    }
    EXPECT_EQ(names.size(), 129);
    EXPECT_EQ(cells.size(), 129u);
    // The set is sorted by row and then column, so its first cell would be (-1, -1) if a box were
    // missing from the grid.
    EXPECT_EQ(cells.begin()->second, 0);
    // With two rows, 64 full columns hold 128 boxes; the last of the 129 stands alone in the upper
    // row of column 64.
    EXPECT_TRUE(cells.count({0, 64}));
    EXPECT_FALSE(cells.count({1, 64}));
    // The other five boxes have no code: 129 - 5 = 124.
    EXPECT_EQ(coded, 124);

    struct Sample {
        const char* label;
        const char* name;
        // A negative code marks a box that adds no term.
        int row, column, code;
    };
    // Mostly neighbours with similar labels, where a swapped cell or code is easy to overlook.
    // Names are compared as they stand, even where they differ from the label, as in Schedules and
    // Scheduled.
    for (const Sample& s :
         {Sample{"Firewall Predefined Policy", "m_cbFirewallPredefinedPolicy", 1, 36, 138},
          Sample{"Firewall Application Policy", "m_cbFirewallApplicationPolicy", 0, 37, 139},
          Sample{"Vorpane+: Monitor Direct Memory Access", "m_cbVorpaneMonitorDirectMemoryAccess", 0, 15, 32},
          Sample{"Vorpane+: Monitor Direct Monitor Access", "m_cbVorpaneMonitorDirectMonitorAccess", 1, 15, 33},
          Sample{"Antivirus: Manual Submit Files", "m_cbAntivirusManualSubmitFiles", 1, 62, 53},
          Sample{"Antivirus: Scheduled Submit Files", "m_cbAntivirusSchedulesSubmitFiles", 0, 63, 63},
          Sample{"Firewall: Enable IPv6 filtering", "m_cbFirewallEnableIPV6Filtering", 0, 64, -1}}) {
        SCOPED_TRACE(s.label);
        QCheckBox* box = boxLabelled(row, s.label);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), s.name);
        int gridRow = -1, gridColumn = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(box), &gridRow, &gridColumn, &rowSpan, &columnSpan);
        EXPECT_EQ(std::make_pair(gridRow, gridColumn), std::make_pair(s.row, s.column));
        box->setChecked(true);
        // With this box alone checked, the condition shows its code directly, for example " (
        // ObjectType = 138 ) ", or is empty for a box without one.
        EXPECT_EQ(row.getFiltStr("ObjectType"), s.code < 0 ? QString() : QString(" ( ObjectType = %1 ) ").arg(s.code));
        box->setChecked(false);
    }
}

TEST(ConfigObjectRow, EveryCodedBoxTickedGivesTheTermsColumnByColumn) {
    // Grid order, going down each column before the next, and not numeric order: 138 in row 1 of
    // column 36 comes before 139 in row 0 of column 37, and 53 and 63 come last because their
    // boxes stand in columns 62 and 63.
    const std::vector<int> expected = {
        0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  20,  19,
        23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
        44,  45,  46,  47,  48,  49,  50,  54,  55,  56,  58,  60,  61,  59,  67,  68,  69,  70,  71,  73,  74,
        75,  197, 198, 199, 76,  135, 136, 137, 138, 139, 140, 141, 142, 143, 147, 148, 149, 150, 151, 152, 154,
        155, 156, 157, 158, 159, 160, 161, 168, 170, 169, 171, 172, 174, 175, 176, 177, 178, 179, 180, 181, 182,
        183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 200, 201, 202, 53,  63};
    CConfigObjectSettingWidget row;
    for (QCheckBox* box : row.findChildren<QCheckBox*>()) {
        box->setChecked(true);
    }
    // The codes are copied as plain integers so that they can be compared with the list above.
    QList<int> selected;
    for (const auto code : row.getSelectedActions()) {
        selected.append(code);
    }
    EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), expected);
    EXPECT_EQ(row.getFiltStr("ObjectType"), termsOf("ObjectType", expected, true));

    // Runs the full condition of 124 terms in the database. Code 191 belongs to a box and 300 to
    // none, so the two operators must each select one record and swap them.
    FilterTestDb db;
    const int64_t passwordChange = db.insert("ConfigChanges", {{"ObjectType", int64_t{191}}});
    const int64_t unknownObject = db.insert("ConfigChanges", {{"ObjectType", int64_t{300}}});
    EXPECT_EQ(db.select("ConfigChanges", row.getFiltStr("ObjectType")), std::set<int64_t>{passwordChange});
    part<QComboBox>(row, "m_cbbAction")->setCurrentIndex(1);
    EXPECT_EQ(db.select("ConfigChanges", row.getFiltStr("ObjectType")), std::set<int64_t>{unknownObject});
}

// Checking such a box still signals a change, although the condition stays as it was.
TEST(ConfigObjectRow, BoxesWithoutACodeAddNothingButStillSignal) {
    CConfigObjectSettingWidget row;
    QSignalSpy changed(&row, &CConfigObjectSettingWidget::sig_filtChanged);
    for (const char* name :
         {"m_cbAntivirusManualScanRootkit", "m_cbAntivirusScheduledScanRootkit", "m_cbShowTekkumoOffer",
          "m_cbVorpaneEnableAdaptiveMode", "m_cbFirewallEnableIPV6Filtering"}) {
        part<QCheckBox>(row, name)->setChecked(true);
    }
    EXPECT_EQ(changed.count(), 5);  // the last one in grid column 64, reached by scrolling
    EXPECT_EQ(row.getFiltStr("ObjectType"), QString());
    // The answer depends on the selected codes, not on the boxes: five are checked here, yet
    // removing the row would change nothing.
    EXPECT_FALSE(row.needRefreshWhenDeleted());
    // This box has code 0, which must count as a selection and not as the lack of one.
    part<QCheckBox>(row, "m_cbFirewallMode")->setChecked(true);
    EXPECT_TRUE(row.needRefreshWhenDeleted());
    EXPECT_EQ(row.getFiltStr("ObjectType"), QString(" ( ObjectType = 0 ) "));
}

}  // namespace
