// The five filter panels: each combo entry's row class, title, column and table, the joining of
// the fragment with the date range, when a panel emits, the status bar seam, and the height rule.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

#include "filter_test_db.h"
#include "logviewer/filters/alert_filter_widget.h"
#include "logviewer/filters/antivirus_filter_widget.h"
#include "logviewer/filters/calendar_setting_widget.h"
#include "logviewer/filters/config_filter_widget.h"
#include "logviewer/filters/device_filter_widget.h"
#include "logviewer/filters/filter_panel_host.h"
#include "logviewer/filters/number_setting_widget.h"
#include "logviewer/filters/task_filter_widget.h"
#include "logviewer/filters/text_setting_widget.h"
#include "marking_translator.h"
#include "row_access.h"

namespace {

// The rows of a panel, in layout order (they stack above the separator line).
std::vector<QWidget*> rowsOf(QWidget& panel) {
    std::vector<QWidget*> rows;
    auto* layout = panel.findChild<QVBoxLayout*>("verticalLayout");
    // A panel without the layout gives an empty vector, because the pointer is tested before
    // count() is called. Layout items that hold no widget, such as spacers, return null from
    // widget() and are skipped together with the separator.
    for (int i = 0; layout != nullptr && i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (widget != nullptr && widget->objectName() != "line") {
            rows.push_back(widget);
        }
    }
    return rows;
}

QString lastFragment(const QSignalSpy& spy) {
    return spy.isEmpty() ? QString("<none>") : spy.last().at(0).toString();
}

// Gives a row a condition the way a user would; returns false for a row class it does not know.
bool giveCondition(QWidget* row, const char* box = nullptr) {
    // A named box wins over the class of the row, so the checklist rows need no cast of their own
    // here. The plain rows are told apart by qobject_cast, which gives null for a class that does
    // not fit.
    if (box != nullptr) {
        part<QCheckBox>(*row, box)->setChecked(true);
    } else if (auto* text = qobject_cast<CTextSettingWidget*>(row)) {
        // Typing goes through the key handling of the line edit, and one character means one
        // change of the text.
        QTest::keyClicks(part<QLineEdit>(*text, "m_leText"), "x");
    } else if (auto* number = qobject_cast<CNumberSettingWidget*>(row)) {
        QTest::keyClicks(part<QLineEdit>(*number, "m_leText"), "5");
    } else if (auto* date = qobject_cast<CCalendarSettingWidget*>(row)) {
        // The day must stay the one that seedMatchAndMiss stores as the match for date columns.
        part<QDateEdit>(*date, "m_deDate")->setDate(QDate(2024, 3, 10));
    } else {
        return false;
    }
    return true;
}

// One combo entry of one panel, with what a user sets in its row to give it a condition.
struct EntryCase {
    const char* panel;
    // Serves both as the value of the panel's enum and as the index of the entry in the combo box,
    // so the two orders have to agree.
    int kind;
    const char* entry;
    const char* rowClass;  // null: the entry adds no row
    const char* title;
    // Often differs from the entry text: "Description" filters on Question, and "Parameter" on
    // Name.
    const char* column;  // null: the row never yields a condition
    const char* table;
    const char* box = nullptr;  // the box a checklist row gets ticked, and its code
    int code = 0;
};

// A new entry needs the box and code together for a checklist row, and neither for text, number
// and date rows. The code is the value stored in the matching row, and code + 1 goes into the row
// that must not match.
const EntryCase kEntries[] = {
    {"CAlertFilterWidget", 0, "Advice", "CTextSettingWidget", "Advice", "Advice", "Alerts"},
    {"CAlertFilterWidget", 1, "Answer", "CAlertAnswerTypeSettingWidget", "Answer", "Answer", "Alerts", "m_cbDeny", 2},
    {"CAlertFilterWidget", 2, "Answered", "CCalendarSettingWidget", "Answered", "Answered", "Alerts"},
    {"CAlertFilterWidget", 3, "Description", "CTextSettingWidget", "Description", "Question", "Alerts"},
    {"CAlertFilterWidget", 4, "Flags", "CAlertFlagsSettingWidget", "Flags", "Flags", "Alerts", "m_cbSubmit", 1024},
    {"CAlertFilterWidget", 5, "Treat As", "CTextSettingWidget", "Treat As", "TreatName", "Alerts"},
    {"CAlertFilterWidget", 6, "Type", "CAlertMessageTypeSettingWidget", "Type", "MessageType", "Alerts", "m_cbBO", 3},
    {"CAntivirusFilterWidget", 0, "Action", "CAntivirusActionSettingWidget", "Action", "Action", "AvEvents",
     "m_cbDetect", 4},
    {"CAntivirusFilterWidget", 1, "Location", "CTextSettingWidget", "Location", "PATH", "AvEvents"},
    {"CAntivirusFilterWidget", 2, "Malware Name", "CTextSettingWidget", "Malware Name", "Malware", "AvEvents"},
    {"CAntivirusFilterWidget", 3, "Status", "CAntivirusStatusSettingWidget", "Status", "Status", "AvEvents",
     "m_cbFailure", 2},
    {"CConfigFilterWidget", 0, "Action", "CConfigActionSettingWidget", "Action", "Action", "ConfigChanges",
     "m_cbOptionChanged", 3},
    {"CConfigFilterWidget", 1, "Status", "CConfigStatusSettingWidget", "Status", nullptr, "ConfigChanges",
     "m_cbSuccess", 1},
    {"CConfigFilterWidget", 2, "Modifier", "CConfigModifierSettingWidget", "Modifier", "ChangerType", "ConfigChanges",
     "m_cbAntivirus", 1},
    {"CConfigFilterWidget", 3, "Name", "CTextSettingWidget", "Name", "Name", "ConfigChanges"},
    {"CConfigFilterWidget", 4, "Object", "CConfigObjectSettingWidget", "Object", "ObjectType", "ConfigChanges",
     "m_cbFirewallPredefinedPolicy", 138},
    {"CTaskFilterWidget", 0, "Code", "CNumberSettingWidget", "Code", "CompleteCode", "Jobs"},
    {"CTaskFilterWidget", 1, "Completed", "CCalendarSettingWidget", "Completed", "CompleteDate", "Jobs"},
    {"CTaskFilterWidget", 2, "Parameter", "CTextSettingWidget", "Parameter", "Name", "Jobs"},
    {"CTaskFilterWidget", 3, "Type", "CTaskTypeSettingWidget", "Type", "JobType", "Jobs", "m_cbScan", 1},
    {"CDeviceFilterWidget", 0, "Name", "CTextSettingWidget", "Name", "Name", "DeviceEvents"},
    {"CDeviceFilterWidget", 1, "Identifier", "CTextSettingWidget", "Identifier", "Identifier", "DeviceEvents"},
    {"CDeviceFilterWidget", 2, "State", nullptr, nullptr, nullptr, "DeviceEvents"},
};

// A panel of any of the five classes behind one face.
struct AnyPanel {
    // Owns the panel. The two functions below hold a plain pointer to the same object, so they
    // must not be called once this is gone. Moving an AnyPanel is harmless to them, because the
    // panel itself stays where it is on the heap.
    std::unique_ptr<QWidget> widget;
    std::function<void(int)> addFilter;
    std::function<void()> clear;
};

// Kind is the enum that the panel's addFilter takes. The cast from int lets the table above hold
// the kinds of all five panels in one field.
template <class Panel, class Kind>
AnyPanel makePanel() {
    auto* panel = new Panel;
    // The lambdas capture the raw pointer by value, not the local variable, so they remain valid
    // after this function returns.
    return {std::unique_ptr<QWidget>(panel), [panel](int kind) { panel->addFilter(static_cast<Kind>(kind)); },
            [panel] { panel->clear(); }};
}

// The device panel is the fallback for a name that is none of the first four. A misspelt name thus
// builds the wrong class, which the className check in the first test reveals.
AnyPanel makePanel(const std::string& name) {
    if (name == "CAlertFilterWidget")
        return makePanel<CAlertFilterWidget, EAlertFiltType>();
    if (name == "CAntivirusFilterWidget")
        return makePanel<CAntivirusFilterWidget, EAntivirusFiltType>();
    if (name == "CConfigFilterWidget")
        return makePanel<CConfigFilterWidget, EConfigFiltType>();
    if (name == "CTaskFilterWidget")
        return makePanel<CTaskFilterWidget, ETaskFiltType>();
    return makePanel<CDeviceFilterWidget, EDeviceFiltType>();
}

// Seeds a row the test condition selects (text "x", code 5, day 2024-03-10) and one it does not.
std::pair<int64_t, int64_t> seedMatchAndMiss(FilterTestDb& db, const EntryCase& c) {
    // The entry must have a column, since a std::string cannot be built from a null pointer. The
    // caller leaves the loop body earlier for entries without one. The first id of the pair is the
    // match, the second the miss.
    const std::string column = c.column;
    const std::string table = c.table;
    if (c.box != nullptr) {
        // The neighbouring code makes a strict miss. For Flags the values are 1024 and 1025, which
        // share the bit 1024, so a condition that merely tested that bit would select both rows
        // and fail the comparison.
        return {db.insert(table, {{column, int64_t{c.code}}}), db.insert(table, {{column, int64_t{c.code + 1}}})};
    }
    if (column == "CompleteCode") {
        return {db.insert(table, {{column, int64_t{5}}}), db.insert(table, {{column, int64_t{6}}})};
    }
    if (column == "Answered" || column == "CompleteDate") {
        // The first time is 17:00 UTC on 10 March 2024 and the second 04:00 UTC on 12 March. The
        // second is not 10 March in any time zone, and the first still is in zones less than seven
        // hours ahead of UTC.
        return {db.insert(table, {{column, int64_t{1710090000}}}), db.insert(table, {{column, int64_t{1710216000}}})};
    }
    const std::string real = column == "PATH" ? "Path" : column;  // SQLite names columns in any case
    // The two values differ in one letter, so the typed "x" alone decides which row is selected.
    return {db.insert(table, {{real, std::string("a x b")}}), db.insert(table, {{real, std::string("a y b")}})};
}

// Each entry gets a new panel, so no row or condition carries over. The emitted fragment is
// checked twice: by its text for the column name, and by running it against one row that fits and
// one that does not.
TEST(FilterPanels, EveryEntryGivesItsRowTitleAndColumnOnItsOwnTable) {
    for (const EntryCase& c : kEntries) {
        SCOPED_TRACE(std::string(c.panel) + " entry " + c.entry);
        AnyPanel panel = makePanel(c.panel);
        // Catches both the fallback in makePanel and a panel class that lacks Q_OBJECT, which
        // would report the name of its base class.
        EXPECT_STREQ(panel.widget->metaObject()->className(), c.panel);
        auto* field = panel.widget->findChild<QComboBox*>("m_cbbField");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->itemText(c.kind), QString(c.entry));
        // The string form of the signal is needed because the panel is held as a plain QWidget,
        // which has no such member to point at. The signature has to match by name and type, or
        // the spy records nothing.
        QSignalSpy fragments(panel.widget.get(), SIGNAL(sig_filtChanged(QString)));

        panel.addFilter(c.kind);
        const std::vector<QWidget*> rows = rowsOf(*panel.widget);
        EXPECT_EQ(fragments.count(), 0) << "adding a row emits nothing";
        if (c.rowClass == nullptr) {
            EXPECT_TRUE(rows.empty());
            // The device State entry ends here, as the checks below read rows[0].
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_STREQ(rows[0]->metaObject()->className(), c.rowClass);
        // The row is a Qt child of the panel, so the panel deletes it along with itself if it was
        // not removed before.
        EXPECT_EQ(rows[0]->parent(), panel.widget.get());
        EXPECT_EQ(titleOf(*rows[0]), QString(c.title));

        ASSERT_TRUE(giveCondition(rows[0], c.box));
        if (c.column == nullptr) {  // ConfigChanges has no Status column to filter on
            EXPECT_EQ(lastFragment(fragments), QString());
            continue;
        }
        FilterTestDb db;
        const int64_t match = seedMatchAndMiss(db, c).first;
        const QString fragment = lastFragment(fragments);
        // Two shapes are accepted. Most rows start with "( " and the column, and the space after
        // it stops a longer column name from passing. The date row wraps the column instead:
        // NULLIF turns a stored 0 into NULL, so an unset time belongs to no day.
        EXPECT_TRUE(fragment.contains(QString("( %1 ").arg(c.column)) ||
                    fragment.contains(QString("date(NULLIF(%1, 0),").arg(c.column)))
            << fragment;
        // Comparing the whole set also proves that the second seeded row was left out.
        EXPECT_EQ(db.select(c.table, fragment), std::set<int64_t>{match}) << fragment;
    }
}

// Joins all the conditions a panel can have at once, which shows mistakes in the joining that a
// single row cannot.
TEST(FilterPanels, OneRowOfEveryKindAllSetGivesAFragmentThatRunsOnTheTable) {
    for (const char* name : {"CAlertFilterWidget", "CAntivirusFilterWidget", "CConfigFilterWidget", "CTaskFilterWidget",
                             "CDeviceFilterWidget"}) {
        SCOPED_TRACE(name);
        AnyPanel panel = makePanel(name);
        QSignalSpy fragments(panel.widget.get(), SIGNAL(sig_filtChanged(QString)));
        int conditions = 0;
        const char* table = nullptr;
        for (const EntryCase& c : kEntries) {
            if (std::string(c.panel) != name || c.rowClass == nullptr) {
                continue;
            }
            table = c.table;
            // Each entry is added and filled before the next, so back() is the row just added, the
            // lowest one above the separator.
            panel.addFilter(c.kind);
            ASSERT_TRUE(giveCondition(rowsOf(*panel.widget).back(), c.box));
            // Adds 1 for a row with a column and 0 for the Status row of the config panel. That
            // panel adds five rows but counts four conditions, so three " AND " are expected
            // below.
            conditions += c.column != nullptr;
        }
        const QString fragment = lastFragment(fragments);
        // Holds because the date fragment is empty here and no condition contains " AND " itself.
        // The seven alert conditions give six joins.
        EXPECT_EQ(fragment.count(" AND "), conditions - 1) << fragment;
        FilterTestDb db;
        db.select(table, fragment);  // prepares and runs
        panel.clear();
        // With no date fragment set, removing the last condition leaves nothing, and the panel has
        // to announce that too, or the listener would keep its old filter.
        EXPECT_EQ(lastFragment(fragments), QString());
        // Removed rows wait for a deferred deletion that needs an event loop, and a test body does
        // not run one. Flushing the deletions here frees the rows while their panel still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(FilterPanels, TheDeviceStateEntryAddsNothingAndANameRowAfterItWorks) {
    CDeviceFilterWidget panel;
    QSignalSpy fragments(&panel, &CDeviceFilterWidget::sig_filtChanged);
    // The State kind must leave the panel fit for use: the Name row added next is the sole row and
    // works as usual.
    panel.addFilter(DEVICE_FILT_STATE);
    EXPECT_TRUE(rowsOf(panel).empty());
    panel.addFilter(DEVICE_FILT_NAME);
    ASSERT_EQ(rowsOf(panel).size(), 1u);
    EXPECT_EQ(panel.getFilterString(rowsOf(panel)[0], DEVICE_FILT_STATE), QString());
    QTest::keyClicks(part<QLineEdit>(*rowsOf(panel)[0], "m_leText"), "usb");
    // Three keys emit three fragments, and the last holds the whole text. A text row returns its
    // condition with a space at either end; in the joined fragment these are trimmed away.
    EXPECT_EQ(lastFragment(fragments), QString("( Name LIKE '%usb%' ESCAPE '\\' )"));
    EXPECT_EQ(panel.filter(), QString("( Name LIKE '%usb%' ESCAPE '\\' )"));
}

TEST(FilterPanels, TheAddButtonAddsTheChosenField) {
    CTaskFilterWidget panel;
    // The enum value works as the combo index, as the entry table checks for each kind.
    part<QComboBox>(panel, "m_cbbField")->setCurrentIndex(TASK_FILT_CODE);
    QTest::mouseClick(part<QToolButton>(panel, "m_tbAdd"), Qt::LeftButton);
    part<QComboBox>(panel, "m_cbbField")->setCurrentIndex(TASK_FILT_PARAMETER);
    QTest::mouseClick(part<QToolButton>(panel, "m_tbAdd"), Qt::LeftButton);
    const std::vector<QWidget*> rows = rowsOf(panel);
    // Two clicks give two rows in the order of the clicks, and their classes show that the button
    // reads the combo at the time of each click.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(qobject_cast<CNumberSettingWidget*>(rows[0]));
    EXPECT_TRUE(qobject_cast<CTextSettingWidget*>(rows[1]));
    EXPECT_EQ(part<QToolButton>(panel, "m_tbAdd")->text(), "Add");
}

// Keeps the date fragment of one test and empties it after.
class DateFragment {
public:
    // g_dateFiltStr is one global that all panels read. Setting it here emits nothing by itself; a
    // panel picks it up the next time it builds a fragment.
    explicit DateFragment(const QString& fragment) { g_dateFiltStr = fragment; }
    // Runs even when an ASSERT leaves the test early, so the range cannot leak into the next test.
    // It clears the text instead of restoring the former one, so two of these must not be nested.
    ~DateFragment() { g_dateFiltStr.clear(); }
};

// The conditions as they stand inside a joined fragment, without the outer spaces a text row puts
// around them.
const QString kA = "( Advice LIKE '%a%' ESCAPE '\\' )";
const QString kB = "( Advice LIKE '%b%' ESCAPE '\\' )";

TEST(FilterPanels, TheFragmentJoinsTheRowConditionsWithTheDateRange) {
    struct Case {
        std::vector<const char*> texts;  // one Advice row each
        QString date;
        QString fragment;
    };
    const QString range = "  LogDate BETWEEN 1 AND 2 ";
    // Blank rows are skipped, so "a", "", "b" gives two conditions and one " AND ". A date joins
    // as " AND " + date + " ", which makes the range end in two spaces. Without row conditions the
    // date passes through untouched, even when it is blank, while beside a condition a blank date
    // is dropped. Equal conditions are not merged.
    const Case cases[] = {
        {{}, "", ""},
        {{}, range, range},  // unchanged, spaces included
        {{}, "   ", "   "},
        {{"", "  "}, "", ""},
        {{"", "  "}, range, range},
        {{"a", "", "b"}, "", kA + " AND " + kB},
        {{"a", "b"}, range, kA + " AND " + kB + " AND " + range + " "},
        {{"a"}, "   ", kA},
        {{"a", "a"}, "", kA + " AND " + kA},
    };
    FilterTestDb db;
    db.insert("Alerts", {{"Advice", std::string("ab")}, {"LogDate", int64_t{1}}});
    for (const Case& c : cases) {
        SCOPED_TRACE("date [" + c.date.toStdString() + "] rows " + std::to_string(c.texts.size()));
        // Declared before the panel and so destroyed after it: the range is in place for as long
        // as the panel lives.
        DateFragment date(c.date);
        CAlertFilterWidget panel;
        for (const char* text : c.texts) {
            panel.addFilter(ALERT_FILT_ADVICE);
            part<QLineEdit>(*rowsOf(panel).back(), "m_leText")->setText(text);
        }
        // Made after the rows are filled, so the signals sent by setText above are not counted and
        // the two direct calls give exactly two.
        QSignalSpy fragments(&panel, &CAlertFilterWidget::sig_filtChanged);
        panel.slt_filtChanged();
        panel.slt_filtChanged();  // emitted every time, changed or not
        ASSERT_EQ(fragments.count(), 2);
        EXPECT_EQ(fragments.at(0).at(0).toString(), c.fragment);
        EXPECT_EQ(fragments.at(1).at(0).toString(), c.fragment);
        // A fragment of nothing but spaces holds no condition to try out.
        if (!c.fragment.trimmed().isEmpty()) {
            db.select("Alerts", c.fragment);  // prepares and runs
        }
    }
}

// Appending the date with (f + " AND %1 ").arg(date) would put the date where the user typed "%1".
TEST(FilterPanels, UserTextHoldingArgMarkersKeepsThemBesideADateRange) {
    DateFragment date(" LogDate BETWEEN 100 AND 200 ");
    CAlertFilterWidget panel;
    QSignalSpy fragments(&panel, &CAlertFilterWidget::sig_filtChanged);
    panel.addFilter(ALERT_FILT_ADVICE);
    part<QLineEdit>(*rowsOf(panel)[0], "m_leText")->setText("1");
    // The two spaces after AND are the joiner's own and the leading one of the date. The two at
    // the end are the date's trailing one and the one added after it.
    EXPECT_EQ(lastFragment(fragments), "( Advice LIKE '%1%' ESCAPE '\\' ) AND  LogDate BETWEEN 100 AND 200  ");
    part<QLineEdit>(*rowsOf(panel)[0], "m_leText")->setText("%1 %2");
    // The percent signs in front of 1 and 2 get a backslash as LIKE escapes. The outer two remain
    // wildcards.
    EXPECT_EQ(lastFragment(fragments), "( Advice LIKE '%\\%1 \\%2%' ESCAPE '\\' ) AND  LogDate BETWEEN 100 AND 200  ");

    FilterTestDb db;
    // The three rows separate the two halves of the fragment. The second has the right text but
    // lies outside the range. The third lies inside it but has no percent signs, and it would
    // match if those in the typed text acted as wildcards.
    const int64_t inRange = db.insert("Alerts", {{"Advice", std::string("x%1 %2y")}, {"LogDate", int64_t{150}}});
    db.insert("Alerts", {{"Advice", std::string("x%1 %2y")}, {"LogDate", int64_t{250}}});
    db.insert("Alerts", {{"Advice", std::string("x1 2y")}, {"LogDate", int64_t{150}}});
    EXPECT_EQ(db.select("Alerts", lastFragment(fragments)), std::set<int64_t>{inRange});
}

TEST(FilterPanels, RemovingARowEmitsOnlyWhenItHadACondition) {
    CAlertFilterWidget panel;
    QSignalSpy fragments(&panel, &CAlertFilterWidget::sig_filtChanged);
    panel.addFilter(ALERT_FILT_ADVICE);
    panel.addFilter(ALERT_FILT_ANSWERED);  // unchanged: no condition
    panel.addFilter(ALERT_FILT_TREAT_AS);
    std::vector<QWidget*> rows = rowsOf(panel);
    ASSERT_EQ(rows.size(), 3u);
    part<QLineEdit>(*rows[0], "m_leText")->setText("a");
    part<QLineEdit>(*rows[2], "m_leText")->setText("t");
    // Taken after both texts are set, so the counts below measure the removals alone.
    const int before = fragments.count();

    // A QPointer turns null when its object is destroyed, so the test can ask about the row after
    // its deletion without touching freed memory.
    QPointer<QWidget> date = rows[1];
    // The click is still being handled by the row's own button while the panel removes the row.
    // Deleting it on the spot would destroy the sender in the middle of its signal, so the row is
    // taken out and hidden first and freed later.
    QTest::mouseClick(part<QPushButton>(*rows[1], "m_pbRemove"), Qt::LeftButton);
    EXPECT_EQ(fragments.count(), before);
    EXPECT_EQ(rowsOf(panel).size(), 2u);
    ASSERT_FALSE(date.isNull()) << "deleted only once control is back in the event loop";
    EXPECT_TRUE(date->isHidden());
    // A null receiver means all objects, and the event type limits the call to pending deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(date.isNull());

    // rows[0] is still valid, as the flush above freed just the date row. The fragment emitted now
    // has to be built without the leaving row, so the TreatName condition stands alone.
    QTest::mouseClick(part<QPushButton>(*rows[0], "m_pbRemove"), Qt::LeftButton);
    ASSERT_EQ(fragments.count(), before + 1);
    EXPECT_EQ(lastFragment(fragments), "( TreatName LIKE '%t%' ESCAPE '\\' )");

    // It lives on the stack. If the panel scheduled it for deletion, the flush at the end of the
    // test would delete an object that did not come from new.
    CTextSettingWidget stranger;  // not one of the panel's rows
    panel.slt_remove(&stranger);
    EXPECT_EQ(rowsOf(panel).size(), 1u);
    EXPECT_EQ(fragments.count(), before + 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(FilterPanels, ClearEmitsOncePerConditionedRowEndingWithoutRowConditions) {
    DateFragment date(" LogDate BETWEEN 1 AND 2 ");
    CTaskFilterWidget panel;
    panel.addFilter(TASK_FILT_CODE);
    panel.addFilter(TASK_FILT_COMPLETED);
    panel.addFilter(TASK_FILT_PARAMETER);
    std::vector<QWidget*> rows = rowsOf(panel);
    part<QLineEdit>(*rows[0], "m_leText")->setText("3");
    part<QLineEdit>(*rows[2], "m_leText")->setText("scan");
    QSignalSpy fragments(&panel, &CTaskFilterWidget::sig_filtChanged);
    // The rows go one at a time. Removing Code emits what remains, the unchanged Completed row
    // goes silently, and removing Parameter emits the bare date: two signals for three rows.
    panel.clear();
    EXPECT_TRUE(rowsOf(panel).empty());
    ASSERT_EQ(fragments.count(), 2);
    EXPECT_EQ(fragments.at(0).at(0).toString(), "( Name LIKE '%scan%' ESCAPE '\\' ) AND  LogDate BETWEEN 1 AND 2  ");
    // The date is back in its exact original form, with one space at the end, since there is no
    // condition to join it to.
    EXPECT_EQ(fragments.at(1).at(0).toString(), " LogDate BETWEEN 1 AND 2 ");
    panel.clear();  // nothing left: nothing emitted
    EXPECT_EQ(fragments.count(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(FilterPanels, ThePanelGrowsAndShrinksByEachRowsHeight) {
    QWidget window;  // the panel sits inside the main window's dock, not as a window of its own
    // The window owns the panel as its child, so the test does not delete it.
    auto* panel = new CAlertFilterWidget(&window);
    window.show();
    const int width = panel->width();
    const int start = panel->height();
    panel->addFilter(ALERT_FILT_ADVICE);
    QWidget* first = rowsOf(*panel)[0];
    // The panel resizes itself by exactly the height of the new row, and its width stays as it
    // was.
    EXPECT_EQ(panel->height(), start + first->height());
    EXPECT_EQ(panel->width(), width);
    const int grown = panel->height();
    panel->addFilter(ALERT_FILT_ANSWER);
    EXPECT_EQ(panel->height(), grown + rowsOf(*panel)[1]->height());
    // Lets pending layout work finish, which may still change the sizes. Both heights are
    // therefore read again below instead of reusing the earlier ones.
    QCoreApplication::processEvents();
    // Read before the removal, because the panel has to shrink by the height the row has at that
    // moment.
    const int rowHeight = first->height();
    const int before = panel->height();
    panel->slt_remove(first);
    EXPECT_EQ(panel->height(), before - rowHeight);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Records the calls of the panels into the main window, and what the model had at that moment.
class RecordingHost : public IFilterPanelHost {
public:
    // Registers itself in the global pointer through which the panels reach the main window. There
    // is room for one host at a time, and the destructor must reset the pointer or later panels
    // would call a dead object.
    explicit RecordingHost(QString current) : m_current(std::move(current)) { g_filterPanelHost = this; }
    ~RecordingHost() { g_filterPanelHost = nullptr; }
    bool isCurrentTable(const QString& name) const override {
        // The method is const in the interface, so the list of questions is mutable.
        m_asked.append(name);
        return name == m_current;
    }
    // Stores the model's filter instead of counting calls, which makes the order visible: an
    // update that came before the signal would record the old filter.
    void updateStatusBar() override { m_updatedWith.append(m_modelFilter); }

    QString m_current;
    QString m_modelFilter;  // what the tab's model holds, set by its slot
    mutable QStringList m_asked;
    QStringList m_updatedWith;
};

TEST(FilterPanels, TheStatusBarIsUpdatedOnlyWhileThePanelsTabIsCurrentAfterTheModel) {
    // Must match the tab name the alert panel asks about. Declared first, so it outlives both
    // panels and the lambda that refers to it.
    RecordingHost host("Alerts Displayed");
    CAlertFilterWidget alerts;
    CAntivirusFilterWidget antivirus;
    // Plays the part of the tab's model, which takes over the filter when the signal arrives.
    QObject::connect(&alerts, &CAlertFilterWidget::sig_filtChanged,
                     [&host](const QString& filter) { host.m_modelFilter = filter; });
    alerts.addFilter(ALERT_FILT_ADVICE);
    part<QLineEdit>(*rowsOf(alerts)[0], "m_leText")->setText("z");
    EXPECT_EQ(host.m_asked, QStringList{"Alerts Displayed"});
    // An empty string here would mean that the status bar was refreshed before the signal reached
    // the model.
    EXPECT_EQ(host.m_updatedWith, QStringList{"( Advice LIKE '%z%' ESCAPE '\\' )"});

    // The host answers no to this panel's tab name, so the question is recorded but no second
    // update follows.
    antivirus.slt_filtChanged();
    EXPECT_EQ(host.m_asked.last(), "Antivirus Events");
    EXPECT_EQ(host.m_updatedWith.size(), 1);
}

TEST(FilterPanels, WithoutAMainWindowAChangeStillEmits) {
    // A precondition: a host left registered by an earlier test would make this one prove nothing.
    ASSERT_EQ(g_filterPanelHost, nullptr);
    CConfigFilterWidget panel;
    QSignalSpy fragments(&panel, &CConfigFilterWidget::sig_filtChanged);
    // The panel has to test the pointer before using it, and must still emit when it is null.
    panel.slt_filtChanged();
    EXPECT_EQ(fragments.count(), 1);
}

TEST(FilterPanels, EntriesTitlesAndTabNameAreTranslatedInThePanelsContext) {
    // The contexts of the panel and of its text row are both named, since the entry and title come
    // from the former and the operator texts from the latter.
    MarkingTranslator translator({"CTaskFilterWidget", "CTextSettingWidget"});
    // Must be installed before the panel is built if texts fetched during construction are to be
    // translated.
    QCoreApplication::installTranslator(&translator);
    {
        // Carries the mark as well, so the host says yes only if the panel asks with the
        // translated tab name. The single update checked at the end of this block depends on it.
        RecordingHost host("T:Tasks Launched");
        CTaskFilterWidget panel;
        EXPECT_EQ(part<QComboBox>(panel, "m_cbbField")->itemText(TASK_FILT_PARAMETER), "T:Parameter");
        panel.addFilter(TASK_FILT_PARAMETER);
        QWidget* row = rowsOf(panel)[0];
        EXPECT_EQ(titleOf(*row), "T:Parameter");
        // The row compares its operator with the text of its own context.
        EXPECT_EQ(part<QComboBox>(*row, "m_cbbContain")->currentText(), "T:Contains");
        part<QLineEdit>(*row, "m_leText")->setText("q");
        // The translation must not reach the SQL: the column and the LIKE operator stay as they
        // are.
        EXPECT_EQ(panel.filter(), "( Name LIKE '%q%' ESCAPE '\\' )");
        EXPECT_EQ(host.m_updatedWith.size(), 1);
    }
    // Comes after the inner block, so the panel and host are gone before the texts change back.
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
