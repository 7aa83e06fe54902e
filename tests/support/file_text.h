// Whole files for tests: reading what a program wrote, writing what it will read.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with `text`; throws when it cannot be written.
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) {
        throw std::runtime_error("cannot write " + path);
    }
}
