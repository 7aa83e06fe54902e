// The Config facade on the product's fixed path (inside a private mount namespace): reading the
// golden file, read failures and section versions, writing and stamping, the named
// configurations, copies, setters, the cloud-service interfaces and their observers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "config/build_settings.h"
#include "config_facade_support.h"
#include "support/file_text.h"
#include "support/log_capture.h"

namespace {

using cfgtest::replaceText;

::testing::Environment* const kSettingsFile =
    ::testing::AddGlobalTestEnvironment(new cfgtest::SettingsFileEnvironment(cfgtest::goldenForThisBuild()));

// This uid belongs to a schedule of the golden file's active configuration. Lookups compare the
// text exactly, so the upper case matters: the lower-case spelling finds nothing.
const char* const kScheduleUid = "9C444EC2-DA43-4817-94D9-494A9A26BA80";
// The key stands in the golden file's ClientSettings. Tests use it in two ways: as a value the
// getters must return, and as a text that must not turn up in captured log messages.
const char* const kApiKey = "64DE1C35-C603-4DDA-A179-2C367D30FDCC";

// All tests of one process share this single Config, so whatever one test stores is still there
// when the next begins. The fixture therefore reads the golden file again before each test.
Config& config() {
    return *Config::Instance();
}

// Removes the first element `name` (with its content and line) from the saved text.
void removeElement(std::string& text, const std::string& name) {
    // The plain form is tried over the whole text before the form with attributes, so a later
    // plain element wins over an earlier one with attributes. The closing bracket or the blank in
    // the pattern keeps longer names apart: "<Proxy>" does not match "<ProxyPort>".
    std::size_t begin = text.find("<" + name + ">");
    if (begin == std::string::npos) {
        begin = text.find("<" + name + " ");
    }
    // A failed ASSERT returns from this helper alone, which is why it has to be void. The caller's
    // test is marked as failed but goes on with the text unchanged.
    ASSERT_NE(begin, std::string::npos) << name;
    const std::string close = "</" + name + ">";
    // The first closing tag after the start ends the element, so an element that contains another
    // of the same name would be cut too early.
    std::size_t end = text.find(close, begin);
    ASSERT_NE(end, std::string::npos) << name;
    end += close.size();
    // Moves back to the start of the line, so that the indentation goes as well. On the first line
    // rfind gives npos, and npos + 1 wraps to 0, the start of the text.
    begin = text.rfind('\n', begin) + 1;
    // The extra character is the line break after the closing tag. Without it an empty line would
    // stay behind.
    text.erase(begin, end + 1 - begin);
}

// Brings the shared Config to the golden state before each test. Only the state in memory is
// promised here; tests that leave a different file at the path put it back themselves.
class ConfigFacade : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on top of settings
    // that were only partly read.
    void SetUp() override { ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild())); }
};

// In a process of its own, so the storage holds the file exactly as installed.
TEST(ConfigFacadeFreshProcess, ReadsTheInstalledFile) {
    // The other test has the DISABLED_ prefix, which keeps it out of a normal run, where earlier
    // tests would already have changed the file and the Config. This wrapper starts it by its full
    // name.
    cfgtest::runInFreshProcess("ConfigFacade.DISABLED_ReadsTheInstalledFile");
}

// Runs through ConfigFacadeFreshProcess.ReadsTheInstalledFile. It compares one value or more from
// each section of the golden file, through the facade's getters, with what the file says.
TEST_F(ConfigFacade, DISABLED_ReadsTheInstalledFile) {
    LogCapture log;
    // The overload without an argument takes the file at the product's path and is the one that
    // stores the verdict which isConfigValid() returns on the next line.
    ASSERT_TRUE(config().read());
    EXPECT_TRUE(config().isConfigValid());
    // The success message has to be the last entry, so nothing may be logged after it.
    EXPECT_EQ(log.entries().back(),
              std::make_pair(int(logger::LEVEL_DEBUG), std::string("Configuration has been read")));
    EXPECT_TRUE(log.errors().empty());

    EXPECT_EQ(config().getVersion(), 3);
    EXPECT_EQ(config().getComputerID(), "DF044BB6-EC82-4F09-908A-D9B5C3CC4886");
    EXPECT_EQ(config().getProductMode(), 1u);
    EXPECT_EQ(config().getDaemonMode(), 0u);
    EXPECT_EQ(config().getActiveConfigurationNum(), 0u);
    EXPECT_EQ(config().getActiveConfigurationCopy().Name, "Default");
    EXPECT_EQ(config().getOptionsCopy().LanguageName, "English(United States) - Default");
    // Two of the three stored hosts are active. Inactive ones are empty or begin with an
    // exclamation mark, as the check after setUpdatesHosts in UnvalidatedSetters shows;
    // getUpdatesHosts on the next line counts all three.
    EXPECT_EQ(config().getActiveUpdatesHosts(), (std::list<std::string>{"update1.tarvel.com", "update2.tarvel.com"}));
    EXPECT_EQ(config().getUpdatesHosts().size(), 3u);
    EXPECT_EQ(config().getLastFullScan(), 1716170400u);
    EXPECT_EQ(config().getLastUpdate(), 1716283800u);
    EXPECT_EQ(config().getBaseVersion(), 1u);
    EXPECT_EQ(config().getBaseUID().toString(), "0EA43B99-A0E5-493C-AD2B-8C4938C7D66C");
    EXPECT_EQ(config().getClientSettingsCopy().BrontelApiKey, kApiKey);
    EXPECT_EQ(config().getProxySettingsCopy().proxy.host, "proxy.corp.example");
    EXPECT_EQ(config().getZkmSettingsCopy().ZkmServerPort, 8443u);
    EXPECT_TRUE(config().getOptionsCopy().ExternDevice.Enable);
    EXPECT_EQ(config().getRealtimeFlags(), 864u);
    EXPECT_EQ(config().getRealtimeScanningMode(), 1u);
    EXPECT_EQ(config().getRealtimeMaxAlertDuration(), 120u);
    EXPECT_EQ(config().getDaemonSettingsCopy().LocalSocket, "/var/run/tarvel/vexdaemon.sock");
    EXPECT_EQ(config().getStateDataCopy().LastMalwareDetectedTime, 1716041525);
    // The expected folder is put together from the install path at run time, so the check holds
    // for whatever path the package uses.
    EXPECT_EQ(config().getQuarantineFolder(), PackageInfo::g_installPath + "/Quarantine");
    EXPECT_EQ(config().rlkHost(), "rlk.cloud.tarvel.com");
    EXPECT_EQ(config().brontelCloudHostAddress(), "https://brontel.cloud.tarvel.com/api/v1");
    EXPECT_TRUE(config().brontelEnabled());
    // The same key as in getClientSettingsCopy above, this time through the cloud-service
    // interface, which draws on ClientSettings and not on the Brontel section of a configuration.
    EXPECT_EQ(config().brontelApiKey(), kApiKey);
    EXPECT_TRUE(config().isPredefinedProfile(criticalAreasGUID));
    EXPECT_TRUE(config().isPredefinedProfile(UUID("F140D794-60B6-4F00-9235-D6457AA25B22")));
    // A default-constructed UUID must not pass for one of the predefined profiles.
    EXPECT_FALSE(config().isPredefinedProfile(UUID()));
    // The clear text is known just for the default entropy, so a build with another value leaves
    // this check out.
    if (std::string(gProxyAuthPasswordEntropy) == TVL_PROXY_PASSWORD_KEY_DEFAULT) {
        EXPECT_EQ(config().getProxySettingsCopy().identity.password, "Corp-Proxy#2024");
    }
    // The read has handled all of these values by now, so a message that printed one of them would
    // be among the captured entries.
    for (const char* secret : {kApiKey, "Corp-Proxy#2024", "00 a1 68 c4"}) {
        EXPECT_FALSE(log.mentions(secret)) << secret;
    }
}

// A write after a failed read used to save the defaults and half-read values: the named
// configurations and the settings not yet read vanished from the file.
TEST_F(ConfigFacade, ReadFailuresLeaveThePartialStateThatWriteRefusesToSave) {
    // One way to spoil the golden text, with the exact errors that reading it must log, in order.
    // A failure deep in the read logs twice: once for the section and once for the step that
    // contains it.
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        std::vector<std::string> errors;
        bool activeRepointed;  // whether the read got past choosing the active configuration
    };
    // The cases follow the progress of the read. The first five stop before the active
    // configuration is chosen, the last three after it, and activeRepointed records that border. A
    // new case has to be placed and flagged by the point at which it fails.
    const Case cases[] = {
        {"no ComputerID",
         [](std::string& t) { removeElement(t, "ComputerID"); },
         {"Failed to read computer ID from config"},
         false},
        {"empty ComputerID",
         [](std::string& t) {
             // An element without text is treated like a missing one: the error is the same as in
             // the case above.
             replaceText(t, "<ComputerID>DF044BB6-EC82-4F09-908A-D9B5C3CC4886</ComputerID>", "<ComputerID />");
         },
         {"Failed to read computer ID from config"},
         false},
        {"Mode without ModeSrx",
         [](std::string& t) { removeElement(t, "ModeSrx"); },
         {"Failed to read product mode from config"},
         false},
        {"no Proxy", [](std::string& t) { removeElement(t, "Proxy"); }, {"Failed to read options"}, false},
        {"no Configurations",
         [](std::string& t) { removeElement(t, "Configurations"); },
         {"Failed to read KSV configuration"},
         false},
        {"schedule of a missing profile",
         [](std::string& t) {
             // A schedule names its profile by text. With the profile it refers to gone by name,
             // the configurations can still be read but do not pass validation.
             replaceText(t, "<ProfileName>My Computer</ProfileName>", "<ProfileName>Nobody</ProfileName>");
         },
         {"Failed to validate KSV configurations"},
         true},
        {"proxy on port 0",
         [](std::string& t) { replaceText(t, "<ProxyPort>3128</ProxyPort>", "<ProxyPort>0</ProxyPort>"); },
         {"Failed to validate options"},
         true},
        {"no ExternDevice",
         [](std::string& t) { removeElement(t, "ExternDevice"); },
         {"Failed to read ExternDevice from configuration", "Failed to read and validate version specific properties"},
         true},
    };
    for (const auto& c : cases) {
        // Each case starts from a complete read; otherwise the partial state left by the case
        // before would decide the results below.
        ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
        // The pointer serves as an identity: if a later lookup gives the same one, the active
        // configuration was not replaced. Holding it also keeps the object alive, so a new
        // schedule cannot get the same address by chance.
        const auto oldSchedule = config().findAVSchedule(kScheduleUid);
        const bool validBefore = config().isConfigValid();
        std::string text = cfgtest::goldenForThisBuild();
        c.change(text);
        LogCapture log;
        EXPECT_FALSE(cfgtest::readIntoConfig(text)) << c.what;
        EXPECT_EQ(log.errors(), c.errors) << c.what;
        EXPECT_EQ(config().isConfigValid(), validBefore) << c.what;  // only read() stores the verdict
        // Taken before write(), so the comparison below shows that the refused write left the
        // file's bytes alone.
        const std::string onDisk = readFile(g_tarvelXmlPath);
        // Drops the messages of the failed read, so that the list compared below holds those of
        // write() alone.
        log.clear();
        EXPECT_FALSE(config().write()) << c.what;
        EXPECT_EQ(log.errors(),
                  (std::vector<std::string>{"[Config::write] The settings were not read completely; it is "
                                            "left as it is",
                                            "Failed to save configuration"}))
            << c.what;
        EXPECT_EQ(readFile(g_tarvelXmlPath), onDisk) << c.what;
        const auto listed = config().getKSVConfigurationsCopy();
        // With the whole section removed there was nothing to build new configurations from, so
        // the checks on a rebuilt list do not apply.
        if (std::string(c.what) == "no Configurations") {
            continue;
        }
        // The list already holds new objects; the active one is new only past step 6.
        ASSERT_EQ(listed.configurations.size(), 2u) << c.what;
        // The copied list shares its configurations with the facade, so this pointer is the stored
        // schedule itself and can be compared with the old one.
        EXPECT_NE(listed.configurations[0]->AV.Schedules[0], oldSchedule) << c.what;
        // Both sides are truth values. For "no Proxy" activeRepointed is false, so the lookup must
        // still give the old schedule; for "proxy on port 0" it is true, so the lookup must give
        // another one.
        EXPECT_EQ(config().findAVSchedule(kScheduleUid) == oldSchedule, !c.activeRepointed) << c.what;
    }
}

// The golden list has two entries, so 5 points at none. The read still succeeds and keeps the
// number as it was read, while the active object stays the one from the read before. Later changes
// to that object are refused, as ChangesToAnActiveConfigurationOutsideTheListAreRefused shows.
TEST_F(ConfigFacade, ActiveOutOfRangeKeepsTheActiveConfiguration) {
    const auto oldSchedule = config().findAVSchedule(kScheduleUid);
    std::string text = cfgtest::goldenForThisBuild();
    replaceText(text, "<Active>0</Active>", "<Active>5</Active>");
    EXPECT_TRUE(cfgtest::readIntoConfig(text));
    EXPECT_EQ(config().getActiveConfigurationNum(), 5u);
    EXPECT_EQ(config().findAVSchedule(kScheduleUid), oldSchedule);
}

// The golden file of format version `version` without the sections named.
std::string olderFile(const char* version, std::initializer_list<const char*> removed, int times = 1) {
    std::string text = cfgtest::goldenForThisBuild();
    // With "3" this replaces the version by itself, so the function also serves for files of the
    // current version that lack a section.
    replaceText(text, "<Version>3</Version>", std::string("<Version>") + version + "</Version>");
    // Each round removes the first occurrence still left. With times = 2 the first round takes Rlk
    // out of A0 and the second takes it out of A1; with 1 only the first occurrence in the text
    // goes.
    for (int i = 0; i < times; ++i) {
        for (const char* name : removed) {
            removeElement(text, name);
        }
    }
    return text;
}

// Which sections may be missing depends on the format version. A section younger than the file
// gets its default, while a section that the file's own version should have makes the read fail.
TEST_F(ConfigFacade, SectionVersions) {
    // An old file without any late section: created empty, defaults kept, nothing fails.
    {
        // The test keeps this document itself, because it looks at the tree after the read to see
        // which elements the read added.
        VEXConfig::DomDocument doc;
        cfgtest::parseInto(doc, olderFile("1", {"FileRating", "Rlk", "Brontel"}, 2));
        // These two go through the tree and not through removeElement, so that exactly the child
        // of the named parent is removed.
        doc.getNode("TARVEL\\Selvaris").remove_child("ClientSettings");
        doc.getNode("TARVEL\\Selvaris\\Options").remove_child("ExternDevice");
        LogCapture log;
        VEXConfig::DomNode node = doc.asDomNode();
        EXPECT_TRUE(config().read(node));
        EXPECT_TRUE(log.errors().empty());
        EXPECT_EQ(config().getVersion(), 1);
        // Configurations are built anew on each read, so a section missing from the file shows
        // plain defaults here, unlike the global records checked further down.
        EXPECT_EQ(config().getRlkSettingsCopy(), CRlkSettings());
        EXPECT_EQ(config().getBrontelSettingsCopy(), CBrontelSettings());
        // The global records are read in place: what a failed read of an old file leaves out
        // keeps its value (here the golden file's, read just before).
        EXPECT_EQ(config().getClientSettingsCopy().BrontelApiKey, kApiKey);
        EXPECT_TRUE(config().getOptionsCopy().ExternDevice.Enable);
        EXPECT_TRUE(doc.getNode("TARVEL\\Selvaris\\Configurations\\A1\\Brontel"));
        EXPECT_TRUE(doc.getNode("TARVEL\\Selvaris\\ClientSettings"));
        EXPECT_TRUE(doc.getNode("TARVEL\\Selvaris\\Options\\ExternDevice"));
    }
    // A text to read, the result expected and the exact errors. An accepted text must log no error
    // at all.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::vector<std::string> errors;
    };
    // A golden file in which the second configuration alone lacks Rlk. The other values altered
    // below act as markers that show how far the read got.
    std::string a1WithoutRlk = cfgtest::goldenForThisBuild();
    {
        // The line break, the tabs and the name belong to the pattern so that it hits the
        // configuration called Server and no other element named A1.
        const std::size_t a1 = a1WithoutRlk.find("<A1>\n\t\t\t\t<Name>Server");
        // removeElement takes the first match, which in the whole text would be A0's Rlk. In the
        // part that starts at A1 the first match is A1's own.
        std::string tail = a1WithoutRlk.substr(a1);
        removeElement(tail, "Rlk");
        a1WithoutRlk = a1WithoutRlk.substr(0, a1) + tail;
        // This marker lies before the failing section, so the new host must arrive. The two
        // markers after it, the key and the Enable flag, belong to sections read later and must
        // not arrive.
        replaceText(a1WithoutRlk, "<Host>rlk.cloud.tarvel.com</Host>", "<Host>a0.example</Host>");
        replaceText(a1WithoutRlk, "<BrontelApiKey>" + std::string(kApiKey),
                    "<BrontelApiKey>0C0C8C02-43FA-424B-BA03-4CCA40510304");
        replaceText(a1WithoutRlk, "<Enable>yes</Enable>", "<Enable>no</Enable>");
    }
    std::string noClientSettings = olderFile("3", {"ClientSettings"});
    // The flag differs from the golden value so that a check after the loop can tell whether
    // ExternDevice was read even though ClientSettings had failed.
    replaceText(noClientSettings, "<Enable>yes</Enable>", "<Enable>no</Enable>");
    // ExternDevice may be missing in version 2 but not in version 3, and AnalysisType may be
    // missing in version 1 but not in 3. 258 is 256 + 2: were it compared as a whole number it
    // would count as newer than 3 and fail without ExternDevice, so its success shows that just
    // the low eight bits count.
    const Case cases[] = {
        {"v2 without ExternDevice", olderFile("2", {"ExternDevice"}), true, {}},
        {"v3 without ExternDevice",
         olderFile("3", {"ExternDevice"}),
         false,
         {"Failed to read ExternDevice from configuration", "Failed to read and validate version specific properties"}},
        {"v258 counts as 2", olderFile("258", {"ExternDevice"}), true, {}},
        {"v3 Brontel without AnalysisType",
         olderFile("3", {"AnalysisType"}),
         false,
         {"Failed to read Brontel from configuration", "Failed to read and validate version specific properties"}},
        {"v1 Brontel without AnalysisType", olderFile("1", {"AnalysisType"}), true, {}},
        {"v3 A1 without Rlk",
         a1WithoutRlk,
         false,
         {"Failed to read Rlk from configuration", "Failed to read and validate version specific properties"}},
        {"v3 without ClientSettings",
         noClientSettings,
         false,
         {"Failed to read ClientSettings from configuration",
          "Failed to read and validate version specific properties"}},
    };
    for (const auto& c : cases) {
        // Global records keep old values when a section is missing, so each case needs the golden
        // values underneath it.
        ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
        LogCapture log;
        EXPECT_EQ(cfgtest::readIntoConfig(c.text), c.ok) << c.what;
        EXPECT_EQ(log.errors(), c.errors) << c.what;
    }
    // Relies on the client case being the last in the table, since the loop leaves its state in
    // the Config. A case added after it would break this check.
    EXPECT_EQ(config().getOptionsCopy().ExternDevice.Enable, false);  // still read after the client failure

    // A1 without Rlk: A0's sections were read; A1's Brontel, the client and device settings not.
    ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
    EXPECT_FALSE(cfgtest::readIntoConfig(a1WithoutRlk));
    // The list is available although the read failed, and it holds the configurations as far as
    // they were filled.
    const auto list = config().getKSVConfigurationsCopy();
    // Sections are read configuration by configuration: A0 was complete before A1 failed.
    EXPECT_EQ(list.configurations[0]->Rlk.Host, "a0.example");
    EXPECT_EQ(list.configurations[1]->Brontel.UploadFileSizeLimit, 0u);  // its default
    // The altered key and the altered flag in the text were not reached, so the golden values from
    // the read before are still in place.
    EXPECT_EQ(config().getClientSettingsCopy().BrontelApiKey, kApiKey);
    EXPECT_TRUE(config().getOptionsCopy().ExternDevice.Enable);

    // Two configurations with different hosts show that each one reads the section under its own
    // node and not the first one found.
    std::string twoHosts = cfgtest::goldenForThisBuild();
    const std::size_t a1 = twoHosts.find("<A1>\n\t\t\t\t<Name>Server");
    // 33 is the length of the searched element: 6 for the opening tag, 20 for the host and 7 for
    // the closing tag. The search starts at A1, so A0's host stays as it is.
    twoHosts.replace(twoHosts.find("<Host>rlk.cloud.tarvel.com</Host>", a1), 33, "<Host>a1.example</Host>");
    ASSERT_TRUE(cfgtest::readIntoConfig(twoHosts));
    EXPECT_EQ(config().getKSVConfigurationsCopy().configurations[0]->Rlk.Host, "rlk.cloud.tarvel.com");
    EXPECT_EQ(config().getKSVConfigurationsCopy().configurations[1]->Rlk.Host, "a1.example");
}

// Reading and writing must be exact opposites, down to blanks and the order of elements. A change
// to how any section is written needs the same change in the golden file.
TEST_F(ConfigFacade, WriteStoresTheGoldenFileUnchanged) {
    LogCapture log;
    ASSERT_TRUE(config().write());
    ASSERT_TRUE(config().write());  // the stamps are replaced, not added
    EXPECT_EQ(readFile(g_tarvelXmlPath), cfgtest::goldenForThisBuild());
    // One message for each of the two calls, so the second write was carried out as well.
    EXPECT_EQ(cfgtest::countLines(log, "Configuration has been saved"), 2u);
    EXPECT_TRUE(log.errors().empty());
}

// The saves used to go to the descriptor opened at start-up: after a restore by rename, or a
// removal, write() reported success while the path did not hold the change. A link put at the
// path must not be followed by a program running as root.
TEST_F(ConfigFacade, WriteGoesToTheFileNowAtThePathAndNeverThroughALink) {
    // Lies next to the settings file and is the target of the link in the last case.
    const std::string elsewhere = g_tarvelXmlPath + ".elsewhere";
    // Something done to the path behind the facade's back, and whether the next write() may
    // succeed afterwards.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool saved;
    };
    const Case cases[] = {
        {"restored by a rename",
         [] {
             // The rename puts a different file at the path, with nearly nothing in it. The next
             // write must reach this file and fill it with the complete settings, not just update
             // elements that are already there.
             writeFile(g_tarvelXmlPath + ".restored", "<TARVEL />");
             ASSERT_EQ(rename((g_tarvelXmlPath + ".restored").c_str(), g_tarvelXmlPath.c_str()), 0);
         },
         true},
        {"removed", [] { ASSERT_EQ(unlink(g_tarvelXmlPath.c_str()), 0); }, true},
        {"a link to another file",
         [&elsewhere] {
             // The target has a text of its own, so a write that went through the link would show
             // in it.
             writeFile(elsewhere, "not to be touched");
             ASSERT_EQ(unlink(g_tarvelXmlPath.c_str()), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), g_tarvelXmlPath.c_str()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        // Lets the facade save to the path first. The change then happens to a file that it has
        // already worked with.
        ASSERT_TRUE(config().write()) << c.what;
        // A failed ASSERT inside the lambda leaves just the lambda; the test is marked as failed
        // and the checks below still run.
        c.change();
        LogCapture log;
        EXPECT_EQ(config().write(), c.saved) << c.what;
        if (c.saved) {
            EXPECT_EQ(readFile(g_tarvelXmlPath), cfgtest::goldenForThisBuild()) << c.what;
        } else {
            EXPECT_TRUE(
                log.contains(logger::LEVEL_ERROR, "[FileLock] Refusing to open the symbolic link " + g_tarvelXmlPath));
            EXPECT_EQ(readFile(elsewhere), "not to be touched");
            // unlink removes the link and not its target. It has to come before writeFile, so that
            // the golden text ends up in a regular file at the path.
            ASSERT_EQ(unlink(g_tarvelXmlPath.c_str()), 0);
            writeFile(g_tarvelXmlPath, cfgtest::goldenForThisBuild());
        }
    }
    // After the refusal a write to a regular file must work again, so the refused one may not
    // leave a lock or an error state behind.
    ASSERT_TRUE(config().write());
}

// A file read as version 1 is saved as version 3. Sections it did not have are written with their
// defaults, and each carries the version stamp of its own kind.
TEST_F(ConfigFacade, WriteStampsTheLateSectionsOfAnOlderFile) {
    VEXConfig::DomDocument doc;
    cfgtest::parseInto(doc, olderFile("1", {"FileRating", "Rlk", "Brontel"}, 2));
    VEXConfig::DomNode node = doc.asDomNode();
    ASSERT_TRUE(config().read(node));
    ASSERT_TRUE(config().write());

    // Parsed from the saved text into a second document, so the checks see what reached the disk
    // and not the tree that was read.
    VEXConfig::DomDocument saved;
    cfgtest::parseInto(saved, readFile(g_tarvelXmlPath));
    EXPECT_EQ(saved.getNode("TARVEL\\Selvaris\\Version").text().as_string(), std::string("3"));
    for (const char* an : {"A0", "A1"}) {
        for (const char* section : {"FileRating", "Rlk", "Brontel"}) {
            const pugi::xml_node element =
                saved.getNode(std::string("TARVEL\\Selvaris\\Configurations\\") + an + "\\" + section);
            // An ASSERT, because the attribute checks below mean nothing when the element is
            // missing.
            ASSERT_TRUE(element) << an << section;
            EXPECT_STREQ(element.attribute("version").value(), "2") << an << section;
            // The stamp must be the only attribute; a second one would mean that it was added
            // beside an old one.
            EXPECT_EQ(std::distance(element.attributes_begin(), element.attributes_end()), 1) << an << section;
        }
    }
    // The stamps differ by section: 3 for ExternDevice, 2 for the others checked here. They do not
    // simply repeat the file's version.
    EXPECT_STREQ(saved.getNode("TARVEL\\Selvaris\\Options\\ExternDevice").attribute("version").value(), "3");
    EXPECT_STREQ(saved.getNode("TARVEL\\Selvaris\\Options\\EnableProcMon").attribute("version").value(), "2");
    EXPECT_STREQ(saved.getNode("TARVEL\\Selvaris\\ClientSettings").attribute("version").value(), "2");
}

// Shows what writeIntoNode does with elements it does not know. Configurations is emptied and
// built again, while the rest of the tree is updated in place.
TEST_F(ConfigFacade, WriteIntoNodeRebuildsOnlyTheConfigurations) {
    VEXConfig::DomDocument doc;
    // Unknown elements stand at three places: beside the sections, inside Configurations and
    // inside Options. Just the one inside Configurations may disappear.
    cfgtest::parseInto(doc,
                       "<TARVEL><Selvaris><Custom>1</Custom><Configurations><Stray /></Configurations>"
                       "<Options><Vendor>x</Vendor></Options></Selvaris></TARVEL>");
    VEXConfig::DomNode node = doc.asDomNode();
    config().writeIntoNode(node);
    const VEXConfig::DomNode selvaris = doc.getNode("TARVEL\\Selvaris");
    // Elements that were there keep their positions and missing ones are appended behind them, so
    // the order depends on the tree given and not only on the writer.
    EXPECT_EQ(cfgtest::childNames(selvaris), (std::vector<std::string>{"Custom", "Configurations", "Options",
                                                                       "ComputerID", "Version", "ClientSettings"}));
    EXPECT_EQ(selvaris.getNode("Version").text().as_string(), std::string("3"));
    EXPECT_STREQ(selvaris.getNode("ClientSettings").attribute("version").value(), "2");
    EXPECT_FALSE(selvaris.getNode("Configurations\\Stray"));
    EXPECT_TRUE(selvaris.getNode("Configurations\\A1\\VEXDaemon"));
    EXPECT_EQ(cfgtest::childNames(selvaris.getNode("Options")).front(), "Vendor");

    // A tree without TARVEL and Selvaris is left exactly as it is; the parent elements are not
    // created.
    VEXConfig::DomDocument other;
    cfgtest::parseInto(other, "<Other />");
    VEXConfig::DomNode otherNode = other.asDomNode();
    config().writeIntoNode(otherNode);  // no Selvaris: nothing to write into
    EXPECT_EQ(cfgtest::printDocument(other), "<?xml version=\"1.0\"?>\n<Other />\n");
}

TEST_F(ConfigFacade, ActiveConfigurationAlone) {
    // The last part of the path is the letter A and the number of the active configuration, here
    // 0. An empty argument gives the configuration itself, without a separator at the end.
    EXPECT_EQ(config().getActiveConfigurationPath(""), "\\TARVEL\\Selvaris\\Configurations\\A0");
    EXPECT_EQ(config().getActiveConfigurationPath("AV"), "\\TARVEL\\Selvaris\\Configurations\\A0\\AV");
    VEXConfig::DomDocument doc;
    cfgtest::parseInto(doc, cfgtest::goldenForThisBuild());
    VEXConfig::DomNode deep = doc.getNode("TARVEL\\Selvaris\\Options");  // the path is absolute
    // A change outside the active configuration. It serves as the control: writing the active
    // configuration alone must not take it into the document.
    config().setComputerID("unchanged");
    StateData state = config().getStateDataCopy();
    state.LastMessageID = "written alone";
    config().setStateData(state);
    // The node handed over is Options, yet the value lands under Configurations, because the path
    // starts from the document's root.
    ASSERT_TRUE(config().writeActiveConfiguration(deep));
    EXPECT_EQ(doc.getNode("TARVEL\\Selvaris\\Configurations\\A0\\StateData\\LastMessageID").text().as_string(),
              std::string("written alone"));
    // The document still has the id it was parsed with, so the change to ComputerID stayed in
    // memory.
    EXPECT_EQ(doc.getNode("TARVEL\\Selvaris\\ComputerID").text().as_string(),
              std::string("DF044BB6-EC82-4F09-908A-D9B5C3CC4886"));
    // Overwrites the value in memory, so that the read below can get the expected text only from
    // the document.
    state.LastMessageID = "other";
    config().setStateData(state);
    ASSERT_TRUE(config().readActiveConfiguration(deep));
    EXPECT_EQ(config().getStateDataCopy().LastMessageID, "written alone");
}

// A copy of the active configuration under another name. All else is as valid as the original, so
// a refusal comes from the name or from what the caller spoils afterwards.
std::shared_ptr<KSVConfiguration> namedCopy(const std::string& name) {
    auto configuration = std::make_shared<KSVConfiguration>(config().getActiveConfigurationCopy());
    configuration->Name = name;
    return configuration;
}

// One long sequence in which each step builds on the list the step before has left. The list
// starts as Default (0) and Server (1), with Default active.
TEST_F(ConfigFacade, NamedConfigurations) {
    EXPECT_FALSE(config().addConfiguration(namedCopy("Server"), true));  // the name exists
    EXPECT_FALSE(config().addConfiguration(nullptr, true));
    auto invalid = namedCopy("Broken");
    // No profile has this name, so the validation of the schedule fails. The object is used again
    // below as the invalid entry of a whole list.
    invalid->AV.Schedules[0]->ProfileName = "Nobody";
    EXPECT_FALSE(config().addConfiguration(invalid, true));
    // None of the three refused calls may have changed the list.
    EXPECT_EQ(config().getKSVConfigurationsCopy().Num, 2u);

    auto laptop = namedCopy("Laptop");
    // The second argument is the save flag: with false the change stays in memory until something
    // writes it. The list is now Default (0), Server (1), Laptop (2).
    ASSERT_TRUE(config().addConfiguration(laptop, false));
    laptop->ProductVersion = "changed by the caller";  // a copy was stored
    ASSERT_EQ(config().getKSVConfigurationsCopy().Num, 3u);
    EXPECT_NE(config().getConfigByNameCopy("Laptop")->ProductVersion, "changed by the caller");

    EXPECT_FALSE(config().removeConfiguration(std::string("Default")));  // the active one
    EXPECT_FALSE(config().removeConfiguration(std::string()));
    EXPECT_FALSE(config().removeConfiguration(std::string("Nobody")));
    // Names are compared with their case, so "server" does not find "Server".
    EXPECT_FALSE(config().setActiveConfigByName("server"));
    ASSERT_TRUE(config().setActiveConfigByName("Server"));
    EXPECT_EQ(config().getActiveConfigurationNum(), 1u);
    // Removing entry 0 moves Server from place 1 to 0. The active number has to follow, or it
    // would point at Laptop.
    ASSERT_TRUE(config().removeConfiguration(std::string("Default")));  // before the active one
    EXPECT_EQ(config().getActiveConfigurationNum(), 0u);
    EXPECT_EQ(config().getActiveConfigurationCopy().Name, "Server");
    // The list is Server (0) and Laptop (1) here, and the unsigned long argument picks the
    // overload that takes a position.
    EXPECT_TRUE(config().removeConfiguration(1ul));   // Laptop
    EXPECT_FALSE(config().removeConfiguration(0ul));  // the last one stays
    EXPECT_EQ(config().getKSVConfigurationsCopy().Num, 1u);

    config().setActiveConfiguration(99);  // out of range: nothing changes
    EXPECT_EQ(config().getActiveConfigurationNum(), 0u);

    // Replacing the active configuration's entry leaves the active object detached.
    auto replacement = namedCopy("Server");
    // Marks the new entry, so the checks below can tell the entry in the list from the active
    // object.
    replacement->ProductVersion = "12.0";
    ASSERT_TRUE(config().replaceConfiguration(replacement, false));
    // Replacing finds its entry by name and does not add one when the name is unknown.
    EXPECT_FALSE(config().replaceConfiguration(namedCopy("Nobody"), false));
    EXPECT_EQ(config().getConfigByNameCopy("Server")->ProductVersion, "12.0");
    // The active object is still the one from before the replacement; nothing has pointed the
    // facade at the new entry yet.
    EXPECT_NE(config().getActiveConfigurationCopy().ProductVersion, "12.0");

    KSVConfigurations list = config().getKSVConfigurationsCopy();
    // With one entry in the list, 7 is out of range. The list is stored all the same, but no
    // active configuration can be chosen from it, hence the false.
    list.Active = 7;
    list.OnAccessDrvType = 9;
    EXPECT_FALSE(config().setKSVConfigurations(list, true));  // replaced, yet reported false
    EXPECT_EQ(config().getKSVConfigurationsCopy().Active, 7u);
    EXPECT_EQ(config().getKSVConfigurationsCopy().OnAccessDrvType, 9u);
    list.Active = 0;
    list.configurations.push_back(invalid);
    // A marker: were the refused list stored in part, the 4 would replace the 9 set before.
    list.OnAccessDrvType = 4;
    EXPECT_FALSE(config().setKSVConfigurations(list, true));  // an invalid entry changes nothing
    EXPECT_EQ(config().getKSVConfigurationsCopy().OnAccessDrvType, 9u);
    list.configurations.pop_back();
    // With the invalid entry gone and Active at 0 the list is accepted, and the active object is
    // taken from it. That ends the detached state, so the next line sees 12.0.
    EXPECT_TRUE(config().setKSVConfigurations(list, false));
    EXPECT_EQ(config().getActiveConfigurationCopy().ProductVersion, "12.0");
}

// Every setting of the facade, as writeIntoNode puts it into a bare tree.
std::string everythingWritten() {
    // Gives the whole state as one text, so a test can show that a refused change altered nothing
    // by comparing the text before and after.
    VEXConfig::DomDocument doc;
    // The Selvaris element must be there, because writeIntoNode writes nothing into a tree without
    // it.
    cfgtest::parseInto(doc, "<TARVEL><Selvaris><Configurations /><Options /></Selvaris></TARVEL>");
    VEXConfig::DomNode node = doc.asDomNode();
    config().writeIntoNode(node);
    return cfgtest::printDocument(doc);
}

// The library could make a file its next read rejects: a required text left empty or blank is
// saved as an element without text. A proxy password over 2048 bytes was cut when written.
TEST_F(ConfigFacade, SettersRefuseValuesThatWouldNotReadBack) {
    // The name is also used to build the expected message, so it has to match the text the setter
    // logs.
    struct Case {
        const char* setter;
        std::function<bool()> set;
    };
    // Each case takes valid settings and spoils a single value, so the refusal can have no other
    // cause. The messages are the same but for the setter's name.
    const Case cases[] = {
        {"addConfiguration",
         [] {
             auto copy = namedCopy("Laptop");
             copy->ProductVersion.clear();
             return config().addConfiguration(copy, true);
         }},
        {"addConfiguration", [] { return config().addConfiguration(namedCopy(" \t\n"), true); }},
        {"replaceConfiguration",
         [] {
             auto copy = namedCopy("Server");
             copy->ProductVersion = "  ";
             return config().replaceConfiguration(copy, true);
         }},
        {"setKSVConfigurations",
         [] {
             KSVConfigurations list = config().getKSVConfigurationsCopy();
             list.InstallPath.clear();
             return config().setKSVConfigurations(list, true);
         }},
        {"setComputerID", [] { return config().setComputerID(""); }},
        {"setComputerID", [] { return config().setComputerID("   "); }},
        {"setOptions",
         [] {
             Options options = config().getOptionsCopy();
             // One byte over the limit; the end of the test tries exactly the limit, which must be
             // accepted.
             options.Proxy.identity.password.assign(PROXY_PASSWORD_MAX + 1, 'p');
             return config().setOptions(options, true);
         }},
        {"setExclusions",
         [] {
             auto exclusions = config().getExclusionsCopy();
             exclusions[0]->FileName = " ";  // not empty, so the validator lets it pass
             return config().setExclusions(exclusions, true);
         }},
        {"addExclusionItem",
         [] { return config().addExclusionItem("", "/dev/sdb1", 0, "0C0C8C02-43FA-424B-BA03-4CCA40510304", ""); }},
        {"renameAVProfile",
         [] {
             // A copy that keeps its uid, so the profile would be found and changed if the empty
             // name were let through.
             auto profile = std::make_shared<AVProfile>(*config().getAVProfilesCopy()[1]);
             profile->Name.clear();
             return config().renameAVProfile(profile);
         }},
        {"editAVSchedule",
         [] {
             auto schedule = std::make_shared<AVSchedule>(*config().getAVSchedulesCopy()[0]);
             schedule->Name.clear();
             return config().editAVSchedule(schedule);
         }},
    };
    // Taken once for all cases: the refused calls together must leave no trace.
    const std::string before = everythingWritten();
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(c.set()) << c.setter;
        // Comparing the whole list also makes sure that a refusal logs one error and not a second
        // one from a later step.
        EXPECT_EQ(log.errors(), (std::vector<std::string>{std::string("[Config::") + c.setter +
                                                          "] The value would not read back from the settings file; "
                                                          "refused"}))
            << c.setter;
    }
    EXPECT_EQ(everythingWritten(), before);
    // Saves the state and reads it again, to show that what the setters left in place survives the
    // round trip.
    ASSERT_TRUE(config().write());
    EXPECT_TRUE(cfgtest::readIntoConfig(readFile(g_tarvelXmlPath)));
    Options longest = config().getOptionsCopy();
    longest.Proxy.identity.password.assign(PROXY_PASSWORD_MAX, 'p');
    EXPECT_TRUE(config().setOptions(longest, false));  // the longest the stored form holds
}

// A change of an active configuration that is not in the list never reaches the file; the
// setters and write() used to report success. Two ways to get there: an Active number out of
// range, and a read that failed after it had rebuilt the list (an empty ComputerID).
TEST_F(ConfigFacade, ChangesToAnActiveConfigurationOutsideTheListAreRefused) {
    // The first way out of the list: the read succeeds and builds a new list, but 5 selects none
    // of its entries, so the active object remains the one of the read before.
    std::string outOfRange = cfgtest::goldenForThisBuild();
    replaceText(outOfRange, "<Active>0</Active>", "<Active>5</Active>");
    // The second way: the read stops at the computer id, when the list is already new and the
    // active object still old.
    std::string emptyId = cfgtest::goldenForThisBuild();
    replaceText(emptyId, "<ComputerID>DF044BB6-EC82-4F09-908A-D9B5C3CC4886</ComputerID>", "<ComputerID />");
    for (const std::string* text : {&outOfRange, &emptyId}) {
        // A good read puts the active configuration back into the list before each variant takes
        // it out again.
        ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
        // The address tells the variants apart. Just the out-of-range file counts as a successful
        // read, and the result of write() further down follows the same value.
        const bool readOk = text == &outOfRange;
        EXPECT_EQ(cfgtest::readIntoConfig(*text), readOk);
        AVRealTimeSettings realtime = config().getRealtimeSettingsCopy();
        // A value found nowhere else in this test, so both the getter and the saved file can be
        // searched for it.
        realtime.MaxAlertDuration = 77;
        LogCapture log;
        EXPECT_FALSE(config().setRealtimeSettings(realtime, true));
        // Even an unchanged copy is refused: what counts is where the active object stands, not
        // whether the value differs.
        EXPECT_FALSE(config().setStateData(config().getStateDataCopy()));
        EXPECT_FALSE(config().addExclusionItem("/data", "/dev/sdb1", 0, "0C0C8C02-43FA-424B-BA03-4CCA40510304", ""));
        // The first message names updateRealtimeSettings although setRealtimeSettings was called,
        // so the expected text has to follow the inner name.
        EXPECT_EQ(log.errors(),
                  (std::vector<std::string>{
                      "[Config::updateRealtimeSettings] The active configuration is not in the list of "
                      "configurations; refused",
                      "[Config::setStateData] The active configuration is not in the list of configurations; refused",
                      "[Config::addExclusionItem] The active configuration is not in the list of configurations; "
                      "refused"}));
        EXPECT_NE(config().getRealtimeMaxAlertDuration(), 77u);
        EXPECT_EQ(config().write(), readOk);  // after the failed read nothing is saved at all
        // The brackets on both sides make the match exact, so a value such as 770 would not be
        // taken for 77.
        EXPECT_EQ(readFile(g_tarvelXmlPath).find("<MaxAlertDuration>77<"), std::string::npos);
    }
    // The good read has to come first, because write() refuses to save after a failed one.
    // Together they restore memory and file for the tests that follow.
    ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
    ASSERT_TRUE(config().write());
}

// After init() the Config and its wrappers keep each other alive, so its destructor never ran
// and the save thread's last write, which takes along changes stored with save=false, was lost.
TEST_F(ConfigFacade, ExitAfterInitStillSavesWhatIsPending) {
    // The child gets its own copy of the Config, so init() and the save thread do not touch the
    // parent's. Both processes see the same file, which is how the parent can check the result.
    const pid_t child = fork();
    if (child == 0) {
        config().init();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_ignore_object(Config::Instance());  // the wrappers keep the Config alive on purpose
#endif
        // Started in the child, since a fork carries over the calling thread alone.
        config().startSaveConfigThread();
        KSVSettings settings = config().getKSVSettingsCopy();
        settings.MaxLogSize = 4242;
        // With save=false the setter asks for no write, so the change is pending in memory when
        // the process ends.
        const bool stored = config().setKSVSettings(settings, false);
        // std::exit runs the exit handlers and the destructors of static objects, which gives the
        // last save its chance; _exit would skip them. The status carries the setter's result to
        // the parent, where the gtest checks are made.
        std::exit(stored ? 0 : 1);
    }
    int status = 0;
    // Waits for the end of the child, so that the file is read after the child's last write.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Separates a normal end from a death by signal, for which the exit status below would have no
    // meaning.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(g_tarvelXmlPath).find("<MaxLogSize>4242</MaxLogSize>"), std::string::npos);
    // The parent's Config still holds the golden values, as the child changed only its own copy.
    ASSERT_TRUE(config().write());  // the file as the other tests expect it
}

// Getters hand out deep copies: changing a record, an entry behind a shared pointer or a nested
// list leaves the facade as it was. The two exceptions are checked near the end.
TEST_F(ConfigFacade, CopiesDoNotAliasTheStoredState) {
    auto profiles = config().getAVProfilesCopy();
    profiles[0]->Name = "changed";
    EXPECT_EQ(config().getAVProfilesCopy()[0]->Name, "Critical Areas");
    auto exclusions = config().getExclusionsCopy();
    exclusions[0]->FileName = "changed";
    EXPECT_EQ(config().getExclusionsCopy()[0]->FileName, "/var/lib/docker");
    auto found = config().findProfile("My Computer");
    ASSERT_TRUE(found);
    // The stored profile must keep its name; if the pointer led to the stored object, the next
    // lookup would find nothing.
    found->Name = "changed";
    EXPECT_TRUE(config().findProfile("My Computer"));
    EXPECT_TRUE(config().findProfileByUid("F140D794-60B6-4F00-9235-D6457AA25B22"));
    EXPECT_FALSE(config().findProfileByUid("f140d794-60b6-4f00-9235-d6457aa25b22"));  // exact text only
    Options options = config().getOptionsCopy();
    // Options contains a list of hosts, so this also covers a container nested in a copied record.
    options.UpdatesHosts.clear();
    EXPECT_EQ(config().getUpdatesHosts().size(), 3u);
    const ZkmSettings zkm = config().getZkmSettingsCopy();
    EXPECT_TRUE(zkm.RemoteMode && zkm.AllowLocalAdmin && !zkm.AllowComputerAdmin);
    EXPECT_EQ(zkm.PasswordHash[0], 0x99);
    EXPECT_EQ(zkm.ZkmServerAddr, "zkm.corp.example");

    // The two results that share: the list's configurations and the stored schedule.
    config().getKSVConfigurationsCopy().configurations[0]->ProductVersion = "shared";
    EXPECT_EQ(config().getActiveConfigurationCopy().ProductVersion, "shared");
    // Writes straight into the stored schedule, past validation and without any request to save.
    // The next line sees the new minute through a separate getter.
    config().findAVSchedule(kScheduleUid)->Minute = 45;
    EXPECT_EQ(config().getAVSchedulesCopy()[0]->Minute, 45u);
    EXPECT_FALSE(config().findAVSchedule("9c444ec2-da43-4817-94d9-494a9a26ba80"));

    // Unlike the entries of getKSVConfigurationsCopy, this result is separate from the stored
    // configuration, so the old name can still be found after the change.
    auto unlisted = config().getConfigByNameCopy("Server");
    unlisted->Name = "changed";
    EXPECT_TRUE(config().getConfigByNameCopy("Server"));
    EXPECT_FALSE(config().getConfigByNameCopy("Nobody"));
}

// One table for the setters that validate: an invalid record must be refused without a trace, and
// a valid one must be accepted and readable through a getter.
TEST_F(ConfigFacade, SettersValidateThenStore) {
    // The three functions run in the order they are declared. They take no arguments and work on
    // the shared Config, so each builds its own record.
    struct Case {
        const char* what;
        std::function<bool()> invalid;
        std::function<bool()> valid;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"real-time",
         [] {
             AVRealTimeSettings s;
             // The rest of the record keeps its defaults, so the scanning mode alone causes the
             // refusal.
             s.ScanningMode = 2;
             return config().setRealtimeSettings(s, false);
         },
         [] {
             AVRealTimeSettings s;
             s.MaxAlertDuration = 7;
             return config().setRealtimeSettings(s, false);
         },
         [] { return config().getRealtimeMaxAlertDuration() == 7; }},
        {"manual",
         [] {
             AVManualSettings s;
             // 3 is refused here and 2 accepted in the next function, which pins the upper end of
             // the range.
             s.HeurLevel = 3;
             return config().setAVManualSettings(s, false);
         },
         [] {
             AVManualSettings s;
             s.HeurLevel = 2;
             return config().setAVManualSettings(s, false);
         },
         [] { return config().getAVManualSettingsCopy().HeurLevel == 2; }},
        {"scheduled",
         [] {
             AVScheduledScanSettings s;
             s.MaxScanFileSize = 0;
             return config().setAVScheduleSettings(s, false);
         },
         [] {
             AVScheduledScanSettings s;
             s.MaxScanFileSize = 9;
             return config().setAVScheduleSettings(s, false);
         },
         [] { return config().getAVScheduleSettingsCopy().MaxScanFileSize == 9; }},
        {"exclusions", [] { return config().setExclusions({std::make_shared<CfgTarget>("g", 1)}, false); },
         [] { return config().setExclusions({std::make_shared<CfgTarget>("/tmp", 0)}, false); },
         [] { return config().getExclusionsCopy().size() == 1; }},
        {"AV settings",
         [] {
             AVSettings s = config().getAVSettingsCopy();
             // One bad target among otherwise valid settings is enough to refuse the whole record.
             s.Exclusions.push_back(std::make_shared<CfgTarget>("g", 1));
             return config().setAVSettings(s, false);
         },
         [] {
             // A fresh record and not a copy of the stored one: it replaces everything, which is
             // why the stored check expects the exclusions to be empty.
             AVSettings s;
             s.Manual.Flags = 1;
             return config().setAVSettings(s, false);
         },
         [] { return config().getAVManualSettingsCopy().Flags == 1 && config().getExclusionsCopy().empty(); }},
        {"profiles", [] { return config().setAVProfiles({std::make_shared<AVProfile>()}, false); },
         [] { return config().setAVProfiles(config().getAVProfilesCopy(), false); },
         [] { return config().getAVProfilesCopy().size() == 2; }},
        {"add profile", [] { return config().addAVProfile(std::make_shared<AVProfile>(), false); },
         [] {
             auto p = std::make_shared<AVProfile>();
             // The name is all that separates this profile from the default one that was refused
             // just before.
             p->Name = "Extra";
             return config().addAVProfile(p, false);
         },
         [] { return config().findProfile("Extra") != nullptr; }},
        {"schedules",
         [] {
             auto bad = std::make_shared<AVSchedule>();
             auto all = config().getAVSchedulesCopy();
             // The valid schedules stay in the list, so the refusal shows that a single bad entry
             // rejects them all.
             all.push_back(bad);
             return config().setAVSchedules(all, false);
         },
         [] { return config().setAVSchedules({}, false); }, [] { return config().getAVSchedulesCopy().empty(); }},
        {"add schedule",
         [] {
             auto s = std::make_shared<AVSchedule>(*config().getAVSchedulesCopy()[0]);
             // Beyond the 59 minutes a clock can show, while every other field stays valid.
             s->Minute = 61;
             return config().addAVSchedule(s, false);
         },
         [] {
             auto s = std::make_shared<AVSchedule>(*config().getAVSchedulesCopy()[0]);
             // The golden file has two schedules, so the stored check expects three. The copy
             // keeps the uid of the first one, and that is accepted.
             s->Name = "More";
             return config().addAVSchedule(s, false);
         },
         [] { return config().getAVSchedulesCopy().size() == 3; }},
        {"KSV settings",
         [] {
             KSVSettings s;
             s.MaxLogSize = 0;
             return config().setKSVSettings(s, false);
         },
         [] {
             KSVSettings s;
             s.MaxLogSize = 99;
             return config().setKSVSettings(s, false);
         },
         [] { return config().getKSVSettingsCopy().MaxLogSize == 99; }},
        {"file rating", [] { return false; },
         [] {
             // No value of this record is refused, so the invalid function above simply returns
             // false, which satisfies the loop without calling a setter.
             CFileRatingSettings s;
             s.ShowCloudAlert = true;
             return config().setFileRatingSettings(s, false);
         },
         [] { return config().getFileRatingSettingsCopy().ShowCloudAlert; }},
        {"file lookup",
         [] {
             CRlkSettings s;
             // The highest port number is refused; in CloudServiceInterfaces 40000 is accepted.
             s.TcpPort = 65535;
             return config().setRlkSettings(s, false);
         },
         [] {
             CRlkSettings s;
             s.Host = "lookup.example";
             return config().setRlkSettings(s, false);
         },
         [] { return config().rlkHost() == "lookup.example"; }},
        {"cloud analysis",
         [] {
             CBrontelSettings s;
             // An address with http is refused, whereas the golden file's address uses https.
             s.Host = "http://plain";
             return config().setBrontelSettings(s, false);
         },
         [] {
             CBrontelSettings s;
             s.UploadFileSizeLimit = 5;
             return config().setBrontelSettings(s, false);
         },
         [] { return config().getBrontelSettingsCopy().UploadFileSizeLimit == 5; }},
        {"options",
         [] {
             Options o = config().getOptionsCopy();
             // The proxy of the golden file is kept but for its host, so the empty host is what
             // fails.
             o.Proxy.proxy.host.clear();
             return config().setOptions(o, false);
         },
         [] {
             Options o = config().getOptionsCopy();
             o.ThemeName = "Dark";
             return config().setOptions(o, false);
         },
         [] { return config().getOptionsCopy().ThemeName == "Dark"; }},
        {"client",
         [] {
             config::CClientSettings c;
             // The text does not have the form of a key and is refused. The empty key of a fresh
             // record, used in the next function, is accepted and clears the stored one.
             c.BrontelApiKey = "plain";
             return config().setClientSettings(c, false);
         },
         [] {
             config::CClientSettings c;
             return config().setClientSettings(c, false);
         },
         [] { return config().brontelApiKey().empty(); }},
    };
    // The invalid call has to come first: the valid one changes the state on purpose, and
    // comparing with the text from before would then fail.
    for (const auto& c : cases) {
        ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
        const std::string before = everythingWritten();
        EXPECT_FALSE(c.invalid()) << c.what;
        const std::string after = everythingWritten();
        EXPECT_EQ(after, before) << c.what << ": an invalid record changed something";
        EXPECT_TRUE(c.valid()) << c.what;
        EXPECT_TRUE(c.stored()) << c.what;
    }
}

// The changes here go through without save and mostly without looking at the result, and then the
// getters are asked. The steps build on each other, down to the removal of what an earlier step
// has changed.
TEST_F(ConfigFacade, UnvalidatedSetters) {
    auto unmatched = std::make_shared<AVProfile>(*config().getAVProfilesCopy()[0]);
    // A new uid that no stored profile has. Updates match by uid, so the valid profile finds no
    // partner, and true does not mean that something was changed.
    unmatched->UID = UUID::generate();
    unmatched->Name = "Unmatched";
    EXPECT_TRUE(config().updateAVProfile(unmatched));  // valid, matches nothing: no change
    EXPECT_FALSE(config().findProfile("Unmatched"));
    auto renamed = std::make_shared<AVProfile>(*config().getAVProfilesCopy()[1]);
    // The uid stays, which is how the stored profile is found although its name differs.
    renamed->Name = "Whole Computer";
    config().renameAVProfile(renamed);
    EXPECT_TRUE(config().findProfile("Whole Computer"));
    config().removeAVProfile(renamed);
    EXPECT_EQ(config().getAVProfilesCopy().size(), 1u);

    auto edited = std::make_shared<AVSchedule>(*config().getAVSchedulesCopy()[0]);
    edited->Hour = 9;
    config().editAVSchedule(edited);
    EXPECT_EQ(config().findAVSchedule(kScheduleUid), edited);  // the caller's object is stored
    config().removeAVSchedule(edited);
    EXPECT_FALSE(config().findAVSchedule(kScheduleUid));

    // The uid may be given in braces; its text form comes back without them, as the next line
    // shows.
    config().addExclusionItem("/data", "/dev/sdb1", 0, "{0C0C8C02-43FA-424B-BA03-4CCA40510304}", "");
    EXPECT_EQ(config().getExclusionsCopy().back()->UID.toString(), "0C0C8C02-43FA-424B-BA03-4CCA40510304");
    // One empty entry and one switched off by the exclamation mark: both are stored, but neither
    // counts as active.
    config().setUpdatesHosts({"", "!off.example"});
    EXPECT_TRUE(config().getActiveUpdatesHosts().empty());
    config().setComputerID("host-1");
    config().setLastUpdate(5);
    config().setLastFullScan(6);
    config().setBaseVersion(7);
    config().setBaseUID(myComputerGUID);
    EXPECT_EQ(config().getComputerID(), "host-1");
    // 5 + 6 + 7 = 18.
    EXPECT_EQ(config().getLastUpdate() + config().getLastFullScan() + config().getBaseVersion(), 18u);
    EXPECT_EQ(config().getBaseUID(), myComputerGUID);
    StateData state;
    state.LastMessageID = "7";
    config().setStateData(state);
    EXPECT_EQ(config().getStateDataCopy().LastMessageID, "7");
    VEXDaemonSettings daemon;
    daemon.StartThreadNum = 2;
    config().setDaemonSettings(daemon);
    EXPECT_EQ(config().getDaemonSettingsCopy().StartThreadNum, 2u);
    ZkmSettings zkm;
    zkm.ZkmServerPort = 1;
    // The record is stored as a part of Options, so the change is visible there as well.
    config().setZkmSettings(zkm);
    EXPECT_EQ(config().getOptionsCopy().ZKM.ZkmServerPort, 1u);
}

// The cloud-service interfaces show stored values in other types and units. The getters convert;
// the interface setters only log.
TEST_F(ConfigFacade, CloudServiceInterfaces) {
    CRlkSettings rlk = config().getRlkSettingsCopy();
    rlk.TcpPort = 40000;
    ASSERT_TRUE(config().setRlkSettings(rlk, false));
    EXPECT_EQ(config().getRlkSettingsCopy().TcpPort, 40000u);
    // The interface has signed 16-bit ports. 40000 does not fit, and its bits read as 40000 -
    // 65536 = -25536. A port up to 32767, such as 53 below, stays as it is.
    EXPECT_EQ(config().rlkTcpPort(), -25536);
    EXPECT_EQ(config().rlkUdpPort(), 53);

    CBrontelSettings brontel = config().getBrontelSettingsCopy();
    brontel.UploadFileSizeLimit = 4096;
    ASSERT_TRUE(config().setBrontelSettings(brontel, false));
    // The stored limit counts megabytes and the interface counts bytes: 4096 * 1048576 =
    // 4294967296. That is 2 to the power of 32, one more than a 32-bit number can hold, so the
    // multiplication has to be done in a wider type.
    EXPECT_EQ(config().brontelUploadSizeLimit(), 4294967296ul);
    // The two enums must agree number by number from 0 to 3.
    for (unsigned int stored = 0; stored < 4; ++stored) {
        brontel.AnalysisType = static_cast<AV_BRONTEL_AN_TYPE>(stored);
        ASSERT_TRUE(config().setBrontelSettings(brontel, false));
        EXPECT_EQ(static_cast<unsigned int>(config().brontelAnalysisType()), stored);
    }

    LogCapture log;
    // Neither of the two address setters logs anything, so the expected list starts with the Tcp
    // port.
    config().setRlkHost("ignored");
    config().setBrontelCloudHostAddress("https://ignored");
    config().setRlkTcpPort(-25536);
    config().setRlkUdpPort(53);
    config().setBrontelApiKey(kApiKey);
    config().setBrontelEnabled(true);
    // In the message the type appears as the raw byte 2 and not as the digit, which is why the
    // expected text ends in an escape.
    config().setBrontelAnalysisType(cmn::brontel::AnalysisType::Type2);
    config().setBrontelUploadSizeLimit(4096);
    const std::vector<std::pair<int, std::string>> expected = {
        {logger::LEVEL_DEBUG, "[Config] New Rlk Tcp port received: -25536"},
        {logger::LEVEL_DEBUG, "[Config] New Rlk Udp port received: 53"},
        {logger::LEVEL_DEBUG, "[Config] New  BrontelApiKey received: "},
        {logger::LEVEL_DEBUG, "[Config] New  BrontelSubmitEnabled received: 1"},
        {logger::LEVEL_DEBUG, std::string("[Config] New  BrontelAnalysisType received: ") + '\x02'},
        {logger::LEVEL_DEBUG, "[Config] New  BrontelUploadSizeLimit received: 4096"},
    };
    // The comparison covers the order and the full text, and with it that the line for the key
    // ends after the colon.
    EXPECT_EQ(log.entries(), expected);
    EXPECT_EQ(config().rlkHost(), "rlk.cloud.tarvel.com");  // the interface setters store nothing
    EXPECT_EQ(config().brontelApiKey(), kApiKey);
}

TEST_F(ConfigFacade, PrototypeIsAnIndependentSnapshot) {
    ASSERT_TRUE(config().read());
    auto first = config().getXmlConfigPrototype();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->getNode("TARVEL\\Selvaris\\Configurations\\A1"));
    // Tears the first result apart. If both results shared one tree, or if it were the facade's
    // own, the second would lack Selvaris.
    first->getNode("TARVEL").remove_child("Selvaris");
    auto second = config().getXmlConfigPrototype();
    EXPECT_TRUE(second->getNode("TARVEL\\Selvaris\\Options\\Proxy"));
}

// The diagnostics program checks the file on disk: a document of its own, its lock and mutex,
// then Config::read on that document's node.
TEST_F(ConfigFacade, CheckOfTheFileOnDiskThroughADocumentOfItsOwn) {
    // The intact file is checked before the broken one, because the broken text stays on the disk
    // until the end of the test.
    for (const bool broken : {false, true}) {
        if (broken) {
            std::string text = cfgtest::goldenForThisBuild();
            removeElement(text, "ComputerID");
            writeFile(g_tarvelXmlPath, text);
        }
        VEXConfig::XmlDocument document(g_tarvelXmlPath);
        // Reloading is done under the write lock. It is then released and the check itself runs
        // under a read lock, which other readers can hold at the same time.
        document.XMLFileLock().LockWrite();
        ASSERT_TRUE(document.reload());
        document.XMLFileLock().Unlock();
        document.XMLFileLock().LockRead();
        bool result = false;
        {
            // The inner block ends the hold on the mutex before the file lock is released, so the
            // two are given up in the reverse order of taking them.
            std::lock_guard<std::mutex> access(document.accessMutex());
            // root() leads to the top of the document, where the path that starts with TARVEL can
            // be resolved.
            VEXConfig::DomNode node = document.getNode("").root();
            LogCapture log;
            result = config().read(node);
            EXPECT_EQ(log.contains(logger::LEVEL_ERROR, "Failed to read computer ID from config"), broken);
        }
        document.XMLFileLock().Unlock();
        EXPECT_EQ(result, !broken);
    }
    // After the broken file the Config holds a partial state that write() would refuse to save, so
    // a full read has to come before the write.
    ASSERT_TRUE(cfgtest::readIntoConfig(cfgtest::goldenForThisBuild()));
    ASSERT_TRUE(config().write());  // put the file back for the tests after this one
}

// In a process of its own: init() lasts for the process (the wrappers and the Config keep each
// other), and the other tests expect no wrappers.
TEST(ConfigFacadeFreshProcess, ObserversAfterInitAndNoSecretInTheLog) {
    cfgtest::runInFreshProcess("ConfigFacade.DISABLED_ObserversAfterInitAndNoSecretInTheLog");
}

// Covers both sides of init(): before it the setters store but have nobody to tell, after it they
// notify observers. Runs through the fresh-process test above.
TEST_F(ConfigFacade, DISABLED_ObserversAfterInitAndNoSecretInTheLog) {
    LogCapture log;
    config::CClientSettings client;
    client.BrontelApiKey = kApiKey;
    // Without wrappers the setters still succeed. The missing notification shows only as the
    // warnings checked below.
    EXPECT_TRUE(config().setClientSettings(client, false));
    EXPECT_TRUE(config().setRlkSettings(config().getRlkSettingsCopy(), false));
    EXPECT_TRUE(config().setBrontelSettings(config().getBrontelSettingsCopy(), false));
    EXPECT_TRUE(log.contains(logger::LEVEL_WARNING, "setClientSettings: m_brontelObservableSettings is nullptr"));
    EXPECT_TRUE(log.contains(logger::LEVEL_WARNING, "setRlkSettings: m_rlkObservableSettings is nullptr"));
    // The text in front of the colon differs from that of the other two warnings, so it cannot be
    // derived from the setter's name.
    EXPECT_TRUE(
        log.contains(logger::LEVEL_WARNING, "m_brontelObservableSettings: m_brontelObservableSettings is nullptr"));
    EXPECT_FALSE(config().getBrontelObservableSettings());

    // Creates the wrappers that observers register with. From here on the three setters report
    // changes through them.
    config().init();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(Config::Instance());  // the wrappers keep the Config alive on purpose
#endif
    auto self = config().getIRlkSettingsPtr();
    // The interface pointer leads to the Config itself and not to an adapter between the two.
    EXPECT_EQ(dynamic_cast<Config*>(self.get()), Config::Instance());
    EXPECT_GE(self.use_count(), 3);  // the singleton, the file-lookup wrapper and this pointer

    // A single object listens to both services and writes into one list, so the test sees the
    // order of calls across them and not only within each.
    struct Seen : cmn::rlk::IRlkSettingsObserver, cmn::brontel::IBrontelSettingsObserver {
        void onRlkHostChanged(const std::string&) override { lines.push_back("host"); }
        void onRlkTcpPortChanged(std::int16_t port) override { lines.push_back("tcp " + std::to_string(port)); }
        void onRlkUdpPortChanged(std::int16_t port) override { lines.push_back("udp " + std::to_string(port)); }
        void onBrontelApiKeyChanged(const std::string& key) override { lines.push_back("key " + key); }
        void onBrontelCloudHostAddressChanged(const std::string&) override { lines.push_back("address"); }
        void onBrontelEnabledChanged(bool on) override { lines.push_back(on ? "enabled" : "disabled"); }
        void onBrontelAnalysisTypeChanged(cmn::brontel::AnalysisType type) override {
            lines.push_back("type " + std::to_string(static_cast<int>(type)));
        }
        void onBrontelUploadSizeLimitChanged(unsigned long limit) override {
            lines.push_back("limit " + std::to_string(limit));
        }
        std::vector<std::string> lines;
    } seen;
    config().getRlkObservableSettings()->addObserver(seen);
    config().getBrontelObservableSettings()->addObserver(seen);

    // Removes the warnings from before init(), so the checks at the end look at the notifications
    // alone.
    log.clear();
    ASSERT_TRUE(config().setClientSettings(client, true));
    CRlkSettings rlk = config().getRlkSettingsCopy();
    rlk.TcpPort = 40000;
    ASSERT_TRUE(config().setRlkSettings(rlk, false));
    CBrontelSettings brontel = config().getBrontelSettingsCopy();
    brontel.UploadFileSizeLimit = 4096;
    ASSERT_TRUE(config().setBrontelSettings(brontel, false));
    // The client settings give the key; the lookup settings give both ports, though only the Tcp
    // port was changed; the analysis settings give the flag, the type and the limit. No host or
    // address is announced. The limit arrives as the stored 4096, not as the bytes that
    // brontelUploadSizeLimit() returns.
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"key " + std::string(kApiKey), "tcp -25536", "udp 53", "enabled",
                                                    "type 2", "limit 4096"}));
    // The observer received the full key, while the message for the same change ends after the
    // colon.
    EXPECT_TRUE(log.contains(logger::LEVEL_DEBUG, "[Config] New  BrontelApiKey received: "));
    EXPECT_FALSE(log.mentions(kApiKey));
    // The observer is a local object and the Config outlives this test, so it has to be taken out
    // before it is destroyed.
    config().getRlkObservableSettings()->removeObserver(seen);
    config().getBrontelObservableSettings()->removeObserver(seen);
}

}  // namespace
