// One diagnostics pass on the worker thread, reported through queued signals.
#include "diagnostic/diagnose_thread.h"

#include <QCoreApplication>

#include "diagnostic/diag_root.h"

// The caller keeps ownership of the diagnostics object, which must outlive the thread because
// run() works on it directly.
DiagnoseThread::DiagnoseThread(CDiagnostics* diagnostics) : QThread(nullptr), m_diagnostics(diagnostics) {}

void DiagnoseThread::showProgress(const QString& message) {
    emit progressMessage(message);
}

void DiagnoseThread::run() {
    if (m_mode == Repair) {
        emit progressMessage(QCoreApplication::translate("QThread", "Repairing the files and service..."));
        // The dialog tests the same condition before it starts this pass, to remember that the
        // agent needs starting again; the two tests must stay alike.
        if (m_diagnostics->isCritical()) {
            m_diagnostics->stopServices();
        }
        m_diagnostics->fixErrors(this);
    } else {
        emit progressMessage(QCoreApplication::translate("QThread", "Checking the files and service..."));
        m_diagnostics->scan(this);
    }
    emit progressMessage(QCoreApplication::translate("QThread", "Completed..."));
    emit completeMessage(m_mode);
}
