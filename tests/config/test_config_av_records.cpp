// The AV and scanner daemon records: default sections as written, read quirks, group
// exclusions, copy semantics and text forms.
#include <gtest/gtest.h>

#include "config/av_settings.h"
#include "config/daemon_settings.h"
#include "config_test_support.h"

namespace {

using VEXConfig::DomDocument;
using VEXConfig::DomNode;

using cfgtest::written;

// Reads `record` from XML text; the document lives as long as the result is looked at.
template <typename Record>
bool readFrom(Record& record, const std::string& xml) {
    DomDocument doc;
    // A fatal failure inside parseInto returns only from parseInto, so text that is not XML marks
    // the test as failed but read is still called.
    cfgtest::parseInto(doc, xml);
    // read takes the node as an lvalue, so the root element needs a named variable.
    DomNode node = doc.document_element();
    return record.read(node);
}

// Fixes the element order, the indents and the default values of a new AVConfiguration, so a
// changed default or a moved element fails here. Empty lists are still written, as a Num of zero
// with sixteen hex digits, while the flags are decimal.
TEST(ConfigAvRecords, DefaultSectionWritten) {
    const std::string quarantine = AVSettings::s_QuarantineFolder;
    // The folder follows the install root of the build, so the expected text below is put together
    // with it instead of spelling out a path.
    EXPECT_EQ(quarantine, std::string(TARVEL_INSTALL_ROOT) + "/Quarantine");
    EXPECT_EQ(written(AVConfiguration(), "AV"),
              "<AV>\n"
              "\t<Profiles>\n\t\t<Num>0x0000000000000000</Num>\n\t</Profiles>\n"
              "\t<Schedules>\n\t\t<Num>0x0000000000000000</Num>\n\t</Schedules>\n"
              "\t<Settings>\n"
              "\t\t<QuarantinedPath>" +
                  quarantine +
                  "</QuarantinedPath>\n"
                  "\t\t<Exclusions>\n\t\t\t<Num>0x0000000000000000</Num>\n\t\t</Exclusions>\n"
                  "\t\t<Manual>\n\t\t\t<Flags>480</Flags>\n\t\t\t<HeurLevel>0</HeurLevel>\n"
                  "\t\t\t<MaxScanFileSize>20</MaxScanFileSize>\n\t\t</Manual>\n"
                  "\t\t<RealTime>\n\t\t\t<Flags>864</Flags>\n\t\t\t<HeurLevel>0</HeurLevel>\n"
                  "\t\t\t<MaxScanFileSize>20</MaxScanFileSize>\n\t\t\t<ScanningMode>1</ScanningMode>\n"
                  "\t\t\t<MaxFileScanTime>60</MaxFileScanTime>\n\t\t\t<MaxAlertDuration>120</MaxAlertDuration>\n"
                  "\t\t</RealTime>\n"
                  "\t\t<ScheduledScan>\n\t\t\t<Flags>1760</Flags>\n\t\t\t<HeurLevel>0</HeurLevel>\n"
                  "\t\t\t<MaxScanFileSize>20</MaxScanFileSize>\n\t\t</ScheduledScan>\n"
                  "\t</Settings>\n"
                  "</AV>\n");
}

// Writes a default section, changes its quarantine path and reads it back: the other values are
// taken from the text, the path is not.
TEST(ConfigAvRecords, DefaultSectionReadsBackAndIgnoresTheQuarantineText) {
    std::string xml = written(AVConfiguration(), "AV");
    cfgtest::replaceText(xml, AVSettings::s_QuarantineFolder, "/elsewhere");
    AVConfiguration av;
    // 1 differs from the stored 480, so the check after the read proves that the value came from
    // the text and not from the constructor.
    av.Settings.Manual.Flags = 1;
    ASSERT_TRUE(readFrom(av, xml));
    EXPECT_EQ(av.Settings.Manual.Flags, 480u);
    // Writing the record again shows whether the changed path was kept anywhere in it.
    EXPECT_EQ(written(av, "AV").find("/elsewhere"), std::string::npos);
}

// Values outside the range are corrected and the read still succeeds, whereas a record that lacks
// required elements makes it fail.
TEST(ConfigAvRecords, ProfileTypeAndScanningModeCorrections) {
    // Each pair holds the text of Flags and the number expected after the read: 2 and 0 stay,
    // while 3, -1 and abc become 0.
    const std::pair<const char*, std::uint32_t> types[] = {{"2", 2}, {"0", 0}, {"3", 0}, {"-1", 0}, {"abc", 0}};
    for (const auto& [text, type] : types) {
        AVProfile profile;
        // Starting from 1, a result of 0 can only come from the read.
        profile.Flags = 1;
        EXPECT_TRUE(readFrom(profile, std::string("<A0><Flags>") + text +
                                          "</Flags><Name>P</Name><UID>577E17D7-87B0-4299-95DE-C957CF7AE18E</UID>"
                                          "<Targets><Num>0</Num></Targets></A0>"))
            << text;
        EXPECT_EQ(profile.Flags, type) << text;
    }
    AVProfile noFlags;
    // This element has neither Flags nor Targets, and the read reports failure.
    EXPECT_FALSE(readFrom(noFlags, "<A0><Name>P</Name><UID>577E17D7-87B0-4299-95DE-C957CF7AE18E</UID></A0>"));
    // The setter corrects like the read does: 5 becomes 0.
    noFlags.setProfileType(5);
    EXPECT_EQ(noFlags.Flags, 0u);

    AVRealTimeSettings realTime;
    ASSERT_TRUE(readFrom(realTime,
                         "<RealTime><Flags>1</Flags><HeurLevel>2</HeurLevel><MaxScanFileSize>9"
                         "</MaxScanFileSize><ScanningMode>5</ScanningMode><MaxFileScanTime>1"
                         "</MaxFileScanTime><MaxAlertDuration>2</MaxAlertDuration></RealTime>"));
    // An unknown scanning mode falls back to 1, not to 0 as a profile type does: the 5 in the text
    // is read as 1, and the next write stores 1.
    EXPECT_EQ(realTime.ScanningMode, 1u);
    EXPECT_NE(written(realTime, "RealTime").find("<ScanningMode>1</ScanningMode>"), std::string::npos);
}

// The second constructor argument decides what the name means. With 1 the target is a group: the
// name goes to GroupName, is written in the DeviceName element, and no FileName element is stored.
// With 0 it is a path and fills both DeviceName and FileName.
TEST(ConfigAvRecords, GroupExclusionHasNoFileName) {
    CfgTarget group("g", 1);
    EXPECT_TRUE(group.IsGroup());
    EXPECT_EQ(group.GroupName, "g");
    EXPECT_EQ(group.FileName, "");
    const std::string xml = written(group, "A0");
    EXPECT_EQ(xml,
              "<A0>\n\t<DeviceName>g</DeviceName>\n\t<Flags>1</Flags>\n"
              "\t<UID>00000000-0000-0000-0000-000000000000</UID>\n</A0>\n");
    CfgTarget reread;
    ASSERT_TRUE(readFrom(reread, xml));
    EXPECT_TRUE(reread.IsGroup());
    EXPECT_EQ(reread.GroupName, "g");
    // The DeviceName element was read into GroupName because Flags is 1, so the member of the same
    // name stays empty.
    EXPECT_EQ(reread.DeviceName, "");
    EXPECT_EQ(reread.FileName, "");

    CfgTarget path("/srv", 0);
    EXPECT_EQ(path.DeviceName, "/srv");
    EXPECT_EQ(path.FileName, "/srv");
    // FileName may be missing only for a group; with Flags 0 the same gap makes the read fail.
    CfgTarget noFileName;
    EXPECT_FALSE(readFrom(noFileName,
                          "<A0><Flags>0</Flags><DeviceName>/x</DeviceName><UID>"
                          "00000000-0000-0000-0000-000000000000</UID></A0>"));
}

// Follows the flags through a write and a read. ScannerSettings.Flags starts at 416, but the
// section has a single Flags element, which holds 0, and after the read both Flags and DaemonFlags
// are 0. Code that needs the 416 can't get it back from a stored section.
TEST(ConfigAvRecords, DaemonSectionSharesOneFlagsElement) {
    VEXDaemonSettings daemon;
    EXPECT_EQ(daemon.ScannerSettings.Flags, 416u);
    DomDocument doc;
    // write adds its VEXDaemon element below the node it is given, and read expects that same
    // outer node, so the stored text keeps A0 as its root.
    DomNode an = doc.append_child("A0");
    daemon.write(an);
    EXPECT_EQ(cfgtest::printNode(an),
              "<A0>\n\t<VEXDaemon>\n\t\t<ScannerSettings>\n"
              "\t\t\t<Flags>0</Flags>\n\t\t\t<HeurLevel>0</HeurLevel>\n\t\t\t<MaxScanFileSize>20</MaxScanFileSize>\n"
              "\t\t\t<ScanPriority>2</ScanPriority>\n\t\t\t<LogLevel>0</LogLevel>\n"
              "\t\t\t<MaxScriptFileSize>0</MaxScriptFileSize>\n\t\t\t<MaxDirDepth>0</MaxDirDepth>\n"
              "\t\t\t<LoadFormatCfg>4294967295</LoadFormatCfg>\n\t\t\t<LoadScannerCfg>4294967295</LoadScannerCfg>\n"
              "\t\t\t<MaxStreamSize>0</MaxStreamSize>\n\t\t\t<UpdateTimeout>0</UpdateTimeout>\n"
              "\t\t</ScannerSettings>\n\t\t<ConnectionPool>\n"
              "\t\t\t<StartThreadNum>4</StartThreadNum>\n\t\t\t<StopThreadNum>16</StopThreadNum>\n"
              "\t\t\t<StepThreadNum>4</StepThreadNum>\n\t\t\t<LocalSocket></LocalSocket>\n"
              "\t\t</ConnectionPool>\n\t</VEXDaemon>\n</A0>\n");

    const std::string stored = cfgtest::printNode(an);
    VEXDaemonSettings reread;
    // A preset path shows whether the read replaces it with the empty stored text.
    reread.LocalSocket = "/run/kept.sock";
    ASSERT_TRUE(readFrom(reread, stored));  // the empty LocalSocket reads as missing and is ignored
    EXPECT_EQ(reread.ScannerSettings.Flags, 0u);
    EXPECT_EQ(reread.ScannerSettings.DaemonFlags, 0u);
    EXPECT_EQ(reread.LocalSocket, "/run/kept.sock");

    std::string noTimeout = stored;
    // Cuts out the whole UpdateTimeout line, tabs and newline included. Unlike the empty
    // LocalSocket, this missing element makes the read fail.
    noTimeout.erase(noTimeout.find("\t\t\t<UpdateTimeout>"),
                    std::string("\t\t\t<UpdateTimeout>0</UpdateTimeout>\n").size());
    // A default-constructed node refers to no element, and read answers false for it.
    DomNode missing;
    EXPECT_FALSE(VEXDaemonSettings().read(missing));
    VEXDaemonSettings broken;
    EXPECT_FALSE(readFrom(broken, noTimeout));
}

// Shows how deep each copy goes. Copying a profile copies its list of shared pointers, so both
// profiles refer to the same targets. Copying a configuration creates new profiles and new
// exclusions, but the targets inside the new profiles are still the old objects.
TEST(ConfigAvRecords, CopiesShareProfileTargetsButNotExclusions) {
    auto profile = std::make_shared<AVProfile>();
    profile->Name = "Scan";
    profile->Targets.push_back(std::make_shared<CfgFileName>());
    profile->Targets[0]->DeviceName = "/a";

    AVProfile copy(*profile);
    // A write through the copy reaches the original, because both lists point to one target.
    copy.Targets[0]->DeviceName = "/changed";
    EXPECT_EQ(profile->Targets[0]->DeviceName, "/changed");

    AVConfiguration av;
    av.Profiles.push_back(profile);
    av.Settings.Exclusions.push_back(std::make_shared<CfgTarget>("/x", 0));
    AVConfiguration avCopy(av);
    // This profile is a new object, so the original keeps the name "Scan"; likewise the exclusion
    // below keeps "/x" when its copy changes to "/y".
    avCopy.Profiles[0]->Name = "Other";
    avCopy.Settings.Exclusions[0]->FileName = "/y";
    EXPECT_EQ(profile->Name, "Scan");
    EXPECT_EQ(av.Settings.Exclusions[0]->FileName, "/x");
    EXPECT_EQ(avCopy.Profiles[0]->Targets[0], profile->Targets[0]);  // still the same target object

    // The search compares names exactly, so "scan" does not find "Scan" and gives a null pointer.
    EXPECT_EQ(av.findProfileByName("Scan"), profile);
    EXPECT_EQ(av.findProfileByName("scan"), nullptr);

    AVConfiguration moved(std::move(avCopy));
    EXPECT_EQ(moved.Profiles.size(), 1u);
    // The move takes the profile list over and leaves the source's list empty, which the test
    // relies on when it looks at avCopy again.
    EXPECT_TRUE(avCopy.Profiles.empty());
    AVSchedule first;
    first.Name = "first";
    AVSchedule second;
    second.Name = "second";
    // swap exchanges the contents of the two schedules in place.
    first.swap(second);
    EXPECT_EQ(first.Name, "second");
}

// Compares the text forms character by character. A profile prints in JSON style, a schedule as
// one object tag with attributes.
TEST(ConfigAvRecords, TextForms) {
    AVProfile profile;
    profile.Name = "P";
    profile.UID = UUID("577E17D7-87B0-4299-95DE-C957CF7AE18E");
    EXPECT_EQ(profile.toString(), "{\"Name\":\"P\",\"UID\":\"577E17D7-87B0-4299-95DE-C957CF7AE18E\",\"Paths\":[]}");
    for (const char* path : {"/a", "/b"}) {
        auto target = std::make_shared<CfgFileName>();
        // Only DeviceName is set, so the entries of Paths come from that member; without targets
        // the list prints as [].
        target->DeviceName = path;
        profile.Targets.push_back(target);
    }
    EXPECT_EQ(profile.toString(),
              "{\"Name\":\"P\",\"UID\":\"577E17D7-87B0-4299-95DE-C957CF7AE18E\",\"Paths\":[\"/a\",\"/b\"]}");

    AVSchedule schedule;
    schedule.Name = "Night";
    schedule.ProfileName = "P";
    schedule.Hour = 11;
    schedule.Minute = 5;
    schedule.IsPM = true;
    // UID and DaysMask are not set here and print their defaults, all zeros and 127. The minute is
    // not padded, so 5 stays "5", and the flag prints as 1.
    EXPECT_EQ(schedule.toString(),
              "<object UID=00000000-0000-0000-0000-000000000000 Name=\"Night\" ProfileName=\"P\" "
              "DaysMask=127 Hour=11 Minute=5 IsPM=1>");
}

}  // namespace
