// The Config facade over a settings file that does not parse: reads fail and nothing ever
// overwrites the file, neither write() nor the save thread.
#include <gtest/gtest.h>

#include "config_facade_support.h"
#include "support/file_text.h"
#include "support/log_capture.h"

namespace {

const char* const kBroken = "<TARVEL><Selvaris><Version>3</Version><ComputerID>x</ComputerID><Broken></TARVEL>";

::testing::Environment* const kSettingsFile =
    ::testing::AddGlobalTestEnvironment(new cfgtest::SettingsFileEnvironment(kBroken));

// In a process of its own: the file is parsed when the singleton is made.
TEST(ConfigBrokenFileFreshProcess, ReadFailsAndWriteLeavesTheFileAlone) {
    cfgtest::runInFreshProcess("ConfigBrokenFile.DISABLED_ReadFailsAndWriteLeavesTheFileAlone");
}

TEST(ConfigBrokenFile, DISABLED_ReadFailsAndWriteLeavesTheFileAlone) {
    LogCapture log;
    Config& config = *Config::Instance();  // parses the file
    EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "Failed to read config XML from: " + g_tarvelXmlPath));
    EXPECT_FALSE(config.read());
    EXPECT_FALSE(config.isConfigValid());
    EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "Failed to read KSV configuration"));
    EXPECT_EQ(config.getComputerID(), "");  // defaults

    log.clear();
    config.setComputerID("would replace the file");
    EXPECT_FALSE(config.write());
    EXPECT_TRUE(log.contains(logger::LEVEL_ERROR, "Failed to save configuration"));
    EXPECT_FALSE(log.contains(logger::LEVEL_DEBUG, "Saving XML document to '" + g_tarvelXmlPath + "'"));
    EXPECT_EQ(readFile(g_tarvelXmlPath), kBroken);

    ASSERT_TRUE(config.startSaveConfigThread());
    config.writeNow();
    config.stopSaveConfigThread();
    EXPECT_GE(cfgtest::countLines(log, "Failed to save configuration"), 2u);
    EXPECT_EQ(readFile(g_tarvelXmlPath), kBroken);
}

}  // namespace
