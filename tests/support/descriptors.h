// The test process's own file descriptors, for tests that check nothing is leaked.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <filesystem>

// True while `fd` names an open descriptor of this process.
inline bool isOpenDescriptor(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// How many descriptors this process holds.
inline std::size_t openDescriptorCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}
