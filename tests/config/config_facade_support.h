// Helpers of the tests that use the Config singleton on its fixed path. They run in a private
// mount namespace (tarvel_add_test ISOLATED), where the settings file is put in place before
// the first Config::Instance() call.
#pragma once

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <filesystem>

#include "config/config.h"
#include "config_test_support.h"
#include "support/file_text.h"
#include "support/log_capture.h"

namespace cfgtest {

// Installs `content` as the settings file. Refuses to touch a real installation: the install
// path must lie on a tmpfs, as it does inside tools/run-isolated.
class SettingsFileEnvironment : public ::testing::Environment {
public:
    explicit SettingsFileEnvironment(std::string content) : m_content(std::move(content)) {}
    void SetUp() override {
        struct statfs info;
        if (statfs(PackageInfo::g_installPath.c_str(), &info) != 0 || info.f_type != TMPFS_MAGIC) {
            GTEST_SKIP() << "run through tools/run-isolated: " << PackageInfo::g_installPath << " is not a tmpfs";
        }
        std::filesystem::create_directories(std::filesystem::path(g_tarvelXmlPath).parent_path());
        writeFile(g_tarvelXmlPath, m_content);
        chmod(g_tarvelXmlPath.c_str(), 0644);
    }

private:
    std::string m_content;
};

// The golden file with the quarantine folder of this build (it is written from the install path).
inline std::string goldenForThisBuild() {
    std::string text = goldenText();
    const std::string shipped = "/opt/TARVEL/QVS/Quarantine";
    const std::size_t pos = text.find(shipped);
    if (pos != std::string::npos) {
        text.replace(pos, shipped.size(), AVSettings::s_QuarantineFolder);
    }
    return text;
}

// Reads `xml` into the singleton through a document of the caller's own, as the diagnostics
// program does.
inline bool readIntoConfig(const std::string& xml) {
    VEXConfig::DomDocument doc;
    if (!doc.load_string(xml.c_str(), pugi::parse_default)) {
        ADD_FAILURE() << "not XML";
        return false;
    }
    VEXConfig::DomNode node = doc.asDomNode();
    return Config::Instance()->read(node);
}

// Counts the log lines equal to `text`.
inline std::size_t countLines(const LogCapture& log, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log.entries()) {
        n += line.second == text ? 1 : 0;
    }
    return n;
}

}  // namespace cfgtest
