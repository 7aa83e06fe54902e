// Shared helpers of the log viewer window tests: a generated log file, a window attached to it, and
// the window's widgets found the way a user sees them (by text and title).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <memory>
#include <ostream>
#include <string>

#include "log_db_generator.h"
#include "logviewer/db_table_model.h"
#include "logviewer/window/highlight_calendar_widget.h"
#include "logviewer/window/main_window.h"
#include "support/temp_dir.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace windowtest {

// A generated log file of `rows` records of every kind.
struct GeneratedLog {
    explicit GeneratedLog(uint64_t rows, logdbgen::Mix mix = logdbgen::Mix()) {
        logdbgen::Options options;
        options.path = path();
        options.rows = rows;
        options.mix = mix;
        counts = logdbgen::generate(options);
    }
    std::string path() const { return dir.file("vexlogs.sdb"); }

    TempDir dir;
    logdbgen::Counts counts;
};

class Window {
public:
    // The date filter is the process's own: each window starts, as in a fresh process, with none.
    Window() : window((g_dateFiltStr.clear(), std::make_unique<CMainWindow>())) {}
    explicit Window(const GeneratedLog& log) : Window() {
        EXPECT_TRUE(window->attachLogFile(QString::fromStdString(log.path())));
    }

    QAction* action(const QString& text) const {
        for (QAction* a : window->findChildren<QAction*>()) {
            if (a->text() == text) {
                return a;
            }
        }
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    QDockWidget* dock(const QString& title) const {
        for (QDockWidget* d : window->findChildren<QDockWidget*>()) {
            if (d->windowTitle() == title) {
                return d;
            }
        }
        ADD_FAILURE() << "no dock " << title.toStdString();
        return nullptr;
    }
    QTabWidget* tabs() const { return qobject_cast<QTabWidget*>(window->centralWidget()); }
    QTableView* currentView() const { return qobject_cast<QTableView*>(tabs()->currentWidget()); }
    CDBTableModel* currentModel() const {
        QTableView* view = currentView();
        return view ? qobject_cast<CDBTableModel*>(view->model()) : nullptr;
    }
    QString status() const {
        QLabel* label = window->statusBar()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return label ? label->text() : QString();
    }
    // The upper (current month) and the lower (next month) calendar.
    CHighlightCalendarWidget* calendar(int which) const {
        return window->findChildren<CHighlightCalendarWidget*>().value(which);
    }
    // Runs a slot that is not public, by name.
    void invoke(const char* slot) const { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot)); }

    // Every model of the window's tabs that still lives after pending deletes ran.
    int liveModels() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChildren<CDBTableModel*>().size();
    }

    std::unique_ptr<CMainWindow> window;
};

// The Ids of `sql` straight from the file, in order.
std::vector<qulonglong> ids(const GeneratedLog& log, const QString& sql);
// Runs `sql` on the file (fixtures: moving rows to chosen days, linking records).
void exec(const GeneratedLog& log, const QString& sql);
// Every row id the model has loaded, after it loaded everything.
std::vector<qulonglong> allModelIds(CDBTableModel* model);

}  // namespace windowtest
