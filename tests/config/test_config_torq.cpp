// The remote-management exchange document: the exported layout, an export-import round trip,
// the import's failure order and its attribute rules.
#include <gtest/gtest.h>

#include "config/ksv_configurations.h"
#include "config_test_support.h"

namespace {

using VEXConfig::DomDocument;
using VEXConfig::DomNode;

// Builds a fresh configuration on each call, so tests never share the exclusion, profile or
// schedule objects behind its shared pointers. Fields it leaves alone keep their defaults, and
// some of those show up in the text that ExportedLayout expects.
KSVConfiguration sample() {
    KSVConfiguration c;
    c.Name = "Default";
    c.ProductVersion = "11.2";
    // This flag lives in the top-level settings, yet the export writes it as an attribute of the
    // Settings element inside AV.
    c.Settings.AVLoging = false;
    // The three scan records get different Flags (481, 865, 1761) and different HeurLevel values,
    // so a value exported from or imported into the wrong record makes a comparison fail.
    c.AV.Settings.Manual.Flags = 481;
    c.AV.Settings.Manual.MaxScanFileSize = 50;
    c.AV.Settings.Manual.HeurLevel = 2;
    c.AV.Settings.RealTime.Flags = 865;
    c.AV.Settings.RealTime.HeurLevel = 1;
    c.AV.Settings.RealTime.ScanningMode = 0;
    c.AV.Settings.RealTime.MaxAlertDuration = 121;
    c.AV.Settings.RealTime.MaxFileScanTime = 61;
    c.AV.Settings.ScheduledScan.Flags = 1761;
    c.AV.Settings.ScheduledScan.MaxScanFileSize = 70;
    // The second argument ends up as Flags: 0 marks a path and 1 a group. A path is exported in
    // both Filename and DeviceName, while a group leaves Filename empty and puts its name in
    // DeviceName. The group gets no UID here and is exported with the all-zero one.
    auto exclusion = std::make_shared<CfgTarget>("/srv", 0);
    exclusion->UID = UUID("9959CBA4-85F1-4B37-8F2B-91B131C3FBA0");
    c.AV.Settings.Exclusions = {exclusion, std::make_shared<CfgTarget>("builders", 1)};
    auto profile = std::make_shared<AVProfile>();
    profile->Name = "My Computer";
    profile->UID = myComputerGUID;
    profile->Flags = 2;
    auto target = std::make_shared<CfgFileName>();
    target->DeviceName = "/dev/sda1";
    target->FileName = "/";
    profile->Targets = {target};
    c.AV.Profiles = {profile};
    auto schedule = std::make_shared<AVSchedule>();
    schedule->Name = "Weekly";
    schedule->ProfileName = "My Computer";
    schedule->DaysMask = 64;
    // Hour, Minute and IsPM travel as separate values: half past two in the afternoon is exported
    // as Hour 2, Minute 30, IsPM true, not as hour 14.
    schedule->Hour = 2;
    schedule->Minute = 30;
    schedule->IsPM = true;
    schedule->UID = UUID("9C444EC2-DA43-4817-94D9-494A9A26BA80");
    c.AV.Schedules = {schedule};
    return c;
}

// Compares the whole printed document, so element order, attribute order, indentation and the
// declaration are all fixed by this test. Several expected values have no matching line in
// sample(), such as MaxScanFileSize 20 on RealTime, HeurLevel 0 on ScheduledScan and the Region
// and ScanSettings elements; changing what the export writes for unset fields fails here too.
TEST(ConfigTorq, ExportedLayout) {
    DomDocument doc;
    sample().getConfigForTORQ(doc);
    EXPECT_EQ(
        cfgtest::printDocument(doc),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Configurations Name=\"Default\" ProductVersion=\"11.2\">\n"
        "\t<AV>\n"
        "\t\t<Settings AVLoging=\"false\">\n"
        "\t\t\t<Manual Flags=\"481\" MaxScanFileSize=\"50\" HeurLevel=\"2\" />\n"
        "\t\t\t<RealTime Flags=\"865\" MaxScanFileSize=\"20\" HeurLevel=\"1\" MaxAlertDuration=\"121\" "
        "MaxFileScanTime=\"61\" ScanningMode=\"0\" />\n"
        "\t\t\t<ScheduledScan Flags=\"1761\" MaxScanFileSize=\"70\" HeurLevel=\"0\" />\n"
        "\t\t\t<Exclusions>\n"
        "\t\t\t\t<File Flags=\"0\" Filename=\"/srv\" DeviceName=\"/srv\" "
        "UID=\"9959CBA4-85F1-4B37-8F2B-91B131C3FBA0\" />\n"
        "\t\t\t\t<File Flags=\"1\" Filename=\"\" DeviceName=\"builders\" "
        "UID=\"00000000-0000-0000-0000-000000000000\" />\n"
        "\t\t\t</Exclusions>\n"
        "\t\t</Settings>\n"
        "\t\t<Profiles>\n"
        "\t\t\t<Profile Name=\"My Computer\" UID=\"F140D794-60B6-4F00-9235-D6457AA25B22\" Flags=\"2\" "
        "ScheduleType=\"1\" ScheduleDoW=\"64\" ScheduleDoM=\"0\" ScheduleFlags=\"3\" ScheduleTime=\"946756800\">\n"
        "\t\t\t\t<Region UID=\"{25525D1C-8A63-4E70-8141-A48D3A9278B5}\" />\n"
        "\t\t\t\t<ScanSettings Flags=\"928\" MaxScanFileSize=\"40\" HeurLevel=\"65536\" ScanPriority=\"0\" "
        "DefaultAction=\"65537\" EnableBoost=\"true\" AVProfileDetectUnwantApp=\"true\" />\n"
        "\t\t\t\t<Targets>\n"
        "\t\t\t\t\t<Target FileName=\"/\" DeviceName=\"/dev/sda1\" />\n"
        "\t\t\t\t</Targets>\n"
        "\t\t\t</Profile>\n"
        "\t\t</Profiles>\n"
        "\t\t<Schedules>\n"
        "\t\t\t<Schedule Name=\"Weekly\" ProfileName=\"My Computer\" DaysMask=\"64\" Hour=\"2\" Minute=\"30\" "
        "IsPM=\"true\" UID=\"9C444EC2-DA43-4817-94D9-494A9A26BA80\" />\n"
        "\t\t</Schedules>\n"
        "\t</AV>\n"
        "</Configurations>\n");
}

TEST(ConfigTorq, ExportThenImportRoundTrips) {
    const KSVConfiguration source = sample();
    DomDocument doc;
    source.getConfigForTORQ(doc);
    KSVConfiguration target;
    // Starts as the opposite of the exported false, so the check below passes only if the import
    // really writes the flag.
    target.Settings.AVLoging = true;
    // The exported document has no element for this host, so the import must leave it as it was.
    target.Rlk.Host = "untouched.example";
    ASSERT_TRUE(target.setConfigFromTORQ(doc.document_element()));

    EXPECT_EQ(target.Name, "Default");
    EXPECT_EQ(target.ProductVersion, "11.2");
    EXPECT_FALSE(target.Settings.AVLoging);
    EXPECT_EQ(target.Rlk.Host, "untouched.example");
    // Each scan element fills its own record.
    const AVSettings& got = target.AV.Settings;
    const AVSettings& want = source.AV.Settings;
    // Viewing each record through an AVScanSettings pointer lets one loop check the shared fields.
    // The three values exported for RealTime alone are checked after it.
    for (const auto& [name, a, b] :
         {std::tuple<const char*, const AVScanSettings*, const AVScanSettings*>{"Manual", &got.Manual, &want.Manual},
          {"RealTime", &got.RealTime, &want.RealTime},
          {"ScheduledScan", &got.ScheduledScan, &want.ScheduledScan}}) {
        EXPECT_EQ(a->Flags, b->Flags) << name;
        EXPECT_EQ(a->MaxScanFileSize, b->MaxScanFileSize) << name;
        EXPECT_EQ(a->HeurLevel, b->HeurLevel) << name;
    }
    EXPECT_EQ(got.RealTime.ScanningMode, 0u);
    EXPECT_EQ(got.RealTime.MaxAlertDuration, 121u);
    EXPECT_EQ(got.RealTime.MaxFileScanTime, 61u);

    // The size checks are fatal because the lines after them index into the vectors.
    ASSERT_EQ(got.Exclusions.size(), 2u);
    EXPECT_EQ(got.Exclusions[0]->FileName, "/srv");
    EXPECT_EQ(got.Exclusions[0]->UID, want.Exclusions[0]->UID);
    EXPECT_TRUE(got.Exclusions[1]->IsGroup());
    EXPECT_EQ(got.Exclusions[1]->GroupName, "builders");

    ASSERT_EQ(target.AV.Profiles.size(), 1u);
    const AVProfile& profile = *target.AV.Profiles[0];
    EXPECT_EQ(profile.Name, "My Computer");
    EXPECT_EQ(profile.UID, myComputerGUID);
    EXPECT_EQ(profile.Flags, 2u);
    ASSERT_EQ(profile.Targets.size(), 1u);
    EXPECT_EQ(profile.Targets[0]->DeviceName, "/dev/sda1");
    EXPECT_EQ(profile.Targets[0]->FileName, "/");

    ASSERT_EQ(target.AV.Schedules.size(), 1u);
    const AVSchedule& schedule = *target.AV.Schedules[0];
    // Comparing the text forms covers whichever fields toString() prints, without listing them
    // here.
    EXPECT_EQ(schedule.toString(), source.AV.Schedules[0]->toString());
}

TEST(ConfigTorq, ImportStopsAtTheFirstMissingElementAndKeepsWhatItChanged) {
    DomDocument exported;
    sample().getConfigForTORQ(exported);
    const std::string text = cfgtest::printDocument(exported);
    // In import order; each removal fails the import after the steps before it were applied.
    const char* const required[] = {"AV",         "Settings", "Manual",   "RealTime", "ScheduledScan",
                                    "Exclusions", "Profiles", "Schedules"};
    for (std::size_t i = 0; i < std::size(required); ++i) {
        DomDocument doc;
        cfgtest::parseInto(doc, text);
        // find_node searches depth first and returns the first element with that name. Removing it
        // takes its subtree along, so the "AV" case leaves an empty root, while the "Settings"
        // case still has Profiles and Schedules in the document.
        pugi::xml_node victim = doc.find_node([&](pugi::xml_node n) { return std::string(n.name()) == required[i]; });
        ASSERT_TRUE(victim) << required[i];
        victim.parent().remove_child(victim);
        KSVConfiguration target;
        // Old entries act as markers: a failed import must leave a list it has not reached filled
        // with its former content, not cleared. They also make index 0 valid in the checks below.
        target.AV.Settings.Exclusions = {std::make_shared<CfgTarget>("/old", 0)};
        target.AV.Profiles = {std::make_shared<AVProfile>()};
        EXPECT_FALSE(target.setConfigFromTORQ(doc.document_element())) << required[i];
        // The root's attributes are applied before AV is looked up, so the name changes in every
        // case.
        EXPECT_EQ(target.Name, "Default") << required[i];
        // Exclusions has index 5 and Profiles index 6. With Profiles removed (i = 6) the
        // exclusions are already "/srv" but the old unnamed profile remains; with Schedules
        // removed (i = 7) both lists are new.
        const bool exclusionsApplied = i > 5;
        EXPECT_EQ(target.AV.Settings.Exclusions[0]->FileName, exclusionsApplied ? "/srv" : "/old") << required[i];
        EXPECT_EQ(target.AV.Profiles[0]->Name, i > 6 ? "My Computer" : "") << required[i];
    }
    // A null node makes the import fail as well.
    KSVConfiguration untouched;
    EXPECT_FALSE(untouched.setConfigFromTORQ(DomNode()));
}

// Feeds sparse and odd values through one import that must still succeed: required elements may be
// empty, and unreadable attribute values do not fail it.
TEST(ConfigTorq, ImportAttributeRules) {
    DomDocument doc;
    cfgtest::parseInto(doc,
                       "<Configurations><AV><Settings AVLoging=\"True\"><Manual /><RealTime ScanningMode=\"5\" />"
                       "<ScheduledScan /><Exclusions><File Flags=\"0x10\" /><Other /></Exclusions></Settings>"
                       "<Profiles><Profile Name=\"P\" UID=\"not-a-uid\" Flags=\"-1\"><Targets><Target />"
                       "<Target FileName=\"/x\" /></Targets></Profile><Profile Flags=\"1\" /></Profiles>"
                       "<Schedules><Schedule IsPM=\"yes\" Hour=\"abc\" /><Schedule IsPM=\"no\" /></Schedules>"
                       "</AV></Configurations>");
    KSVConfiguration c;
    c.Name = "kept";
    c.AV.Settings.Manual.Flags = 480;
    ASSERT_TRUE(c.setConfigFromTORQ(doc.document_element()));
    EXPECT_EQ(c.Name, "kept");
    EXPECT_FALSE(c.Settings.AVLoging);            // only the exact text "true"
    EXPECT_EQ(c.AV.Settings.Manual.Flags, 480u);  // missing attributes keep the value
    // The 5 in the document is not stored as it stands; the result is 1.
    EXPECT_EQ(c.AV.Settings.RealTime.ScanningMode, 1u);
    // The Other element is skipped, since only File elements become exclusions.
    ASSERT_EQ(c.AV.Settings.Exclusions.size(), 1u);
    // Hexadecimal text is accepted, so "0x10" gives 16.
    EXPECT_EQ(c.AV.Settings.Exclusions[0]->Flags, 16u);
    ASSERT_EQ(c.AV.Profiles.size(), 2u);
    // Text that is not a UID gives an empty one, and the profile is still kept.
    EXPECT_TRUE(c.AV.Profiles[0]->UID.isEmpty());
    EXPECT_EQ(c.AV.Profiles[0]->Flags, 0u);           // a negative type reads as 0
    ASSERT_EQ(c.AV.Profiles[0]->Targets.size(), 1u);  // a Target without attributes is skipped
    EXPECT_EQ(c.AV.Profiles[0]->Targets[0]->FileName, "/x");
    // This profile has no Targets element, which is allowed, unlike the missing sections in the
    // test above.
    EXPECT_EQ(c.AV.Profiles[1]->Flags, 1u);
    ASSERT_EQ(c.AV.Schedules.size(), 2u);
    // IsPM is read more loosely than AVLoging: "yes" counts as true here, whereas "True" did not
    // there.
    EXPECT_TRUE(c.AV.Schedules[0]->IsPM);
    // Text without a number reads as 0.
    EXPECT_EQ(c.AV.Schedules[0]->Hour, 0u);
    EXPECT_FALSE(c.AV.Schedules[1]->IsPM);

    // Here c still holds the two profiles imported above, so an empty list afterwards shows that
    // an import replaces the list instead of adding to it.
    KSVConfiguration empty;
    DomDocument none;
    empty.getConfigForTORQ(none);
    c.setConfigFromTORQ(none.document_element());
    EXPECT_TRUE(c.AV.Profiles.empty());  // an export without profiles empties the list
}

}  // namespace
