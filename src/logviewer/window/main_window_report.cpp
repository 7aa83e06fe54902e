// CMainWindow's File > Export: the HTML report of the current log tab.
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>

#include "logdb/logs_database.h"
#include "logviewer/db_table_model.h"
#include "logviewer/window/html_report.h"
#include "logviewer/window/main_window.h"

namespace {
// Turns the rows of the current log tab into an HTML file that the user names. The export slot
// refuses an empty tab, asks for the file and picks one of five thin wrappers by the tab's title;
// each wrapper pairs its kind's view member with the report description of that kind. They meet in
// one routine, which calls the report writer synchronously, drives a progress dialog from its
// callback and turns the result into a message, a log line or silence.
const char kBoxTitle[] = "TARVEL Guard - Suite";
// A report done sooner shows no progress dialog.
constexpr int kProgressDelayMs = 300;
}  // namespace

void CMainWindow::slt_export() {
    auto* view = m_tabWidget->count() > 0 ? qobject_cast<QTableView*>(m_tabWidget->currentWidget()) : nullptr;
    // A tab made before a log file was opened has no model: nothing to export either.
    if (!view || !view->model() || view->model()->rowCount() == 0) {
        QMessageBox::information(this, QString::fromUtf8(kBoxTitle),
                                 tr("Nothing to export because no log records are selected."), QMessageBox::Ok);
        return;
    }
    QFileDialog dialog(this);
    dialog.setNameFilter(QStringLiteral("Html Files (*.htm)"));
    // A name typed without an extension gets this one: "report" is saved as "report.htm".
    dialog.setDefaultSuffix(QStringLiteral("htm"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(QDir::homePath());
    QString fileName;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        fileName = dialog.selectedFiles().first();
    }
    if (fileName.isEmpty()) {
        return;
    }
    // The title decides the kind, so it must equal one of the strings that the tabs are created
    // with; with another title nothing is written.
    const QString tab = m_tabWidget->tabText(m_tabWidget->currentIndex());
    if (tab == antivirusEventsStr()) {
        exportAntivirusToFile(fileName);
    } else if (tab == alertsEventsStr()) {
        exportAlertToFile(fileName);
    } else if (tab == tasksEventsStr()) {
        exportTaskToFile(fileName);
    } else if (tab == configurationEventsStr()) {
        exportConfigToFile(fileName);
    } else if (tab == deviceEventsStr()) {
        exportDeviceEventsToFile(fileName);
    }
}

void CMainWindow::exportAntivirusToFile(const QString& fileName) {
    exportToFile(fileName, m_avEventsView, antivirusReportKind());
}

void CMainWindow::exportAlertToFile(const QString& fileName) {
    exportToFile(fileName, m_alertsView, alertReportKind());
}

void CMainWindow::exportTaskToFile(const QString& fileName) {
    exportToFile(fileName, m_tasksView, taskReportKind());
}

void CMainWindow::exportConfigToFile(const QString& fileName) {
    exportToFile(fileName, m_configView, configReportKind());
}

void CMainWindow::exportDeviceEventsToFile(const QString& fileName) {
    exportToFile(fileName, m_deviceView, deviceReportKind());
}

void CMainWindow::exportToFile(const QString& fileName, QTableView* view, const HtmlReportKind& kind) {
    // Null when the view is missing or holds another type of model; the writer gets it as it is.
    auto* model = view ? qobject_cast<CDBTableModel*>(view->model()) : nullptr;
    // Modal to the window: while the report runs, nothing else of the window takes input.
    QProgressDialog progress(tr("Writing the report..."), tr("Cancel"), 0, 0, this);
    progress.setWindowTitle(QString::fromUtf8(kBoxTitle));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kProgressDelayMs);
    // With auto-reset on, the dialog would reset itself as soon as the value reached the maximum,
    // even if the writer still had work to do.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const HtmlReportResult result = writeHtmlReport(fileName, kind, model, m_logsDataBase, QDateTime::currentDateTime(),
                                                    [&progress](int written, int count) {
                                                        // The maximum never falls below the value: 120
                                                        // written against a count of 100 gives 120 of 120.
                                                        // With both at 0 the bar shows its busy state.
                                                        progress.setMaximum(std::max(count, written));
                                                        // For a modal dialog setValue() also processes
                                                        // pending events. A click on Cancel is noticed here,
                                                        // so wasCanceled() has to be asked afterwards.
                                                        progress.setValue(written);
                                                        return !progress.wasCanceled();
                                                    });
    // Closed before the switch, so that the error box does not appear on top of a finished
    // progress dialog.
    progress.close();
    switch (result) {
        case HtmlReportResult::NotOpened:
        case HtmlReportResult::WriteFailed:
        case HtmlReportResult::ReadFailed:
            // Silence here would look like a finished report.
            QMessageBox::critical(this, QString::fromUtf8(kBoxTitle),
                                  tr("The report could not be written to %1.").arg(QDir::toNativeSeparators(fileName)),
                                  QMessageBox::Ok);
            break;
        case HtmlReportResult::Cancelled:
            qDebug() << "CMainWindow::exportToFile: the report was cancelled" << fileName;
            break;
        case HtmlReportResult::Written:
        case HtmlReportResult::NoDatabase:
            break;
    }
}
