// Shared by the agent link and watchdog tests: a window stand-in that records what the link
// reports to it, the fake agent on a socket, and bounded event pumping.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fake-agent/fake_agent_process.h"
#include "logviewer/link/agent_link.h"

namespace linktest {

// Receives exactly what the agent link gives the main window: event 1100, the queued status
// call and the communicator's three signals.
class RecordingWindow : public QObject {
    Q_OBJECT
public:
    RecordingWindow() { LogViwer::setAgentLinkTarget(this, &agentConnected); }
    ~RecordingWindow() override { LogViwer::setAgentLinkTarget(nullptr, nullptr); }

    std::atomic<bool> agentConnected{false};
    std::vector<bool> statuses;
    QStringList testSignals;
    std::vector<bool> clearReplies;
    struct Removed {
        QString db, table;
        uint64_t first, last, count;
    };
    std::vector<Removed> removed;
    int connectionEvents = 0;

    // As the main window: records, and asks the watchdog to reconnect when the agent went.
    Q_INVOKABLE void setAgentConnectionStatus(bool connected) {
        statuses.push_back(connected);
        emit sig_needReconnect(!connected);
    }

signals:
    void sig_needReconnect(bool need);

public slots:
    void slt_onTestSignal(const QString& str) { testSignals << str; }
    void slt_onLogsDbCleared(bool res) { clearReplies.push_back(res); }
    void slt_onDbRowsRemoved(QString db, QString table, uint64_t first, uint64_t last, uint64_t count) {
        removed.push_back({db, table, first, last, count});
    }

protected:
    void customEvent(QEvent* event) override {
        if (LogViwer::handleConnectionEvent(this, event)) {
            ++connectionEvents;
        }
    }
};

// Runs the GUI thread's event loop until `done` holds or `limit` has passed.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

inline void pumpFor(std::chrono::milliseconds span) {
    pumpUntil([] { return false; }, span);
}

// The next line of `agent` starting with `prefix`, while the GUI thread's events run; "" if none.
inline std::string pumpForLine(FakeAgentProcess& agent, const std::string& prefix,
                               std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string line;
    pumpUntil([&] { return !(line = agent.waitLine(prefix, std::chrono::milliseconds(10))).empty(); }, limit);
    return line;
}

// The fake agent on `socket`, answering with `name`; waits until it listens.
inline std::unique_ptr<FakeAgentProcess> startAgent(const std::string& socket, const std::string& name = "Agent") {
    auto agent = std::make_unique<FakeAgentProcess>(FAKE_AGENT_PATH,
                                                    std::vector<std::string>{"--socket", socket, "--name", name});
    if (!agent->started() || agent->waitLine("listening").empty()) {
        return nullptr;
    }
    return agent;
}

}  // namespace linktest
