// The start-up pieces of vexlogviewer that main() runs in order: the first tab from the command
// line, the hand-offs to other processes, and the signal handler that raises or closes the window.
#pragma once

#include <string>

#include "logviewer/window/main_window.h"

// The log kind of the first tab: argv[1] as a base-10 number when it is the only argument left
// after Qt took its own options (text that is not a number gives 0); otherwise the antivirus events.
ENLogTableType firstTabKind(int argc, char** argv);

// Runs `program` with no argument and no shell and waits for it: the wait status, -1 when it
// could not be started.
int runProgram(const std::string& program, const char* const* args);

// Sends SIGHUP to the running instance `pid` (from its lock in this user's runtime folder), and
// to no other process: 0 when sent, -1 when `pid` is not a live process of this user.
int signalRunningInstance(long long pid);

// Makes SIGHUP restore (when minimized) or raise `window`, and SIGTERM or SIGINT quit the event loop
// so the caller's shutdown runs as after a close: the handler writes a byte to a self-pipe and a
// notifier on the GUI thread acts once for any number of pending signals. The first window given is
// kept.
void SetupSignalHandler(CMainWindow& window);
