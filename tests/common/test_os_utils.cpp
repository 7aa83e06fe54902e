// The MIT-SHM rule over injected uname records: results and the exact lines it prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "common/os_utils.h"

namespace {

// A uname stand-in that fills the release and version texts, or fails with `error`.
OsUtils::UnameFunction fakeUname(const char* release, const char* version, int error = 0) {
    // The lambda copies the two pointers, not the texts, so the texts must outlive it. The tests
    // pass string literals, which last for the whole run.
    return [=](utsname* info) {
        if (error != 0) {
            // errno is set together with the -1, as the real uname does, because the rule prints
            // its number in the failure message.
            errno = error;
            return -1;
        }
        // strncpy fills the rest of the field with zeros when the text is shorter, as the ones
        // here are. A text that filled the field would depend on the last byte having been zero
        // already.
        std::strncpy(info->release, release, sizeof(info->release) - 1);
        std::strncpy(info->version, version, sizeof(info->version) - 1);
        return 0;
    };
}

TEST(MitShmRule, DecisionAndOutputByDistributionAndRelease) {
    struct Case {
        const char* release;
        const char* version;
        bool expected;
        const char* output;
    };
    // The version text selects the distribution and the release supplies the number, cut to the
    // length of that distribution's limit. Ubuntu's limit 4.13.0 has six characters: "4.15.0"
    // gives 4150, above 4130, so OFF. Debian's limit 4.8.4 has five: "4.9.0" gives 490, above 484,
    // so OFF, while "4.19." gives 419, so ON. With neither name the answer is true.
    const Case cases[] = {
        {"4.13.0-45-generic", "#50~16.04.1-Ubuntu SMP", true, "turning MITSHM ON for Ubuntu 4.13.0-45-generic\n"},
        {"4.15.0-20-generic", "#21-Ubuntu SMP", false, "turning MITSHM OFF for Ubuntu 4.15.0-20-generic\n"},
        // The digits of equal-length prefixes are compared, not version parts: 540 <= 4130.
        {"5.4.0-42-generic", "#46-Ubuntu SMP", true, "turning MITSHM ON for Ubuntu 5.4.0-42-generic\n"},
        {"4.4.0-21-generic", "#37-Ubuntu SMP", true, "turning MITSHM ON for Ubuntu 4.4.0-21-generic\n"},
        {"4.9.0-8-amd64", "#1 SMP Debian 4.9.130-2", false, "turning MITSHM OFF for Debian 4.9.0-8-amd64\n"},
        {"4.19.0-6-amd64", "#1 SMP Debian 4.19.67-2", true, "turning MITSHM ON for Debian 4.19.0-6-amd64\n"},
        {"6.1.0-13-amd64", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1", false,
         "turning MITSHM OFF for Debian 6.1.0-13-amd64\n"},
        {"6.18.44-fc-v4990", "#1 SMP PREEMPT_DYNAMIC @0", true, ""},
        // Both names: the Ubuntu description is asked first.
        {"4.15.0-1-generic", "#1-Ubuntu SMP Debian", false, "turning MITSHM OFF for Ubuntu 4.15.0-1-generic\n"},
        // A release no longer than the limit text makes that description unusable.
        {"4.13.0", "#1-Ubuntu SMP", false,
         "could not obtain version strings correctly. lastVersionSupportedMITSHM: 4.13.0 systemInfo.release: "
         "4.13.0\n"},
        // The Ubuntu description is built, and complains, before it is found not running.
        {"4.19.1", "#1 SMP Debian", true,
         "could not obtain version strings correctly. lastVersionSupportedMITSHM: 4.13.0 systemInfo.release: "
         "4.19.1\nturning MITSHM ON for Debian 4.19.1\n"},
        {"5.10", "#1 SMP", true,
         "could not obtain version strings correctly. lastVersionSupportedMITSHM: 4.13.0 systemInfo.release: 5.10\n"
         "could not obtain version strings correctly. lastVersionSupportedMITSHM: 4.8.4 systemInfo.release: "
         "5.10\n"},
    };
    for (const auto& c : cases) {
        // A new stream for each case, so that the comparison covers everything this one call
        // printed and nothing from the case before.
        std::ostringstream out;
        EXPECT_EQ(OsUtils::osSupportsMITSHMFromRoot(fakeUname(c.release, c.version), out), c.expected)
            << c.release << " / " << c.version;
        EXPECT_EQ(out.str(), c.output) << c.release << " / " << c.version;
    }
}

TEST(MitShmRule, UnameFailureTurnsMitShmOff) {
    std::ostringstream out;
    EXPECT_FALSE(OsUtils::osSupportsMITSHMFromRoot(fakeUname("", "", EFAULT), out));
    EXPECT_EQ(out.str(), "could not determine OS version. errno Code: " + std::to_string(EFAULT) + "\n");
}

TEST(MitShmRule, VersionNumbersAreTheLeadingDigitsWithoutDots) {
    using OsUtils::COperationSystem;
    EXPECT_EQ(COperationSystem::parseVersionAsInt("4.13.0-45", 6), 4130);
    // Five characters leave "4.19.", whose dots are dropped, giving 419. This is how a limit text
    // shorter than the release shifts the number by a digit.
    EXPECT_EQ(COperationSystem::parseVersionAsInt("4.19.0", 5), 419);
    EXPECT_EQ(COperationSystem::parseVersionAsInt("5.4.0-", 6), 540);  // the '-' ends the number
    EXPECT_EQ(COperationSystem::parseVersionAsInt("abc", 3), 0);
    // A count past the end gives the whole text and a negative one gives nothing, so neither is an
    // error.
    EXPECT_EQ(COperationSystem::takeBeginStringPart("4.13.0", 10), "4.13.0");
    EXPECT_EQ(COperationSystem::takeBeginStringPart("4.13.0", -1), "");
}

TEST(MitShmRule, RealUnameWritesToStandardOutput) {
    std::ostringstream expected;
    // The expected values come from the same rule run on the real uname, so the test holds on
    // whatever kernel it runs. What it checks is that the call without arguments uses that uname
    // and standard output.
    const bool expectedResult = OsUtils::osSupportsMITSHMFromRoot(::uname, expected);

    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    const bool result = OsUtils::osSupportsMITSHMFromRoot();
    // The old buffer must be back before captured is destroyed, or std::cout would keep pointing
    // at a dead one. It also has to happen before the checks, whose messages go to standard
    // output.
    std::cout.rdbuf(saved);

    EXPECT_EQ(result, expectedResult);
    EXPECT_EQ(captured.str(), expected.str());
}

}  // namespace
