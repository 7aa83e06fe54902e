// A temporary folder for tests, removed with its contents when the object goes.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tvl-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
    }
    ~TempDir() {
        if (!m_path.empty()) {
            std::system(("rm -rf '" + m_path + "'").c_str());
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // Writes `content` to the file `name` inside the folder and returns its path.
    std::string file(const std::string& name, const std::string& content = "x") const {
        const std::string p = m_path + "/" + name;
        std::ofstream(p) << content;
        return p;
    }
    // Whether `name` exists inside the folder (a dangling link counts).
    bool has(const std::string& name) const {
        struct stat info;
        return lstat((m_path + "/" + name).c_str(), &info) == 0;
    }

private:
    std::string m_path;
};
