// fake-agent: a stand-in for the agent daemon on its IPC socket, for tests of the programs that
// talk to the agent. Built on the project's own IPC library.
//
// Usage: fake-agent --socket PATH [--name NAME] [--clear-result CODE]
//   --socket PATH        the Unix socket to listen on (a stale socket file there is replaced)
//   --name NAME          the ipc_name of the Handshake it answers with (default "Agent")
//   --clear-result CODE  the qvs_ipc::Result of its Data.ClearTableReply, 0..12 (default 0, OK)
//
// It answers a Handshake with its own, a GetActiveConfiguration with an ActiveConfiguration whose
// data is empty, and a Data.ClearTableRequest with a Data.ClearTableReply carrying the request's
// dbName and the scripted result. It counts the pings it receives. It serves at most
// kMaxConnections clients at once (closing any further one at once) and reads frames of at most
// kMaxFrameLength bytes (a larger one closes that connection), so no client can exhaust it.
//
// Events, one line each on standard output (the socket layer may print other lines; match on
// the first word):
//   listening PATH | listen-failed PATH
//   connected ID | disconnected ID | refused ID (one client too many; disconnected ID follows)
//   handshake IPC_NAME
//   config-request
//   clear DB_NAME RESULT
//   ping COUNT
// Commands, one per line on standard input (each answered by one line):
//   drop                                   close every connection        -> "dropped"
//   clear-result CODE                      script later clear replies     -> "ok"
//   clear-result none                      leave later clear requests unanswered (their
//                                          line then ends in "none")     -> "ok"
//   removed-rows DB TABLE FIRST LAST COUNT send Data.RemovedRows to all    -> "sent"
//   pings                                  how many pings arrived          -> "pings COUNT"
//   quit                                   stop and exit 0 (also on end of input, SIGTERM, SIGINT)
// Exit codes: 0 after quit, 1 when it cannot listen, 2 for a bad command line.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "ipc/communicator.h"
#include "ipc/message_envelope.h"
#include "ipc/message_handler.h"
#include "ipc/messages/ipc_common.pb.h"
#include "ipc/messages/ipc_config.pb.h"
#include "ipc/unix_socket.h"

namespace {

std::atomic<bool> g_quit{false};

constexpr int kMaxConnections = 32;
// Every message a client sends the agent is a few dozen bytes.
constexpr std::int32_t kMaxFrameLength = 64 * 1024;

void onSignal(int) {
    g_quit = true;
}

// The scripted clear result that leaves a clear request unanswered.
constexpr int kNoClearReply = -1;

// What all connections share.
struct AgentState {
    std::string name = "Agent";
    std::atomic<int> clearResult{qvs_ipc::OK};
    std::atomic<long> pings{0};
    std::atomic<int> connections{0};
    std::mutex outputMutex;

    void say(const std::string& line) {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
};

// The message's payload; empty when it does not encode.
std::string payloadOf(google::protobuf::MessageLite& message) {
    std::string payload(byteSize(&message), '\0');
    unsigned int size = 0;
    if (!serializeToArray(&message, &payload[0], size)) {
        return std::string();
    }
    payload.resize(size);
    return payload;
}

bool sendMessage(communicator::IConnection& connection, google::protobuf::MessageLite& message) {
    const std::string payload = payloadOf(message);
    return connection.sendData(payload.data(), static_cast<unsigned int>(payload.size())) == 0;
}

class AgentConnection final : public MessageHandler<communicator::IConnection> {
public:
    explicit AgentConnection(std::shared_ptr<AgentState> state) : m_state(std::move(state)) {
        registerHandler(&AgentConnection::onHandshake);
        registerHandler(&AgentConnection::onGetActiveConfiguration);
        registerHandler(&AgentConnection::onClearTableRequest);
        registerHandler(&AgentConnection::onPing);
        setMaxFrameLength(kMaxFrameLength);
    }
    ~AgentConnection() override { close(); }

protected:
    void onConnected() override {
        if (++m_state->connections > kMaxConnections) {
            m_state->say("refused " + name());
            if (auto current = socket()) {
                current->close();  // the thread then ends without reading
            }
            return;
        }
        m_state->say("connected " + name());
    }
    void onDisconnected() override {
        --m_state->connections;
        m_state->say("disconnected " + name());
    }

private:
    void onHandshake(qvs_ipc::Handshake* message) {
        m_state->say("handshake " + message->ipc_name());
        qvs_ipc::Handshake reply;
        reply.set_ipc_name(m_state->name);
        sendMessage(*this, reply);
    }
    void onGetActiveConfiguration(qvs_ipc::GetActiveConfiguration*) {
        m_state->say("config-request");
        qvs_ipc::ActiveConfiguration reply;
        reply.set_data("");
        sendMessage(*this, reply);
    }
    void onClearTableRequest(qvs_ipc::Data_ClearTableRequest* message) {
        const int result = m_state->clearResult.load();
        if (result == kNoClearReply) {
            m_state->say("clear " + message->dbname() + " none");
            return;
        }
        m_state->say("clear " + message->dbname() + " " + std::to_string(result));
        qvs_ipc::Data_ClearTableReply reply;
        reply.set_dbname(message->dbname());
        reply.set_result(static_cast<qvs_ipc::Result>(result));
        sendMessage(*this, reply);
    }
    void onPing(qvs_ipc::Ping*) { m_state->say("ping " + std::to_string(++m_state->pings)); }

    std::shared_ptr<AgentState> m_state;
};

class AgentConnectionFactory final : public communicator::IConnectionFactory {
public:
    explicit AgentConnectionFactory(std::shared_ptr<AgentState> state) : m_state(std::move(state)) {}
    communicator::IConnection* createConnection() override { return new AgentConnection(m_state); }

private:
    std::shared_ptr<AgentState> m_state;
};

class UnixSocketFactory final : public ISocketFactory {
public:
    AnySocket* createSocket() override { return new UnixSocket(); }
    std::string getType() const override { return "UNIX_Socket"; }
};

// Tells main whether the listener came up.
class StartupDelegate final : public communicator::ListenerDelegate {
public:
    void onListenerStarted(const communicator::ExtAddress&) override { settle(true); }
    void onListenerFailure(const communicator::ExtAddress&) override { settle(false); }
    bool waitStarted() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_settled.wait_for(lock, std::chrono::seconds(10), [&] { return m_done; });
        return m_done && m_started;
    }

private:
    void settle(bool started) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_done) {
            m_done = true;
            m_started = started;
            m_settled.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_settled;
    bool m_done = false;
    bool m_started = false;
};

bool parseResult(const std::string& text, int& result) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size() || !qvs_ipc::Result_IsValid(value)) {
            return false;
        }
        result = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int usage() {
    std::fputs("usage: fake-agent --socket PATH [--name NAME] [--clear-result CODE]\n", stderr);
    return 2;
}

// Runs one command line; false for quit.
bool runCommand(const std::string& line, AgentState& state, communicator::Communicator& comm) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty()) {
        return true;
    }
    if (command == "quit") {
        return false;
    }
    if (command == "drop") {
        comm.closeAllConnections();
        state.say("dropped");
    } else if (command == "clear-result") {
        std::string code;
        int result = 0;
        words >> code;
        if (code == "none") {
            state.clearResult = kNoClearReply;
            state.say("ok");
        } else if (parseResult(code, result)) {
            state.clearResult = result;
            state.say("ok");
        } else {
            state.say("error bad result: " + code);
        }
    } else if (command == "removed-rows") {
        qvs_ipc::Data_RemovedRows rows;
        std::string db, table;
        unsigned long long first = 0, last = 0, count = 0;
        if (words >> db >> table >> first >> last >> count) {
            rows.set_dbname(db);
            rows.set_dbtable(table);
            rows.set_firstid(first);
            rows.set_lastid(last);
            rows.set_count(count);
            const std::string payload = payloadOf(rows);
            comm.sendBroadcastData(payload.data(), static_cast<unsigned int>(payload.size()));
            state.say("sent");
        } else {
            state.say("error usage: removed-rows DB TABLE FIRST LAST COUNT");
        }
    } else if (command == "pings") {
        state.say("pings " + std::to_string(state.pings.load()));
    } else {
        state.say("error unknown command: " + command);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto state = std::make_shared<AgentState>();
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        int result = 0;
        if (arg == "--socket") {
            path = value;
        } else if (arg == "--name") {
            state->name = value;
        } else if (arg == "--clear-result" && parseResult(value, result)) {
            state->clearResult = result;
        } else {
            return usage();
        }
    }
    if (path.empty()) {
        return usage();
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    int status = 0;
    {
        communicator::Communicator comm;
        auto delegate = std::make_shared<StartupDelegate>();
        const communicator::ExtAddress address(path, 0, std::make_shared<UnixSocketFactory>());
        comm.listen(address, std::make_shared<AgentConnectionFactory>(state), "peer", delegate);
        if (!delegate->waitStarted()) {
            state->say("listen-failed " + path);
            status = 1;
        } else {
            state->say("listening " + path);
            std::string pending;
            while (!g_quit.load()) {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                if (::poll(&input, 1, 100) <= 0) {
                    continue;
                }
                char chunk[4096];
                const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof(chunk));
                if (n <= 0) {
                    break;  // end of input
                }
                pending.append(chunk, static_cast<size_t>(n));
                for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    if (!runCommand(line, *state, comm)) {
                        g_quit = true;
                        break;
                    }
                }
            }
        }
        comm.stopAllListeners();
        comm.closeAllConnections();
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        ::unlink(path.c_str());
    }
    return status;
}
