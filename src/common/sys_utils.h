// Process, file and path functions over /proc and the POSIX facilities.
#pragma once

#include <list>
#include <string>

// True when another process (not the caller) has the kernel command name `name`; false for a
// null or empty name.
bool IsServiceRunning(const char* name);
// The ids of every process named `name` (the caller included), terminated by 0; {-1, 0} when
// there is none (also for a null name); null when /proc cannot be read. The caller frees the array with free().
long* find_pid_by_name(const char* name);
// True when a non-folder entry named `command` lies in a folder of PATH (no execute test).
bool IsCommandInstalled(const std::string& command);
// An absolute path of slash-introduced components of 1 to 255 bytes (no backslash, no NUL),
// optionally one trailing slash, at most 4096 bytes long; judged byte-wise, whatever the locale.
bool isValidPath(const std::string& path);

// One-process lock on a System V semaphore: 0 taken/released, 2 held elsewhere/failed, 1 no set.
// FreeWorkedInstance never waits: it returns 2 at once unless this process holds the lock.
int ChkWorkedInstance(int key);
int FreeWorkedInstance(int key);

bool IsDriverLoaded(const char* name);
bool IsKernelVersionLessThan(const std::string& version);
// The comparison behind IsKernelVersionLessThan, on a given kernel release text.
bool IsReleaseVersionLessThan(const std::string& kernelRelease, const std::string& version);

// 0 file, 1 folder, 2 character device, 3 block device, 4 FIFO, 5 link, 6 socket, 7 other/missing.
// Links are followed, so 5 never comes back.
int getFileType(const std::string& path);

// Runs `command` through /bin/sh and returns its standard output (the pipe is close-on-exec);
// throws the "popen() failed!" runtime error also for a null command. For constant commands of
// the program only: never pass text that came from outside.
std::string execCmd(const char* command, unsigned long size);
// Runs /usr/bin/pgrep (or /bin/pgrep), never one found through PATH, with only the standard
// streams open; false for a null or empty name.
bool isProcessRunning(const char* name);
unsigned int readDiskIdentifier(int fd);
std::string getExePathFromPid(int pid);
long getExePathFromPid(char (&buffer)[4096], int pid);

namespace cmn {
namespace filesystem {
// The canonical absolute form of `path`, or `path` unchanged when it cannot be resolved; empty
// for a null path.
std::string absolute(const char* path);
// The non-folder entries of `folder`; with `recursive`, also those of its immediate subfolders.
std::list<std::string> file_list(const std::string& folder, bool recursive);
}  // namespace filesystem
}  // namespace cmn
