// Whole files for tests: reading what a program wrote, writing what it will read.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// The file's bytes as far as they can be read; empty when it cannot be opened. A read that fails
// (a /proc file whose process has just gone) ends the text instead of throwing, as reading
// through istreambuf_iterator would.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file's content with `text`; throws when it cannot be written.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) {
        throw std::runtime_error("cannot write " + path);
    }
}
