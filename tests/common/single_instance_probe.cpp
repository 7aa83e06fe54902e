// A program for the single-instance tests. Its instance lock lives in $XDG_RUNTIME_DIR.
//   hold:  prints "first" or "running"; the first instance then stays until its standard input
//          closes (or 30 s pass) and exits cleanly.
//   check: prints "first" or "running" and exits (1 when running).
//   idle:  an ordinary process of the same name that never asks; stays like "hold".
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "common/single_application.h"

namespace {

int stayUntilStdinCloses(QCoreApplication& app) {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            app.quit();
        }
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "check";
    if (std::strcmp(mode, "idle") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("idle\n");
        std::fflush(stdout);
        return stayUntilStdinCloses(app);
    }
    CSingleApplication app(argc, argv);
    const bool running = app.isRunning();
    std::printf("%s\n", running ? "running" : "first");
    std::fflush(stdout);
    if (running) {
        return 1;
    }
    return std::strcmp(mode, "hold") == 0 ? stayUntilStdinCloses(app) : 0;
}
