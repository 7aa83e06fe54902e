// ILogger: the log sink an embedding program may give the transport for its texts.
#pragma once

#include <string>

class ILogger {
public:
    virtual void logText(const std::string& text) = 0;

protected:
    // The transport keeps only the address; the embedding program owns the logger.
    ~ILogger() = default;
};
