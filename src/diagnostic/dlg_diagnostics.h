// The diagnostics program's dialog: the progress of each pass, and the questions between the
// check, the repair, the check after it and the saving of the report.
#pragma once

#include <QDialog>
#include <atomic>

#include "diagnostic/diag_root.h"
#include "diagnostic/diagnose_thread.h"

class QCloseEvent;
class QLabel;
class QProgressBar;

class DlgDiagnostics : public QDialog, public IVisualiser {
    Q_OBJECT
public:
    // Builds the tree and starts the first check.
    explicit DlgDiagnostics(QWidget* parent = nullptr);
    ~DlgDiagnostics() override;

    void showProgress(const QString& message) override { onProgress(message); }
    void forceShow();
    void startProgress(DiagnoseThread::Mode mode);

    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* statusLabel() const { return m_statusLabel; }
    CDiagnostics& diagnostics() { return m_diagnostics; }

public slots:
    void onProgress(const QString& message);
    void onComplete(DiagnoseThread::Mode mode);

    // Escape while a pass runs is ignored: the pass ends the run itself.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupLayout();
    // Asks whether to save the report and saves it where the user chooses, until it is saved,
    // the user gives up, or declines another folder; then ends the program.
    void offerReport(const QString& question);
    // Starts the agent again when the repair pass stopped it and nothing has started it since.
    void restartStoppedAgent();

    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    CDiagnostics m_diagnostics;
    DiagnoseThread* m_thread = nullptr;
    std::atomic<bool> m_closed{false};
    // Set when a repair pass starts that stops the agent; cleared once it is started again, so
    // no way out of the run leaves the machine without its agent.
    bool m_agentStopped = false;
    // Set while forceShow processes events, so progress messages delivered inside it do not
    // nest one event loop pass per message.
    bool m_processingEvents = false;
};
