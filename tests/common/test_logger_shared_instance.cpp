// One logger per process: a library loaded with dlopen that carries the logger code writes to
// the sinks the host attached.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/logger.h"
#include "support/recording_sink.h"

TEST(LoggerSharedInstance, LoadedLibraryLogsIntoTheHostsSinks) {
    auto lines = std::make_shared<RecordedLines>();
    logger::Logger::instance().attach(std::make_unique<RecordingSink>(lines, false));

    void* handle = dlopen(PROBE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto probeLog = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "probe_log"));
    auto probeAddress = reinterpret_cast<const void* (*)()>(dlsym(handle, "probe_logger_address"));
    ASSERT_NE(probeLog, nullptr);
    ASSERT_NE(probeAddress, nullptr);

    EXPECT_EQ(probeAddress(), static_cast<const void*>(&logger::Logger::instance()));
    probeLog("hello from the library");

    const auto received = lines->snapshot();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::make_pair(4, std::string("[probe] hello from the library")));
    dlclose(handle);
    logger::Logger::instance().detachAll();
}
