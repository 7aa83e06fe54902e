// The main window's frame built for real: actions and menus with their texts, shortcuts and check
// states, the docks, the sizes kept in the settings, the View toggles and the agent-connected state.
#include <sys/stat.h>
#include <unistd.h>

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "logviewer/window/waiting_popup.h"
#include "support/temp_dir.h"
#include "window_test_support.h"

namespace {

using windowtest::Window;

// Builds the main window anew in each test through the Window helper, then looks up its actions by
// text and its docks by title and compares their state with fixed expectations. The state shared
// between tests is QSettings: the window takes its sizes from there when built and Exit writes
// them back, so the fixture clears the settings before and after every test. Checks on layout or
// queued calls run the event loop first, because Qt applies those through events.
class WindowFrame : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

// Flattens the actions of a menu or tool bar into one list, with "-" for a separator, so a single
// comparison covers texts, order and grouping. It takes a QWidget because both kinds keep their
// actions there. A submenu shows up only as its title; its own entries need another call.
QStringList entries(const QWidget* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

// The first entry whose text matches wins. The result is null when no title matches or the entry
// has no menu, so callers check it before use.
QMenu* menuNamed(const QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions()) {
        if (a->text() == title) {
            return a->menu();
        }
    }
    return nullptr;
}

TEST_F(WindowFrame, EveryActionHasItsTextShortcutCheckStateAndEnabledState) {
    Window w;
    struct Row {
        const char* text;
        const char* shortcut;
        bool checkable;
        bool checked;
        bool enabled;
        const char* statusTip;
    };
    // The state of a fresh window with no agent connected: Clear is the one disabled entry, Entire
    // Period the one checked period, and Advanced Filter is unchecked because its dock starts
    // hidden.
    const Row rows[] = {
        {"&Today", "Ctrl+T", true, false, true, "Show today events"},
        {"&Current Week", "Ctrl+W", true, false, true, "Show current week events"},
        {"&Current Month", "Ctrl+M", true, false, true, "Show current month events"},
        {"&Entire Period", "Ctrl+P", true, true, true, "Show entire period events"},
        {"Open...", "", false, false, true, ""},
        {"&Export...", "", false, false, true, ""},
        {"Clear", "", false, false, false, ""},
        {"Exit", "", false, false, true, ""},
        {"Log Journals", "", true, true, true, ""},
        {"Date Filter", "", true, true, true, ""},
        {"&Advanced Filter", "", true, false, true, ""},
        {"Toolbar", "", true, true, true, ""},
        {"Status Bar", "", true, true, true, ""},
        {"Refresh", "F5", false, false, true, ""},
        {"Re&fresh (F5)", "", false, false, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        QAction* a = w.action(QString::fromUtf8(row.text));
        ASSERT_NE(a, nullptr);
        // Only Refresh owns F5. The context menu's entry merely shows the key in its text, since
        // Qt treats one shortcut on two active actions as ambiguous and triggers neither.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        EXPECT_EQ(a->isCheckable(), row.checkable);
        EXPECT_EQ(a->isChecked(), row.checked);
        EXPECT_EQ(a->isEnabled(), row.enabled);
        EXPECT_EQ(a->statusTip(), QString::fromLatin1(row.statusTip));
    }
    // The four period actions carry the tool bar strip's icons.
    for (const char* text : {"&Today", "&Current Week", "&Current Month", "&Entire Period"}) {
        EXPECT_FALSE(w.action(QString::fromLatin1(text))->icon().isNull()) << text;
    }
}

TEST_F(WindowFrame, MenusContextMenuAndToolBarHoldTheirEntriesInOrder) {
    Window w;
    const QMenuBar* bar = w.window->menuBar();
    QMenu* file = menuNamed(bar, QStringLiteral("File"));
    QMenu* view = menuNamed(bar, QStringLiteral("View"));
    ASSERT_TRUE(file && view);
    EXPECT_EQ(entries(file), QStringList({"Open...", "-", "&Export...", "Clear", "-", "Exit"}));
    EXPECT_EQ(entries(view), QStringList({"Period", "-", "Log Journals", "Date Filter", "&Advanced Filter", "-",
                                          "Toolbar", "Status Bar", "-", "Refresh"}));
    // Period is a submenu and the first View entry, so its content is read through that action.
    EXPECT_EQ(entries(view->actions().first()->menu()),
              QStringList({"&Today", "&Current Week", "&Current Month", "&Entire Period"}));

    QMenu* context = nullptr;
    // The context menu hangs under no menu bar title, so it is recognised by its first entry among
    // the window's direct children. value(0) yields an empty string for a menu without entries,
    // where at(0) would be out of range.
    for (QMenu* menu : w.window->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (entries(menu).value(0) == QLatin1String("Re&fresh (F5)")) {
            context = menu;
        }
    }
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(entries(context), QStringList({"Re&fresh (F5)", "-", "&Advanced Filter", "-", "&Export..."}));
    // The context menu shares the window's Advanced Filter and Export actions.
    EXPECT_EQ(context->actions().at(2), w.action(QStringLiteral("&Advanced Filter")));

    QToolBar* toolBar = w.window->findChild<QToolBar*>();
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(toolBar->windowTitle(), QStringLiteral("File"));
    EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(entries(toolBar), QStringList({"&Today", "&Current Week", "&Current Month", "&Entire Period"}));
}

TEST_F(WindowFrame, DocksTreeTabsAndStatusAreBuiltAsAtFirstStart) {
    Window w;
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("Log Viewer"));
    EXPECT_FALSE(w.window->windowIcon().isNull());
    EXPECT_TRUE(w.tabs()->tabsClosable());
    EXPECT_EQ(w.tabs()->toolTip(), QStringLiteral("TabToolTip"));
    EXPECT_EQ(w.tabs()->count(), 0);
    EXPECT_EQ(w.status(), QStringLiteral("No database loaded"));
    // currentMessage() is the temporary text, which status tips replace while the mouse is over an
    // action. The database status must therefore not be kept there.
    EXPECT_TRUE(w.window->statusBar()->currentMessage().isEmpty());

    EXPECT_EQ(w.window->dockWidgetArea(w.dock("Logs")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.window->dockWidgetArea(w.dock("Date Filter")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w.window->dockWidgetArea(w.dock("Advanced Filter")), Qt::TopDockWidgetArea);
    // A child of a hidden window never counts as visible, so the window is shown before the docks'
    // visibility is checked.
    w.window->show();
    EXPECT_TRUE(w.dock("Logs")->isVisible());
    EXPECT_FALSE(w.dock("Advanced Filter")->isVisible());
    QCoreApplication::processEvents();
    // Both left docks get their 200 width and, asked for the same height, an equal share of it.
    EXPECT_EQ(w.dock("Logs")->width(), 200);
    EXPECT_EQ(w.dock("Date Filter")->width(), 200);
    EXPECT_EQ(w.dock("Logs")->height(), w.dock("Date Filter")->height());
    auto* area = qobject_cast<QScrollArea*>(w.dock("Advanced Filter")->widget());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->widgetResizable());

    auto* tree = qobject_cast<QTreeWidget*>(w.dock("Logs")->widget());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isHeaderHidden());
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // Each list starts with the top item's text followed by its children in order, the same shape
    // the loop below collects.
    const QStringList expected[] = {{"Logs per Module", "Antivirus Events", "Device Control Events"},
                                    {"Other Logs", "Alerts Displayed", "Tasks Launched", "Configuration Changes"}};
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        QStringList texts{top->text(0)};
        EXPECT_TRUE(top->isExpanded());
        EXPECT_FALSE(top->icon(0).isNull());
        for (int c = 0; c < top->childCount(); ++c) {
            texts << top->child(c)->text(0);
            EXPECT_FALSE(top->child(c)->icon(0).isNull());
        }
        EXPECT_EQ(texts, expected[i]);
    }

    CHighlightCalendarWidget* upper = w.calendar(0);
    CHighlightCalendarWidget* lower = w.calendar(1);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(upper->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    EXPECT_EQ(lower->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    EXPECT_EQ(upper->selectedDate(), QDate::currentDate());
    // addMonths() clips the day, so 31 January gives the last day of February and no month is
    // skipped. Year and month are both taken from the result, so December leads to January of the
    // next year. Day 1 on both sides leaves just the shown page to compare.
    const QDate next = QDate::currentDate().addMonths(1);
    EXPECT_EQ(QDate(lower->yearShown(), lower->monthShown(), 1), QDate(next.year(), next.month(), 1));
}

TEST_F(WindowFrame, SizesAreReadWithDefaultsAndWrittenOnlyByExit) {
    {
        // Each window lives in its own scope, so it is destroyed before the next one reads the
        // settings.
        Window w;
        EXPECT_EQ(w.window->size(), QSize(1070, 620));
        // Closing the window by other means than File > Exit stores nothing.
        w.window->show();
        w.window->close();
        EXPECT_TRUE(QSettings().allKeys().isEmpty());
    }
    {
        Window w;
        w.window->show();
        w.window->resize(900, 500);
        w.action(QStringLiteral("Exit"))->trigger();
        EXPECT_FALSE(w.window->isVisible());
        QSettings settings;
        EXPECT_EQ(settings.value("mainwindow/size").toSize(), QSize(900, 500));
        // Exit closes the window but does not destroy it here, so the dock sizes can still be
        // compared with the stored ones.
        EXPECT_EQ(settings.value("logDockWidget/size").toSize(), w.dock("Logs")->size());
        EXPECT_EQ(settings.value("dateDockWidget/size").toSize(), w.dock("Date Filter")->size());
        // This dock was never shown, so no exact size is expected. A missing key would give an
        // invalid QSize, so the check still proves that something was written.
        EXPECT_TRUE(settings.value("advancedFiltDockWidget/size").toSize().isValid());
    }
    // The values must be stored before the window is built, because it reads them during
    // construction.
    QSettings().setValue("mainwindow/size", QSize(800, 450));
    QSettings().setValue("logDockWidget/size", QSize(260, 120));
    QSettings().setValue("dateDockWidget/size", QSize(260, 240));
    Window w;
    EXPECT_EQ(w.window->size(), QSize(800, 450));
    w.window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.dock("Logs")->width(), 260);
    // The docks share one column, so the stored heights 120 and 240 act as proportions of the
    // space available. Only their order is certain, not the exact pixels.
    EXPECT_LT(w.dock("Logs")->height(), w.dock("Date Filter")->height());
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, which then
// differs from the expected text.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Run as root, settings that another user could have planted (a link at the file or at its
// folder, or a folder of theirs) are neither read nor written: the sizes take their defaults and
// the file behind stays as it was.
TEST_F(WindowFrame, AsRootSettingsBehindAnotherUsersLinkOrFolderAreNeitherReadNorWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    const std::filesystem::path file = QSettings().fileName().toStdString();
    const std::filesystem::path folder = file.parent_path();
    // Every case creates the folder or a link in its place, so the path must be free at the start
    // of each round.
    std::filesystem::remove_all(folder);
    TempDir elsewhere;
    // 500 x 300 differs from the default 1070 x 620, so a window that read this file would show it
    // in its size, and one that wrote it would change the text.
    const std::string stored = "[mainwindow]\nsize=@Size(500 300)\n";
    const std::string victim = elsewhere.file("root-only.conf");
    std::ofstream(victim) << stored;
    ::chmod(victim.c_str(), 0600);

    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string behind;  // the file whose text must not change
    };
    const std::vector<Case> cases = {
        {"link at the file",
         [&] {
             std::filesystem::create_directory(folder);
             std::filesystem::create_symlink(victim, file);
         },
         victim},
        {"link at the folder", [&] { std::filesystem::create_directory_symlink(elsewhere.path(), folder); },
         elsewhere.file(file.filename().string())},
        {"folder of another user",
         [&] {
             std::filesystem::create_directory(folder);
             std::ofstream(file) << stored;
             // The file was written by root and stays root's. Only the folder changes owner, so
             // the folder's owner alone must be enough to have the settings refused.
             ASSERT_EQ(0, ::chown(folder.c_str(), 65534, 65534));
         },
         file.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the folder link this puts the file in place before the link is made. In the last
        // case the folder does not exist yet, so this open fails quietly and plant() writes the
        // file itself.
        if (c.behind != victim) {
            std::ofstream(c.behind) << stored;
        }
        c.plant();
        {
            Window w;
            EXPECT_EQ(w.window->size(), QSize(1070, 620));
            w.window->show();
            // Exit is the action that stores the sizes, so triggering it puts the refusal to write
            // to the test as well.
            w.action(QStringLiteral("Exit"))->trigger();
        }
        // Compared before the cleanup, because in the last case the file lies inside the folder
        // about to be removed.
        EXPECT_EQ(fileText(c.behind), stored);
        // remove_all() deletes a symbolic link itself and does not follow it, so the files in the
        // other directory survive.
        std::filesystem::remove_all(folder);
    }
    EXPECT_EQ(fileText(victim), stored);
}

TEST_F(WindowFrame, ViewTogglesFollowTheDocksAlsoWhenClosedByTheirOwnButton) {
    Window w;
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    for (const char* title : {"Logs", "Date Filter"}) {
        SCOPED_TRACE(title);
        QDockWidget* dock = w.dock(QLatin1String(title));
        // The Logs dock's action has a text of its own, while the Date Filter action shares its
        // dock's title.
        QAction* toggle = w.action(QLatin1String(title == QLatin1String("Logs") ? "Log Journals" : "Date Filter"));
        dock->close();  // what the dock's own close button does
        EXPECT_FALSE(toggle->isChecked());
        // trigger() flips the check state. Had closing the dock left the action checked, this
        // would uncheck it and the dock would stay hidden.
        toggle->trigger();
        EXPECT_TRUE(dock->isVisible());
        EXPECT_TRUE(toggle->isChecked());
    }
    QAction* advanced = w.action(QStringLiteral("&Advanced Filter"));
    // This dock starts hidden and unchecked, so the first trigger shows it and the second hides
    // it.
    advanced->trigger();
    EXPECT_TRUE(w.dock("Advanced Filter")->isVisible());
    EXPECT_TRUE(advanced->isChecked());
    advanced->trigger();
    EXPECT_FALSE(w.dock("Advanced Filter")->isVisible());
    EXPECT_FALSE(advanced->isChecked());

    QAction* statusBar = w.action(QStringLiteral("Status Bar"));
    // Status bar and tool bar both start checked, so one trigger hides each.
    statusBar->trigger();
    EXPECT_FALSE(w.window->statusBar()->isVisible());
    EXPECT_FALSE(statusBar->isChecked());
    QAction* toolbar = w.action(QStringLiteral("Toolbar"));
    toolbar->trigger();
    EXPECT_FALSE(w.window->findChild<QToolBar*>()->isVisible());
    EXPECT_FALSE(toolbar->isChecked());
}

TEST_F(WindowFrame, AgentStatusQueuedFromAnotherThreadTogglesClearAndAsksForReconnect) {
    Window w;
    QSignalSpy reconnect(w.window.get(), &CMainWindow::sig_needReconnect);
    QAction* clear = w.action(QStringLiteral("Clear"));
    // Clear starts disabled and each round reverses the one before, so !connected is the state
    // still in force until the queued call runs: disabled in the first round, enabled in the
    // second.
    for (bool connected : {true, false}) {
        std::thread link([&] {
            QMetaObject::invokeMethod(w.window.get(), "setAgentConnectionStatus", Qt::QueuedConnection,
                                      Q_ARG(bool, connected));
        });
        // After the join the call is surely posted, so an unchanged action below means the call is
        // waiting in the queue, not that it was yet to be sent.
        link.join();
        EXPECT_EQ(clear->isEnabled(), !connected);  // nothing before the GUI thread runs it
        QCoreApplication::processEvents();
        EXPECT_EQ(clear->isEnabled(), connected);
        // The agent link owns the connected flag; a late status call must not store it again.
        EXPECT_FALSE(w.window->isAgentConnected());
        ASSERT_FALSE(reconnect.isEmpty());
        // The signal carries the opposite of the status: connected true gives false, connected
        // false gives true. Taking the entry out of the spy leaves the next round to read its own
        // signal.
        EXPECT_EQ(reconnect.takeFirst().at(0).toBool(), !connected);
    }
}

TEST_F(WindowFrame, BusyPopupFollowsEveryMoveAndResizeOfTheWindow) {
    Window w;
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    auto* popup = w.window->findChild<CWaitingPopUp*>();
    ASSERT_NE(popup, nullptr);
    popup->start();
    // The two rectangles differ in both position and size, so the popup has to follow a move and a
    // resize together. With no window frame the second gives 120 + (700 - 200) / 2 = 370 and 80 +
    // (400 - 150) / 2 = 205.
    for (const QRect& geometry : {QRect(40, 30, 900, 600), QRect(120, 80, 700, 400)}) {
        w.window->setGeometry(geometry);
        QCoreApplication::processEvents();
        const QRect frame = w.window->frameGeometry();
        EXPECT_EQ(popup->pos(), QPoint(frame.x() + (frame.width() - 200) / 2, frame.y() + (frame.height() - 150) / 2));
    }
    // The popup refuses to close while it runs, so it is stopped before the window is destroyed.
    popup->stop();
}

TEST_F(WindowFrame, ContextMenuRequestFromAnythingButATableIsIgnored) {
    Window w;
    // Called directly there is no sender: nothing opens (a modal menu would block here).
    w.window->stl_onCustomContextMenuEvent(QPoint(1, 1));
    // activePopupWidget() covers the whole application, so a menu opened under any parent would be
    // noticed.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
