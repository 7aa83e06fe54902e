// The worker thread of one diagnostics pass: a check, a repair, or the check after a repair.
#pragma once

#include <QThread>

#include "diagnostic/diag_item.h"

class CDiagnostics;

class DiagnoseThread : public QThread, public IVisualiser {
    Q_OBJECT
public:
    enum Mode { Check = 0, Repair = 1, CheckAfterRepair = 2 };

    explicit DiagnoseThread(CDiagnostics* diagnostics);

    void setMode(Mode mode) { m_mode = mode; }
    void showProgress(const QString& message) override;

signals:
    void progressMessage(const QString& message);
    void completeMessage(DiagnoseThread::Mode mode);

protected:
    void run() override;

private:
    CDiagnostics* m_diagnostics;
    Mode m_mode = Check;
};

Q_DECLARE_METATYPE(DiagnoseThread::Mode)
