// scantap-host: a stand-in for the agent daemon. Loads libScanTap, answers its questions from
// the command line's script, logs the library's lines to standard error and runs until the
// given time is up or SIGINT/SIGTERM arrives. Run it only inside a private mount namespace:
// the library marks every suitable mount it sees.
//
//   scantap-host [--lib PATH] [--seconds N] [--bypass]
//                [--quarantined PATH]... [--excluded PATH]...
//                [--infected PATH[=allow|deny][@MS]]...
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/logger.h"
#include "scantap-host/mount_namespace.h"
#include "scantap-host/scantap_loader.h"
#include "scantap-host/scripted_client.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) {
    g_stop.store(true);
}

// Writes each line to standard error, already open: a sink must never open files, as it runs
// on the library's reader thread.
class StderrSink : public logger::LogTo {
public:
    void write(int, const std::string& text) override {
        const std::string line = text + "\n";
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    bool wantsFormatted() override { return true; }
};

int usage() {
    std::fprintf(stderr,
                 "usage: scantap-host [--lib PATH] [--seconds N] [--bypass] [--quarantined PATH]...\n"
                 "                    [--excluded PATH]... [--infected PATH[=allow|deny][@MS]]...\n");
    return 2;
}

// PATH[=allow|deny][@MS]: infected, replied from the host's thread after MS milliseconds;
// without a verdict the host never replies.
scantap_host::FileScript parseInfected(std::string option, std::string& path) {
    scantap_host::FileScript script;
    script.infected = true;
    const size_t at = option.rfind('@');
    long delayMs = 0;
    if (at != std::string::npos) {
        delayMs = std::strtol(option.c_str() + at + 1, nullptr, 10);
        option.erase(at);
    }
    const size_t eq = option.rfind('=');
    if (eq != std::string::npos) {
        const std::string verdict = option.substr(eq + 1);
        script.reply = scantap_host::FileScript::Reply::FromThread;
        script.verdict = verdict == "allow" ? IRealTimeDrvr::Allow : IRealTimeDrvr::Deny;
        script.replyDelay = std::chrono::milliseconds(delayMs);
        option.erase(eq);
    }
    path = option;
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    std::string libPath = scantap_host::builtLibraryPath();
    long seconds = 30;
    auto client = std::make_unique<scantap_host::ScriptedClient>();
    client->setRecording(false);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--bypass") {
            client->setBypass(true);
        } else if (arg == "--lib" && hasValue) {
            libPath = argv[++i];
        } else if (arg == "--seconds" && hasValue) {
            seconds = std::strtol(argv[++i], nullptr, 10);
        } else if ((arg == "--quarantined" || arg == "--excluded") && hasValue) {
            scantap_host::FileScript script;
            (arg == "--quarantined" ? script.quarantined : script.excluded) = true;
            client->script(argv[++i], script);
        } else if (arg == "--infected" && hasValue) {
            std::string path;
            const scantap_host::FileScript script = parseInfected(argv[++i], path);
            client->script(path, script);
        } else {
            return usage();
        }
    }

    // The library marks every suitable mount it sees: never the machine's own.
    if (!scantap_host::inPrivateMountNamespace()) {
        std::fprintf(stderr, "scantap-host: run me in a private mount namespace, e.g. tools/run-isolated -- %s ...\n",
                     argv[0]);
        return 2;
    }
    logger::Logger::instance().attach(std::make_unique<StderrSink>());
    scantap_host::ScanTapLibrary library(libPath);
    if (!library.ok()) {
        std::fprintf(stderr, "scantap-host: cannot load %s: %s\n", libPath.c_str(), library.error().c_str());
        return 1;
    }
    IRealTimeDrvr* driver = library.getScanTap(client.get());
    client->setDriver(driver);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    int status = 0;
    if (driver->init() != 0) {
        std::fprintf(stderr, "scantap-host: init failed\n");
        status = 1;
    } else {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!g_stop.load() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    driver->deinit();
    client->stopReplies();
    library.releaseRealTimeDrvr();
    logger::Logger::instance().detachAll();
    return status;
}
