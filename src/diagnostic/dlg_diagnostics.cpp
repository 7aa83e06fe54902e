// The progress dialog and the state machine of a diagnostics run.
#include "diagnostic/dlg_diagnostics.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>

namespace {

const char* const kTitle = "TARVEL Guard - Suite";

// The dialog's texts are translated in the context "QDialog" (a member tr() would use the class's).
QString dialogText(const char* text) {
    // The context string must match the one in the translation files; with no match, translate
    // returns the English source text.
    return QCoreApplication::translate("QDialog", text);
}

// An information box with the product's title; Yes and No boxes count closing as No.
bool askYesNo(QWidget* parent, const QString& text) {
    return QMessageBox::information(parent, kTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void tell(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, kTitle, text, QMessageBox::Ok);
}

}  // namespace

DlgDiagnostics::DlgDiagnostics(QWidget* parent) : QDialog(parent) {
    // completeMessage carries a Mode from the worker to the dialog's thread, and a queued
    // connection can copy only registered types. It has to be done before startProgress makes the
    // connection.
    qRegisterMetaType<DiagnoseThread::Mode>("DiagnoseThread::Mode");
    setupLayout();
    startProgress(DiagnoseThread::Check);
}

DlgDiagnostics::~DlgDiagnostics() {
    // The worker uses m_diagnostics, a member of this dialog, and Qt aborts when a running QThread
    // is destroyed. So wait first, delete next, and start the agent only once the worker can no
    // longer stop it.
    if (m_thread != nullptr) {
        m_thread->wait();
        delete m_thread;
    }
    restartStoppedAgent();
}

void DlgDiagnostics::restartStoppedAgent() {
    if (m_agentStopped) {
        // Cleared before the call, so onComplete and the destructor can both come through here and
        // the agent is started once.
        m_agentStopped = false;
        m_diagnostics.startServices();
    }
}

void DlgDiagnostics::reject() {
    if (m_thread != nullptr && m_thread->isRunning()) {
        return;
    }
    QDialog::reject();
}

void DlgDiagnostics::setupLayout() {
    setStyleSheet("background-color: white");
    auto* image = new QLabel(this);
    image->setPixmap(QPixmap(":/res/Diagnostics.png"));
    auto* text = new QLabel(
        dialogText("Please wait while %1 is verifying the integrity of the installation.").arg(kTitle), this);
    text->setWordWrap(true);
    m_progressBar = new QProgressBar(this);
    m_statusLabel = new QLabel(this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(image, 0, 0);
    layout->addWidget(text, 0, 1);
    layout->setColumnStretch(1, 1);
    layout->addWidget(m_progressBar, 1, 0, 1, 2);
    layout->addWidget(m_statusLabel, 2, 0, 1, 2);
    setLayout(layout);

    setWindowIcon(QIcon(QString(":/res/%1").arg("dn0_up0_qvs.png")));
    setWindowTitle(dialogText("Diagnostics"));
    // heightForWidth gives a usable height only because word wrap was switched on above; the 120
    // pixels are added to the text's height for the rest of the window.
    setFixedSize(500, text->heightForWidth(500) + 120);
    setModal(true);
    // One step for each item and one more: 40 items give a range of 0 to 41. onProgress stops at
    // the maximum, so extra messages do no harm.
    m_progressBar->setRange(0, m_diagnostics.getCountItems() + 1);
    // Changing the flags hides a window, so this comes before the first forceShow.
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
}

void DlgDiagnostics::forceShow() {
    if (m_closed) {
        return;
    }
    show();
    setFocus(Qt::OtherFocusReason);
    repaint();
    if (!m_processingEvents) {
        m_processingEvents = true;
        QCoreApplication::processEvents();
        m_processingEvents = false;
    }
}

void DlgDiagnostics::onProgress(const QString& message) {
    // Each message counts as one step whatever its text; at 41 of 41 a further message changes
    // only the label.
    m_progressBar->setValue(qMin(m_progressBar->value() + 1, m_progressBar->maximum()));
    m_statusLabel->setText(message);
    forceShow();
}

void DlgDiagnostics::closeEvent(QCloseEvent* event) {
    // Closing only sets the flag. The pass runs to its end, and onComplete then ends the program
    // without asking anything.
    m_closed = true;
    event->ignore();
}

void DlgDiagnostics::startProgress(DiagnoseThread::Mode mode) {
    if (m_thread != nullptr && m_thread->isRunning()) {
        // completeMessage is emitted from inside run(), so the thread may still be returning from
        // it when onComplete asks for the next pass.
        m_thread->wait();
    }
    DiagnoseThread* previous = m_thread;
    // Each pass gets its own thread object, but all share m_diagnostics, which is how a repair
    // knows what the check before it found.
    m_thread = new DiagnoseThread(&m_diagnostics);
    delete previous;
    // The signals are emitted on the worker thread while the dialog lives on another, so Qt queues
    // them and the slots may touch widgets.
    connect(m_thread, &DiagnoseThread::progressMessage, this, &DlgDiagnostics::onProgress);
    connect(m_thread, &DiagnoseThread::completeMessage, this, &DlgDiagnostics::onComplete);
    forceShow();
    m_progressBar->setValue(0);
    // Has to be read before the thread starts, while nothing else is using m_diagnostics. The flag
    // is set early, so the agent is started again even if the window is closed during the repair.
    if (mode == DiagnoseThread::Repair && m_diagnostics.isCritical()) {
        m_agentStopped = true;  // the worker stops it first
    }
    m_thread->setMode(mode);
    m_thread->start();
}

void DlgDiagnostics::onComplete(DiagnoseThread::Mode mode) {
    if (m_closed) {
        restartStoppedAgent();
        QCoreApplication::exit(0);
        return;
    }
    hide();
    switch (mode) {
        case DiagnoseThread::Repair:
            // The agent is started before the second check, which covers the service as well as
            // the files.
            restartStoppedAgent();
            startProgress(DiagnoseThread::CheckAfterRepair);
            show();
            return;
        case DiagnoseThread::Check:
            if (m_diagnostics.getCheckSucceeded()) {
                tell(this, dialogText("The diagnostics utility did not find any problems with your installation."));
                // exit only tells the event loop to stop and then returns, so the return after it
                // is needed to keep the rest from running.
                QCoreApplication::exit(0);
                return;
            }
            if (askYesNo(this, dialogText("The diagnostics utility has found some problems with your installation.\n"
                                          "Would you like to fix them?"))) {
                forceShow();
                startProgress(DiagnoseThread::Repair);
                return;
            }
            // Declining the repair still leads to the offer of a report on what the check found.
            offerReport(dialogText("Would you like to create a diagnostics report?"));
            return;
        case DiagnoseThread::CheckAfterRepair:
            if (m_diagnostics.getCheckSucceeded()) {
                tell(this,
                     dialogText(
                         "The diagnostics utility has fixed all the problems.\nYou may need to restart your PC."));
                QCoreApplication::exit(0);
                return;
            }
            offerReport(
                dialogText("The diagnostics utility could not fix some of the problems.\n"
                           "Would you like to create a diagnostics report?"));
            return;
    }
}

void DlgDiagnostics::offerReport(const QString& question) {
    if (!askYesNo(this, question)) {
        QCoreApplication::exit(0);
        return;
    }
    // Made once, outside the loop, so a second try opens with the folder and name chosen before.
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setNameFilter("*.xml");
    dialog.setDefaultSuffix("xml");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory("/");
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            QCoreApplication::exit(0);
            return;
        }
        if (m_diagnostics.createReport(dialog.selectedFiles().first())) {
            QCoreApplication::exit(0);
            return;
        }
        if (!askYesNo(this,
                      "Failed to save the report to the specified path.                \n"
                      "Would you like to try a different folder?")) {
            QCoreApplication::exit(0);
            return;
        }
    }
}
