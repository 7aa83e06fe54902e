// A shared library that carries its own copy of the logger code and logs one line, standing in
// for libScanTap inside its host.
#include "common/logger.h"

extern "C" __attribute__((visibility("default"))) void probe_log(const char* text) {
    TVL_LOG_WARNING("[probe] " << text);
}

extern "C" __attribute__((visibility("default"))) const void* probe_logger_address() {
    return &logger::Logger::instance();
}
