// The configuration tree: the list of named configurations and its failures, copy semantics,
// and the golden settings file read into the records and written back unchanged.
#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "config/client_settings.h"
#include "config/ksv_configurations.h"
#include "config/options.h"
#include "config_test_support.h"
#include "support/log_capture.h"

namespace {

using VEXConfig::DomDocument;
using VEXConfig::DomNode;

// Name, ProductVersion and a canonical UID are filled because the list's read refuses a
// configuration where one of them is blank or malformed. Tests that need a failure start from this
// complete record and spoil one value.
std::shared_ptr<KSVConfiguration> namedConfiguration(const std::string& name) {
    auto configuration = std::make_shared<KSVConfiguration>();
    configuration->Name = name;
    configuration->ProductVersion = "11.2.0.1587";
    configuration->UID = UUID::generate();
    configuration->Version = 3;
    return configuration;
}

KSVConfigurations listOf(std::initializer_list<const char*> names) {
    KSVConfigurations list;
    list.InstallPath = "/opt/TARVEL/QVS";
    for (const char* name : names) {
        list.configurations.push_back(namedConfiguration(name));
    }
    // Num is a field of its own that push_back does not update, so it is set from the final size.
    // For three names it becomes 3.
    list.Num = static_cast<std::uint32_t>(list.configurations.size());
    return list;
}

// The list written into a fresh "Configurations" element and printed, as a save would store it.
std::string saved(const KSVConfigurations& list) {
    // The node is a handle into doc and is dead once doc is destroyed, so the function returns
    // printed text and callers parse it again.
    DomDocument doc;
    DomNode node = doc.append_child("Configurations");
    list.write(node);
    return cfgtest::printNode(node);
}

TEST(ConfigTree, ListOfThreeRoundTrips) {
    const std::string xml = saved(listOf({"first", "second", "third"}));
    // The count is stored as 0x and sixteen hex digits, unlike the plain decimal of 32-bit values,
    // so a text search for it must use this form.
    EXPECT_NE(xml.find("<Num>0x0000000000000003</Num>"), std::string::npos);
    cfgtest::ParsedElement parsed(xml);
    // Pins the order of the children as well as their names: the list's own values, then Num, then
    // the configurations numbered from zero, so three of them end at A2.
    EXPECT_EQ(cfgtest::childNames(parsed.node()),
              (std::vector<std::string>{"Active", "BaseVer", "InstallPath", "LastFullScan", "LastUpdate",
                                        "OnAccessDrvType", "BaseUUID", "Num", "A0", "A1", "A2"}));
    KSVConfigurations list;
    ASSERT_TRUE(list.read(parsed.node()));
    ASSERT_EQ(list.configurations.size(), 3u);
    EXPECT_EQ(list.Num, 3u);
    EXPECT_EQ(list.configurations[0]->Name, "first");
    EXPECT_EQ(list.configurations[2]->Name, "third");

    // The same list still holds three configurations here. Reading a stored list with a count of
    // zero has to succeed and clear them, which shows that read replaces the contents and does not
    // append.
    KSVConfigurations empty = listOf({});
    cfgtest::ParsedElement none(saved(empty));
    EXPECT_TRUE(list.read(none.node()));
    EXPECT_TRUE(list.configurations.empty());
    EXPECT_EQ(list.Num, 0u);
}

TEST(ConfigTree, ListReadFailures) {
    // Two configurations are used so that a failure can hit the second one. With the Name of A1
    // blanked, A0 has already been readable, yet the list must end empty and not half filled.
    const std::string good = saved(listOf({"first", "second"}));
    struct Case {
        const char* what;
        std::string from;
        std::string to;
        bool listEmptied;  // false: the failure comes before the list is touched
    };
    const Case cases[] = {
        {"empty Name", "<Name>second</Name>", "<Name></Name>", true},
        {"empty ProductVersion", "<ProductVersion>11.2.0.1587</ProductVersion>", "<ProductVersion />", true},
        {"empty InstallPath", "<InstallPath>/opt/TARVEL/QVS</InstallPath>", "<InstallPath></InstallPath>", false},
        {"UID not canonical", "<Version>3</Version>", "<Version>3</Version>", true},  // see below
        {"Num beyond the elements", "<Num>0x0000000000000002</Num>", "<Num>0x0000000000000003</Num>", true},
        {"Num missing", "<Num>0x0000000000000002</Num>", "", false},
    };
    for (const auto& c : cases) {
        std::string xml = good;
        // The UID row has the same text on both sides, so this step changes nothing for it. UIDs
        // are generated on each run and cannot be written into the table.
        cfgtest::replaceText(xml, c.from, c.to);
        if (std::string(c.what) == "UID not canonical") {
            // The 5 skips the tag <UID> itself, and 36 is the length of a canonical UUID: 32 hex
            // digits and 4 hyphens. The first UID in the text is the one replaced.
            const std::size_t uid = xml.find("<UID>") + 5;
            xml.replace(uid, 36, "not-a-uuid");
        }
        cfgtest::ParsedElement parsed(xml);
        KSVConfigurations list = listOf({"old"});
        list.Num = 1;
        // Keeping the pointer lets the check below compare identity: an untouched list must hold
        // this very object, not an equal one built again.
        const auto old = list.configurations[0];
        LogCapture log;
        EXPECT_FALSE(list.read(parsed.node())) << c.what;
        if (c.listEmptied) {
            EXPECT_TRUE(list.configurations.empty()) << c.what;
            EXPECT_EQ(list.Num, 0u) << c.what;
        } else {
            ASSERT_EQ(list.configurations.size(), 1u) << c.what;
            EXPECT_EQ(list.configurations[0], old) << c.what;
        }
        // These failures are reported through the return value alone. Failures inside certain
        // sections do log, as SectionFailuresAreLogged shows.
        EXPECT_EQ(log.errors(), std::vector<std::string>{}) << c.what;
    }

    // Cuts out the whole A1 element while Num still says 2. The 6 covers the five characters of
    // </A1> and the line break after it, so no blank line stays behind.
    std::string short2 = good;
    const std::size_t a1 = short2.find("\t<A1>");
    short2.erase(a1, short2.find("</A1>") + 6 - a1);
    cfgtest::ParsedElement parsed(short2);
    KSVConfigurations list;
    // The read follows the count, not the elements present, so it goes on to A1 and fails there.
    // Even a failed read can therefore change the document it was given.
    EXPECT_FALSE(list.read(parsed.node()));
    EXPECT_TRUE(parsed.node().isSubNodeExist("A1"));  // created empty by the read
    EXPECT_EQ(list.Num, 0u);
}

TEST(ConfigTree, BaseUuidIsOptional) {
    const std::string good = saved(listOf({"only"}));
    const std::string zero = "00000000-0000-0000-0000-000000000000";
    // The three replacements stand for an absent element, an element without text and text that is
    // not a UUID. None of them may fail the read.
    for (const std::string& base :
         {std::string(""), std::string("<BaseUUID />"), std::string("<BaseUUID>junk</BaseUUID>")}) {
        std::string xml = good;
        cfgtest::replaceText(xml, "<BaseUUID>" + zero + "</BaseUUID>", base);
        cfgtest::ParsedElement parsed(xml);
        KSVConfigurations list;
        // Starting from a random UUID proves that the read resets the field. With an empty start,
        // a read that skipped the field would pass too.
        list.BaseUUID = UUID::generate();
        EXPECT_TRUE(list.read(parsed.node())) << base;
        EXPECT_TRUE(list.BaseUUID.isEmpty()) << base;
        // An empty UUID is written as zeros, so after one load and save the three odd forms all
        // become the normal stored form.
        EXPECT_NE(saved(list).find("<BaseUUID>" + zero + "</BaseUUID>"), std::string::npos);
    }
}

TEST(ConfigTree, SectionFailuresAreLogged) {
    const std::string good = saved(listOf({"only"}));
    struct Case {
        std::string from;
        std::string to;
        const char* error;  // null: a failure without a line of its own
    };
    const Case cases[] = {
        {"<Flags>480</Flags>", "<Flags>x</Flags>", "Failed to read AV configuration"},
        {"<MaxLogSize>20</MaxLogSize>", "", "Failed to read settings from configuration"},
        {"<UpdateTimeout>0</UpdateTimeout>", "", "Failed to read daemon scanner settings configuration"},
        {"<Version>3</Version>", "", nullptr},
    };
    for (const auto& c : cases) {
        std::string xml = good;
        cfgtest::replaceText(xml, c.from, c.to);
        cfgtest::ParsedElement parsed(xml);
        KSVConfigurations list;
        LogCapture log;
        EXPECT_FALSE(list.read(parsed.node())) << c.from;
        // The whole list of errors is compared, so a caller further out that logged the same
        // failure a second time would break this test.
        EXPECT_EQ(log.errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.from;
    }
}

TEST(ConfigTree, WriteRebuildsConfigurationsOnly) {
    cfgtest::ParsedElement parsed(
        "<TARVEL><Selvaris><Custom>1</Custom><Configurations><Stray /><A5><Name>gone</Name></A5></Configurations>"
        "<Options><Vendor>x</Vendor></Options></Selvaris></TARVEL>");
    DomNode configurations = parsed.node().getNode("Selvaris\\Configurations");
    // Writing the list clears the element first. Without that, A5 would survive next to the new A0
    // as a leftover from a longer list.
    listOf({"only"}).write(configurations);
    DomNode options = parsed.node().getNode("Selvaris\\Options");
    // Options are written in place: values are set one by one and unknown children stay. Vendor
    // was there before the write, so it remains first and new elements follow it.
    Options().write(options);
    EXPECT_FALSE(configurations.isSubNodeExist("Stray"));
    EXPECT_FALSE(configurations.isSubNodeExist("A5"));
    EXPECT_TRUE(configurations.isSubNodeExist("A0"));
    EXPECT_TRUE(options.isSubNodeExist("Vendor"));
    EXPECT_EQ(cfgtest::childNames(options).front(), "Vendor");
    EXPECT_TRUE(parsed.node().getNode("Selvaris").isSubNodeExist("Custom"));
}

TEST(ConfigTree, CopiesShareConfigurationsButNotSections) {
    KSVConfigurations list = listOf({"a"});
    list.OnAccessDrvType = 2;
    KSVConfigurations copy(list);
    // Copying the list copies its vector of shared pointers. The rename goes through a shared
    // object and shows in both lists, while the push_back below grows the copy's vector alone.
    copy.configurations[0]->Name = "renamed";
    copy.configurations.push_back(namedConfiguration("b"));
    EXPECT_EQ(list.configurations[0]->Name, "renamed");
    EXPECT_EQ(list.configurations.size(), 1u);

    KSVConfigurations assigned;
    assigned = copy;
    // The values travel through assignment, move construction and swap in turn, so a field
    // forgotten in one of them would be lost by the time swapped is checked.
    KSVConfigurations moved(std::move(assigned));
    KSVConfigurations swapped;
    swapped.swap(moved);
    EXPECT_EQ(swapped.OnAccessDrvType, 2u);
    EXPECT_EQ(swapped.configurations.size(), 2u);

    KSVConfiguration original = *namedConfiguration("c");
    original.Rlk.Host = "lookup.example";
    original.Brontel.UploadFileSizeLimit = 99;
    original.FileRating.ShowCloudAlert = true;
    original.VEXDaemon.LocalSocket = "/run/d.sock";
    original.AV.Profiles.push_back(std::make_shared<AVProfile>());
    KSVConfiguration duplicate(original);
    EXPECT_EQ(duplicate.Rlk, original.Rlk);
    EXPECT_EQ(duplicate.Brontel.UploadFileSizeLimit, 99u);
    EXPECT_TRUE(duplicate.FileRating.ShowCloudAlert);
    EXPECT_EQ(duplicate.VEXDaemon.LocalSocket, "/run/d.sock");
    // Copying a single configuration, unlike copying the list, clones its profiles. Different
    // pointers mean that editing a profile of the duplicate leaves the original as it was.
    EXPECT_NE(duplicate.AV.Profiles[0], original.AV.Profiles[0]);

    // The configuration's own read leaves the cloud sections to the section versions.
    cfgtest::ParsedElement parsed(saved(listOf({"d"})));
    DomNode a0 = parsed.node().getNode("A0");
    // The host is changed in the document so that it differs from the default. If the
    // configuration's read did pick up this section, the check below would see the stored name.
    a0.getNode("Rlk").setAttribute("Host", std::string("stored.example"));
    KSVConfiguration reread;
    ASSERT_TRUE(reread.read(a0));
    EXPECT_EQ(reread.Rlk.Host, TVL_RLK_DEFAULT_HOST);
    EXPECT_EQ(reread.Rlk.TcpPort, 80u);
    EXPECT_EQ(reread.Brontel.AnalysisType, 1);
}

TEST(ConfigTree, PredefinedProfileIdentifiers) {
    EXPECT_EQ(criticalAreasGUID.toString(), "577E17D7-87B0-4299-95DE-C957CF7AE18E");
    EXPECT_EQ(myComputerGUID.toString(), "F140D794-60B6-4F00-9235-D6457AA25B22");
}

// The golden file read into the records and written back: nothing changes. The section
// versions are stamped here the way the configuration facade stamps them.
TEST(ConfigTree, GoldenFileRoundTrip) {
    std::string golden = cfgtest::goldenText();
    // The expected text itself is altered before parsing, so the comparison at the end of the test
    // uses the adjusted folder on both sides.
    cfgtest::replaceText(golden, "/opt/TARVEL/QVS/Quarantine", AVSettings::s_QuarantineFolder);
    DomDocument doc;
    cfgtest::parseInto(doc, golden);
    DomNode selvaris = doc.getNode("TARVEL\\Selvaris");
    DomNode configurationsNode = selvaris.getNode("Configurations");
    DomNode optionsNode = selvaris.getNode("Options");
    DomNode clientNode = selvaris.getNode("ClientSettings");
    DomNode deviceNode = optionsNode.getNode("ExternDevice");

    LogCapture log;
    KSVConfigurations list;
    Options options;
    config::CClientSettings client;
    ASSERT_TRUE(list.read(configurationsNode));
    ASSERT_TRUE(options.read(optionsNode));
    ASSERT_TRUE(client.read(clientNode));
    ASSERT_TRUE(options.ExternDevice.read(deviceNode));
    // The list's read has left these three sections at their defaults, so they are read separately
    // for each configuration. Index 0 maps to A0, index 1 to A1.
    for (std::size_t i = 0; i < list.configurations.size(); ++i) {
        DomNode an = configurationsNode.getNode(string_format("A%d", static_cast<int>(i)));
        DomNode fileRating = an.getNode("FileRating");
        DomNode rlk = an.getNode("Rlk");
        DomNode brontel = an.getNode("Brontel");
        ASSERT_TRUE(list.configurations[i]->FileRating.read(fileRating));
        ASSERT_TRUE(list.configurations[i]->Rlk.read(rlk));
        ASSERT_TRUE(list.configurations[i]->Brontel.read(brontel));
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list of entries.
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().second;  // a complete file: no defaults used

    ASSERT_EQ(list.configurations.size(), 2u);
    const KSVConfiguration& active = *list.configurations[0];
    EXPECT_EQ(active.Name, "Default");
    EXPECT_EQ(active.AV.Profiles.size(), 2u);
    EXPECT_EQ(active.AV.Profiles[1]->UID, myComputerGUID);
    EXPECT_EQ(active.AV.Schedules[0]->ProfileName, "My Computer");
    EXPECT_EQ(active.AV.Settings.Exclusions.size(), 2u);
    EXPECT_EQ(active.VEXDaemon.ScannerSettings.DaemonFlags, 416u);
    EXPECT_EQ(active.Brontel.AnalysisType, 2);
    EXPECT_EQ(list.LastFullScan, 1716170400u);
    EXPECT_EQ(options.LanguageName, "English(United States) - Default");
    EXPECT_EQ(options.UpdatesHosts.size(), 3u);
    EXPECT_EQ(options.Proxy.proxy.port, 3128);
    EXPECT_TRUE(options.ExternDevice.Enable);
    EXPECT_EQ(options.ZKM.ZkmServerPort, 8443u);
    EXPECT_EQ(client.BrontelApiKey, "64DE1C35-C603-4DDA-A179-2C367D30FDCC");
    if (std::string(gProxyAuthPasswordEntropy) == TVL_PROXY_PASSWORD_KEY_DEFAULT) {
        EXPECT_EQ(options.Proxy.identity.password, "Corp-Proxy#2024");
    }

    // The list goes first because its write rebuilds Configurations. The A0 and A1 nodes used for
    // reading are gone after it, which is why the loop below looks them up again and stamps the
    // versions last.
    list.write(configurationsNode);
    options.write(optionsNode);
    client.write(clientNode);
    for (std::size_t i = 0; i < list.configurations.size(); ++i) {
        DomNode an = configurationsNode.getNode(string_format("A%d", static_cast<int>(i)));
        for (const char* section : {"FileRating", "Rlk", "Brontel"}) {
            an.getSubNode(section).setVersion(2);
        }
    }
    // The byte comparison depends on the key used for the proxy password, so it is made only when
    // the build uses the default one. With another key the reads and the writes still run.
    if (std::string(gProxyAuthPasswordEntropy) == TVL_PROXY_PASSWORD_KEY_DEFAULT) {
        EXPECT_EQ(cfgtest::printDocument(doc), golden);
    }
}

}  // namespace
