// CSingleApplication: the GUI programs' application object with their single-instance test.
#pragma once

#include <QApplication>
#include <memory>

#include "single_instance.h"

// Keyed by the program's file name, in the user's private runtime folder.
class CSingleApplication : public QApplication {
public:
    CSingleApplication(int& argc, char** argv);
    ~CSingleApplication() override;

    // True when another instance of this program runs for this user.
    bool isRunning() const { return m_instance->isRunning(); }
    // The running instance's process id, from its lock; 0 when unknown.
    qint64 runningInstancePid() const { return m_instance->holderPid(); }

private:
    std::unique_ptr<CSingleInstance> m_instance;
};
