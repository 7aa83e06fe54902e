// A host's logger sink that fails on every line it is given, for tests that check a line the
// library cannot log changes nothing it decides or answers.
#pragma once

#include <stdexcept>
#include <string>

#include "common/logger.h"

class FailingSink : public logger::LogTo {
public:
    void write(int, const std::string&) override { throw std::runtime_error("sink failed"); }
    bool wantsFormatted() override { return false; }
};
