// The system calls that change the settings file and its backup copy, behind one seam: tests
// replace them to make a save fail, or end the process, at any step.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace VEXConfig {

struct SaveCalls {
    int (*reserve)(int fd, off_t length);  // posix_fallocate: 0 or an error number
    ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The calls saves use: the system's own unless a test replaced them.
SaveCalls& saveCalls();

}  // namespace VEXConfig
