// The validators, as tables of their boundaries.
#include <gtest/gtest.h>

#include <functional>

#include "config/config.h"

namespace {

// The validator is chosen by the deduced type of the argument, so a record, a vector of shared
// records and a derived alias of either must match a validator's type exactly.
template <typename T>
bool valid(const T& value) {
    return Config::CValidator<T>::validate(value);
}

// Applies each case's change to a valid record and checks the verdict.
template <typename T>
void expectTable(const T& base, const std::vector<std::tuple<const char*, std::function<void(T&)>, bool>>& cases) {
    // If the base record were already invalid, each expected refusal would pass for the wrong
    // reason. ASSERT leaves this helper only; the calling test carries on after it.
    ASSERT_TRUE(valid(base));
    for (const auto& [what, change, expected] : cases) {
        // Every case starts from a fresh copy, so changes do not add up and each verdict belongs
        // to one change.
        T value = base;
        change(value);
        EXPECT_EQ(valid(value), expected) << what;
    }
}

// A schedule that passes validation as it stands. The days, the minute and the UID keep their
// defaults, and the argument is the profile it points at, not its own name.
AVSchedule schedule(const char* profile) {
    AVSchedule s;
    s.Name = "Night";
    s.ProfileName = profile;
    s.Hour = 11;
    return s;
}

TEST(ConfigValidation, Schedules) {
    // The limits are inclusive: hour 12 and minute 60 pass, 61 and 13 do not. The day mask counts
    // its low seven bits: 128 leaves 0 of them and is refused, while 129 leaves 1 and passes. Bit
    // 7 is ignored, not forbidden.
    expectTable<AVSchedule>(schedule("P"), {
                                               {"12:60",
                                                [](AVSchedule& s) {
                                                    s.Hour = 12;
                                                    s.Minute = 60;
                                                },
                                                true},
                                               {"12:61",
                                                [](AVSchedule& s) {
                                                    // The hour is held at 12, which the case before has
                                                    // shown to be accepted, so the minute alone causes
                                                    // the refusal.
                                                    s.Hour = 12;
                                                    s.Minute = 61;
                                                },
                                                false},
                                               {"13:00", [](AVSchedule& s) { s.Hour = 13; }, false},
                                               {"only bit 7", [](AVSchedule& s) { s.DaysMask = 128; }, false},
                                               {"bits 7 and 0", [](AVSchedule& s) { s.DaysMask = 129; }, true},
                                               {"no days", [](AVSchedule& s) { s.DaysMask = 0; }, false},
                                               {"empty name", [](AVSchedule& s) { s.Name.clear(); }, false},
                                               {"empty profile", [](AVSchedule& s) { s.ProfileName.clear(); }, false},
                                               {"PM and any UID",
                                                [](AVSchedule& s) {
                                                    // The hour stays 11 with the flag set: the afternoon
                                                    // is told by IsPM on a twelve-hour value, not by an
                                                    // hour above 12.
                                                    s.IsPM = true;
                                                    s.UID = UUID::generate();
                                                },
                                                true},
                                           });
}

TEST(ConfigValidation, ScanSettingsTargetsAndProfiles) {
    // The last accepted value and the first refused one are paired: 1 and 2 for the mode, 2 and 3
    // for the heuristics. Flags have no forbidden bits, so even a value with every bit set passes.
    expectTable<AVRealTimeSettings>(AVRealTimeSettings(),
                                    {
                                        {"mode 1", [](AVRealTimeSettings& s) { s.ScanningMode = 1; }, true},
                                        {"mode 2", [](AVRealTimeSettings& s) { s.ScanningMode = 2; }, false},
                                        {"heuristics 2", [](AVRealTimeSettings& s) { s.HeurLevel = 2; }, true},
                                        {"heuristics 3", [](AVRealTimeSettings& s) { s.HeurLevel = 3; }, false},
                                        {"size 0", [](AVRealTimeSettings& s) { s.MaxScanFileSize = 0; }, false},
                                        {"any flags", [](AVRealTimeSettings& s) { s.Flags = 0xFFFFFFFFu; }, true},
                                    });
    // Manual and scheduled settings are separate types that reach the validator on their own, so a
    // limit is tried on each of them again.
    AVManualSettings manual;
    manual.HeurLevel = 3;
    EXPECT_FALSE(valid(manual));
    AVScheduledScanSettings scheduled;
    scheduled.MaxScanFileSize = 0;
    EXPECT_FALSE(valid(scheduled));

    // A target of type 0 carries its path in both names, which is what makes it valid. The group
    // below keeps its text elsewhere and fails for its empty names.
    EXPECT_TRUE(valid(CfgTarget("/srv", 0)));
    EXPECT_FALSE(valid(CfgTarget("group", 1)));  // a group's names are empty
    CfgTarget noFile("/srv", 0);
    // Clearing one of the two names is enough for a refusal; the other one still holds /srv.
    noFile.FileName.clear();
    EXPECT_FALSE(valid(noFile));
    EXPECT_TRUE(valid(std::vector<std::shared_ptr<CfgTarget>>{}));
    // The bad target comes second, so a validator that stopped after the first element would be
    // caught here. An empty list, as above, has nothing to refuse.
    EXPECT_FALSE(valid(std::vector<std::shared_ptr<CfgTarget>>{std::make_shared<CfgTarget>("/a", 0),
                                                               std::make_shared<CfgTarget>("g", 1)}));

    AVProfile profile;
    profile.Name = "P";
    EXPECT_TRUE(valid(profile));  // no targets
    // A default target has empty names, so adding it turns the valid profile invalid. Filling both
    // names with / below makes the same profile valid again.
    profile.Targets.push_back(std::make_shared<CfgFileName>());
    EXPECT_FALSE(valid(profile));
    profile.Targets[0]->DeviceName = profile.Targets[0]->FileName = "/";
    profile.Flags = 7;  // the type is not looked at
    EXPECT_TRUE(valid(profile));
    // The profile was accepted just above, so its cleared name is the one reason left for the list
    // to be refused.
    profile.Name.clear();
    EXPECT_FALSE(valid(std::vector<std::shared_ptr<AVProfile>>{std::make_shared<AVProfile>(profile)}));
}

// Profiles get a name and no targets, which is valid, and schedules come ready to pass. The
// verdict then depends on whether each schedule finds its profile among the given names.
KSVConfiguration configurationWith(std::initializer_list<const char*> profiles,
                                   std::initializer_list<const char*> schedules) {
    KSVConfiguration c;
    for (const char* name : profiles) {
        auto p = std::make_shared<AVProfile>();
        p->Name = name;
        c.AV.Profiles.push_back(p);
    }
    for (const char* name : schedules) {
        c.AV.Schedules.push_back(std::make_shared<AVSchedule>(schedule(name)));
    }
    return c;
}

TEST(ConfigValidation, Configurations) {
    EXPECT_TRUE(valid(configurationWith({"Scan"}, {"Scan"})));
    EXPECT_FALSE(valid(configurationWith({"Scan"}, {"scan"})));  // names match byte for byte
    // A schedule refers to its profile by name, so one without a matching profile makes the
    // configuration invalid. Renaming or removing a profile must take its schedules into account.
    EXPECT_FALSE(valid(configurationWith({}, {"Scan"})));
    EXPECT_TRUE(valid(configurationWith({}, {})));

    // The group is placed in the exclusions of an otherwise valid configuration, which shows that
    // the configuration's check goes down into its scan settings.
    KSVConfiguration withGroup = configurationWith({"Scan"}, {});
    withGroup.AV.Settings.Exclusions.push_back(std::make_shared<CfgTarget>("g", 1));
    EXPECT_FALSE(valid(withGroup));
    KSVConfiguration badRealTime = configurationWith({}, {});
    badRealTime.AV.Settings.RealTime.ScanningMode = 2;
    EXPECT_FALSE(valid(badRealTime));
    // A log size of 0 is refused when KSVSettings is validated by itself, yet the configuration
    // holding it passes. Code that needs these sections checked has to validate them separately.
    KSVConfiguration otherSections = configurationWith({}, {});
    otherSections.Settings.MaxLogSize = 0;  // not part of a configuration's rule
    otherSections.Rlk.TcpPort = 0;
    EXPECT_TRUE(valid(otherSections));

    using List = std::vector<std::shared_ptr<KSVConfiguration>>;
    EXPECT_TRUE(valid(List{}));
    // The first configuration is valid and the second has a schedule for a profile x that does not
    // exist. One such element fails the whole list.
    EXPECT_FALSE(valid(List{std::make_shared<KSVConfiguration>(configurationWith({}, {})),
                            std::make_shared<KSVConfiguration>(configurationWith({}, {"x"}))}));
}

TEST(ConfigValidation, OptionsAndInterfaceSettings) {
    // The base has the proxy switched on with a host and a port, so each case below can take away
    // or add a single requirement.
    Options proxyOn;
    proxyOn.Proxy.UseProxy = true;
    proxyOn.Proxy.proxy.host = "proxy";
    proxyOn.Proxy.proxy.port = 8080;
    expectTable<Options>(proxyOn,
                         {
                             {"proxy off, fields empty",
                              [](Options& o) {
                                  // With the switch off the proxy fields are not looked at, so an
                                  // empty server passes although the same value is refused when
                                  // the proxy is on.
                                  o.Proxy.UseProxy = false;
                                  o.Proxy.proxy = ProxyData();
                              },
                              true},
                             {"no server", [](Options& o) { o.Proxy.proxy.host.clear(); }, false},
                             {"port 0", [](Options& o) { o.Proxy.proxy.port = 0; }, false},
                             {"auth without login", [](Options& o) { o.Proxy.ProxyAuthRequired = true; }, false},
                             {"auth with login",
                              [](Options& o) {
                                  // A login is enough once authentication is required. The
                                  // password is not set here and the record still passes.
                                  o.Proxy.ProxyAuthRequired = true;
                                  o.Proxy.identity.login = "u";
                              },
                              true},
                         });

    // The requirements for the password, syslog and CEF log apply only while their switch is on.
    // MaxLogSize has no switch and must not be 0.
    expectTable<KSVSettings>(KSVSettings(),
                             {
                                 {"password on, zero hash", [](KSVSettings& s) { s.PasswordEnabled = true; }, false},
                                 {"password on, hash set",
                                  [](KSVSettings& s) {
                                      s.PasswordEnabled = true;
                                      // A single non-zero byte at index 19 makes the hash count as
                                      // set, so the check has to look that far and not just at the
                                      // first bytes.
                                      s.PasswordHash[19] = 1;
                                  },
                                  true},
                                 {"syslog port 0",
                                  [](KSVSettings& s) {
                                      s.EnableSyslog = true;
                                      // The host is filled in so that port 0 is the sole reason
                                      // for the refusal; the next case covers the missing host.
                                      s.SyslogHost = "h";
                                      s.SyslogPort = 0;
                                  },
                                  false},
                                 {"syslog without host", [](KSVSettings& s) { s.EnableSyslog = true; }, false},
                                 {"syslog off, no host", [](KSVSettings& s) { s.SyslogHost.clear(); }, true},
                                 {"log size 0", [](KSVSettings& s) { s.MaxLogSize = 0; }, false},
                                 {"CEF relative path",
                                  [](KSVSettings& s) {
                                      // A path starting without a slash is refused while the CEF
                                      // log is enabled. The same text passes in the last case,
                                      // where the log stays off.
                                      s.EnableCEFLog = true;
                                      s.CEFLogPath = "logs/cef";
                                  },
                                  false},
                                 {"CEF absolute path",
                                  [](KSVSettings& s) {
                                      s.EnableCEFLog = true;
                                      s.CEFLogPath = "/var/log/cef";
                                  },
                                  true},
                                 {"CEF off, bad path", [](KSVSettings& s) { s.CEFLogPath = "logs/cef"; }, true},
                             });
}

TEST(ConfigValidation, CloudSettings) {
    // The highest accepted port is 65534; 65535 is refused although it fits in 16 bits. The port
    // limits are tried on both fields because each is checked by itself.
    expectTable<CRlkSettings>(CRlkSettings(), {
                                                  {"tcp 65534", [](CRlkSettings& s) { s.TcpPort = 65534; }, true},
                                                  {"tcp 65535", [](CRlkSettings& s) { s.TcpPort = 65535; }, false},
                                                  {"udp 65535", [](CRlkSettings& s) { s.UdpPort = 65535; }, false},
                                                  {"udp 0", [](CRlkSettings& s) { s.UdpPort = 0; }, false},
                                                  {"no host, disabled",
                                                   [](CRlkSettings& s) {
                                                       // Unlike the proxy in Options, this section needs a
                                                       // host even when it is disabled. Clearing the host
                                                       // to switch the lookup off would make the settings
                                                       // invalid.
                                                       s.Host.clear();
                                                       s.Enabled = false;
                                                   },
                                                   false},
                                              });
    expectTable<CBrontelSettings>(
        CBrontelSettings(),
        {
            {"https after another scheme", [](CBrontelSettings& s) { s.Host = "proxy+https://x"; }, true},
            {"capital scheme", [](CBrontelSettings& s) { s.Host = "HTTPS://x"; }, false},
            {"http", [](CBrontelSettings& s) { s.Host = "http://x"; }, false},
            {"type 3", [](CBrontelSettings& s) { s.AnalysisType = AV_BRONTEL_AN_TYPE_3; }, true},
            {"type 4", [](CBrontelSettings& s) { s.AnalysisType = static_cast<AV_BRONTEL_AN_TYPE>(4); }, false},
        });
    EXPECT_TRUE(valid(CFileRatingSettings()));
    // The key has to be readable as a UUID, and the braced lower-case form is accepted as well as
    // the plain one. The default record must pass too, since it is the base of the table.
    expectTable<config::CClientSettings>(
        config::CClientSettings(),
        {
            {"a UUID key", [](config::CClientSettings& s) { s.BrontelApiKey = "64DE1C35-C603-4DDA-A179-2C367D30FDCC"; },
             true},
            {"braced lower case",
             [](config::CClientSettings& s) { s.BrontelApiKey = "{64de1c35-c603-4dda-a179-2c367d30fdcc}"; }, true},
            {"not a UUID", [](config::CClientSettings& s) { s.BrontelApiKey = "secret-key"; }, false},
        });
}

}  // namespace
