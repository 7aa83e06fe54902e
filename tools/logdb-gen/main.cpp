// logdb-gen: writes a realistic log database of a given size for tests and benchmarks.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "log_db_generator.h"

namespace {
// The defaults are typed out in this text, so they have to follow any change to Options and Mix.
const char kUsage[] =
    "usage: logdb-gen [--seed N] [--mix J:A:C:L:D] OUTPUT ROWS\n"
    "  OUTPUT  the log database to write; it must not exist yet\n"
    "  ROWS    the number of log records to write, spread over the five record kinds\n"
    "  --seed  the seed of the random values (default 1); the same seed gives the same file\n"
    "  --mix   relative weights of jobs, antivirus events, configuration changes, alerts and\n"
    "          device events (default 10:60:10:15:5; 0:1:0:0:0 writes antivirus events only)\n";

// Accepts a whole decimal number: 12x stops before the end, an empty text converts nothing and a
// number beyond 64 bits sets errno. The minus sign has a test of its own because strtoull would
// turn -1 into the largest value. The output is written even on failure.
bool parseNumber(const char* text, uint64_t& value) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success.
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}
}  // namespace

// Returns 0 on success or help, 1 when generation fails and 2 for wrong usage.
int main(int argc, char** argv) {
    logdbgen::Options options;
    const char* positional[2] = {nullptr, nullptr};
    int positionalCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails this test and is reported below as
        // unknown.
        if ((arg == "--seed" || arg == "--mix") && i + 1 < argc) {
            const char* value = argv[++i];
            const bool ok = arg == "--seed" ? parseNumber(value, options.seed) : logdbgen::parseMix(value, options.mix);
            if (!ok) {
                std::cerr << "logdb-gen: bad value for " << arg << ": " << value << "\n" << kUsage;
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "logdb-gen: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else if (positionalCount < 2) {
            positional[positionalCount++] = argv[i];
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (positionalCount != 2 || !parseNumber(positional[1], options.rows)) {
        std::cerr << kUsage;
        return 2;
    }
    options.path = positional[0];
    // SQLite::Exception derives from std::runtime_error, so the one handler covers database errors
    // too.
    try {
        const logdbgen::Counts counts = logdbgen::generate(options);
        std::cout << options.path << ": " << counts.total() << " records (" << counts.jobs << " jobs, "
                  << counts.avEvents << " antivirus events, " << counts.configChanges << " configuration changes, "
                  << counts.alerts << " alerts, " << counts.deviceEvents << " device events)\n";
    } catch (const std::exception& e) {
        std::cerr << "logdb-gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
