// Options, proxy, device, remote-management, client, state, interface and cloud-service
// records: their read and write rules, corrections, the proxy password cipher and its bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "config/build_settings.h"
#include "config/client_settings.h"
#include "config/cloud_settings.h"
#include "config/ksv_settings.h"
#include "config/options.h"
#include "config/state_data.h"
#include "config_test_support.h"
#include "support/log_capture.h"

namespace {

using VEXConfig::DomDocument;
using VEXConfig::DomNode;

// Gives two lowercase digits a byte with no blanks between, so the bytes db ec become "dbec". The
// stored element text separates its bytes with blanks, so the two forms are not interchangeable in
// a search.
std::string hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    for (unsigned char b : bytes) {
        text += string_format("%02x", static_cast<unsigned int>(b));
    }
    return text;
}

using Section = cfgtest::ParsedElement;
using cfgtest::written;

// The Proxy element is left open on purpose: each user appends a ProxyAuthPassword element if it
// wants one, then the closing tag. Port, flags and login are valid here, so the appended part
// decides whether the section reads.
const char* const kProxyHeader =
    "<Proxy><UseProxy>0</UseProxy><ProxyServer>p</ProxyServer><ProxyPort>8080</ProxyPort>"
    "<ProxyAuthRequired>0</ProxyAuthRequired><ProxyAuthLogin>l</ProxyAuthLogin>";

TEST(ConfigProxyPassword, KnownAnswersComputedOutsideTheProject) {
    // openssl enc -aes-128-ecb -nopad -K 30313233343536373839616263646566 over the padded text
    const char* const key = "0123456789abcdef";
    // Six characters fill one padded 16-byte block, hence 32 hex digits. The fixed answers matter
    // because a round trip alone would still pass if encoding and decoding changed together, while
    // passwords already stored would stop reading.
    EXPECT_EQ(hex(encodeProxyPassword("secret", key)), "db38e26fcb660e0d17414048565d8830");
    // Twenty characters need two blocks, 64 hex digits: the second block holds "qrst" and twelve
    // bytes of padding.
    EXPECT_EQ(hex(encodeProxyPassword("abcdefghijklmnopqrst", key)),
              "85627df0451e7740eb260b1df1f4fc64bcb854a279a5571cc5a890f9d7ecadfb");
    EXPECT_EQ(decodeProxyPassword(encodeProxyPassword("abcdefghijklmnopqrst", key), key), "abcdefghijklmnopqrst");
    // The cipher is symmetric, so a password stored under one key is unreadable under another.
    // This ties the constant to the build setting, and the next check holds it to the 16 bytes
    // that an AES-128 key needs.
    EXPECT_EQ(std::string(gProxyAuthPasswordEntropy), TVL_PROXY_PASSWORD_KEY);
    EXPECT_EQ(std::strlen(gProxyAuthPasswordEntropy), 16u);
}

// Stored sizes go up in whole 16-byte blocks, with at least one block even for an empty password:
// 16 characters still fit in one, 17 take two. At 2048 the size stops growing, so character 2049
// is lost on the way back.
TEST(ConfigProxyPassword, LengthsStoredAndReadBack) {
    struct Case {
        std::size_t length;
        std::size_t stored;
        std::size_t readBack;
    };
    const Case cases[] = {
        {0, 16, 0},   {5, 16, 5},         {15, 16, 15},      {16, 16, 16}, {17, 32, 17},
        {20, 32, 20}, {2048, 2048, 2048}, {2049, 2048, 2048}};  // longer ones are cut, or the file would no longer read
    for (const auto& c : cases) {
        std::string password;
        for (std::size_t i = 0; i < c.length; ++i) {
            // The characters run from '!' (33) to 'z' (33 + 89 = 122). That range has no NUL, no
            // blank and no 0xFF, so nothing in the password can be taken for its end or for
            // padding when it is read back.
            password += static_cast<char>('!' + i % 90);
        }
        ProxySettings proxy;
        proxy.identity.password = password;
        Section saved(written(proxy, "Proxy"));
        std::string stored;
        ASSERT_TRUE(saved.node().getAttribute("ProxyAuthPassword", stored));
        // The element holds two digits a byte with a blank between bytes, which is 3n - 1
        // characters for n bytes. Sixteen bytes give 47 characters, and (47 + 1) / 3 is 16 again.
        EXPECT_EQ((stored.size() + 1) / 3, c.stored) << c.length;
        // Searching for an empty string succeeds at position 0, so the leak checks below would
        // fail for the empty password without meaning anything.
        if (!password.empty()) {
            // Neither the text itself nor its bytes as the element writes bytes (hex with and
            // without blanks) may show: only the cipher text is stored.
            std::vector<unsigned char> bytes(password.begin(), password.end());
            std::string spaced;
            for (unsigned char b : bytes) {
                spaced += (spaced.empty() ? "" : " ") + string_format("%02x", static_cast<unsigned int>(b));
            }
            // Four characters are enough to spot a leak and are present in each non-empty case.
            // Their spaced form is the first 11 characters of the spaced text, four pairs of
            // digits and three blanks: "21 22 23 24" for '!', '"', '#' and '$'.
            const std::string head = password.substr(0, 4);
            const std::string headHex = hex(std::vector<unsigned char>(head.begin(), head.end()));
            for (const std::string& form : {password, spaced.substr(0, 11), headHex}) {
                EXPECT_EQ(stored.find(form), std::string::npos) << c.length << ": " << form;
            }
            // With the blanks gone, the run of digits is found however the stored text groups its
            // bytes.
            std::string compact = stored;
            compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
            EXPECT_EQ(compact.find(headHex), std::string::npos) << c.length;
        }

        // A fresh record is used, so the password compared below can have come from nowhere but
        // the saved element.
        ProxySettings reread;
        ASSERT_TRUE(reread.read(saved.node())) << c.length;
        EXPECT_EQ(reread.identity.password, password.substr(0, c.readBack)) << c.length;
    }
}

TEST(ConfigProxyPassword, StoredFormsThatReadOddly) {
    const auto key = gProxyAuthPasswordEntropy;
    // Builds the text in the layout the element itself uses, pairs of digits separated by single
    // blanks, so that chosen cipher bytes can be put straight into a section.
    const auto storedText = [](const std::vector<unsigned char>& bytes) {
        std::string text;
        for (unsigned char b : bytes) {
            text += (text.empty() ? "" : " ") + string_format("%02x", static_cast<unsigned int>(b));
        }
        return text;
    };
    struct Case {
        std::string stored;  // text of ProxyAuthPassword
        bool ok;
        std::string password;
    };
    // The NUL case passes its length of 5 explicitly, since a plain C string would already end
    // after "ab". The last case has 2064 bytes, 129 blocks of 16, one block over the 2048 bytes
    // that the longest password takes when stored.
    const Case cases[] = {
        {storedText(encodeProxyPassword("ab\xff\xff", key)), true, "ab"},  // trailing 0xFF bytes are padding
        {storedText(encodeProxyPassword(std::string("ab\0cd", 5), key)), true, "ab"},  // cut at a NUL
        {"61 62", true, "ab"},  // a tail shorter than a block is taken as it stands
        {"", false, ""},        // an empty element has no value
        {storedText(std::vector<unsigned char>(2064, 0x41)), false, ""},  // more than the buffer holds
    };
    for (const auto& c : cases) {
        Section section(std::string(kProxyHeader) + "<ProxyAuthPassword>" + c.stored + "</ProxyAuthPassword></Proxy>");
        ProxySettings proxy;
        EXPECT_EQ(proxy.read(section.node()), c.ok) << c.stored.substr(0, 40);
        // Checked for the failing cases too: a password that cannot be read leaves the field of a
        // new record empty, with no partial text in it.
        EXPECT_EQ(proxy.identity.password, c.password) << c.stored.substr(0, 40);
    }
}

TEST(ConfigProxy, PortKeepsItsLowSixteenBits) {
    Section section(
        "<Proxy><UseProxy>1</UseProxy><ProxyServer>proxy</ProxyServer><ProxyPort>70000</ProxyPort>"
        "<ProxyAuthRequired>0</ProxyAuthRequired><ProxyAuthLogin>l</ProxyAuthLogin>"
        "<ProxyAuthPassword>00</ProxyAuthPassword></Proxy>");
    ProxySettings proxy;
    ASSERT_TRUE(proxy.read(section.node()));
    // 70000 - 65536 = 4464. The port is reduced to 16 bits and the read still succeeds; the cloud
    // records treat the same number differently and fall back to a default port.
    EXPECT_EQ(proxy.proxy.port, 4464);
    EXPECT_TRUE(proxy.UseProxy);
    EXPECT_EQ(proxy.proxy.host, "proxy");
    // The reduced value is what gets written, so loading and saving once replaces the 70000 in the
    // file for good.
    EXPECT_NE(written(proxy, "Proxy").find("<ProxyPort>4464</ProxyPort>"), std::string::npos);
}

TEST(ConfigProxy, ProxyStrings) {
    struct Case {
        const char* text;
        bool ok;
        EnProxyType type;
        const char* host;
        std::uint16_t port;
    };
    // The accepted form is an optional scheme with '=', then host, ':' and port. Outer blanks and
    // the case of the scheme do not matter, and a scheme outside the known ones still parses, as
    // ProxyOtherScheme. Port digits are read up to the first other character, so "70000x" is 70000
    // and then 4464.
    const Case cases[] = {
        {"https=proxy1:3128", true, ProxyHttps, "proxy1", 3128},
        {"proxy1:8080", true, ProxyNoScheme, "proxy1", 8080},
        {"  HTTP=proxy2:80  ", true, ProxyHttp, "proxy2", 80},
        {"socks=proxy3:1080", true, ProxyOtherScheme, "proxy3", 1080},
        {"ftp=proxy4:70000x", true, ProxyFtp, "proxy4", 4464},  // decimal digits, low 16 bits
        {"proxy1", false, ProxyNoScheme, "old", 1},             // no port: host and port stay
        {"http=:81", false, ProxyHttp, "old", 1},
    };
    for (const auto& c : cases) {
        ProxyData data;
        // Seeded with values that appear in no input, so a failed parse that touched host or port
        // would show.
        data.host = "old";
        data.port = 1;
        EXPECT_EQ(data.ParseProxyString(c.text), c.ok) << c.text;
        // The type is compared even when parsing fails: "http=:81" is refused for its empty host,
        // yet the type is already ProxyHttp. A caller that gets false must not take the whole
        // record as unchanged.
        EXPECT_EQ(data.type, c.type) << c.text;
        EXPECT_EQ(data.host, c.host) << c.text;
        EXPECT_EQ(data.port, c.port) << c.text;
    }
    EXPECT_EQ(ProxyData::ParseProxyTypeString("HTTPS"), ProxyHttps);
    EXPECT_EQ(ProxyData::ParseProxyTypeString("gopher"), ProxyOtherScheme);
    // The two conversions use different texts: parsing takes the bare scheme name, while this one
    // returns it with "://", or nothing when there is no scheme.
    EXPECT_EQ(ProxyData::GetProxyTypeString(ProxyNoScheme), "");
    EXPECT_EQ(ProxyData::GetProxyTypeString(ProxyFtp), "ftp://");

    ProxyData a;
    a.type = ProxyHttp;
    a.host = "Proxy.Corp";
    a.port = 80;
    ProxyData b = a;
    // Hosts that differ in case alone compare equal, as host names are not case sensitive; the
    // port still tells two records apart.
    b.host = "proxy.corp";
    EXPECT_EQ(a, b);
    b.port = 81;
    EXPECT_NE(a, b);
}

TEST(ConfigOptions, UpdateHostsSplitAndJoin) {
    EXPECT_EQ(SerializeUpdatesHosts({}), "");
    EXPECT_EQ(SerializeUpdatesHosts({"one"}), "one");
    // Empty entries add neither text nor a separator, so the result has no leading blanks that a
    // later split would have to skip.
    EXPECT_EQ(SerializeUpdatesHosts({"", "", "a", "b"}), "a b");

    // A complete Proxy section is included because the read of the options fails without one,
    // whatever the hosts look like.
    Section section(std::string("<Options><UpdateURLS>   first.example    second.example  </UpdateURLS>") +
                    kProxyHeader + "<ProxyAuthPassword>00</ProxyAuthPassword></Proxy></Options>");
    Options options;
    // The old entry has to disappear: reading replaces the list and does not add to it.
    options.UpdatesHosts = {"stale"};
    ASSERT_TRUE(options.read(section.node()));
    EXPECT_EQ(options.UpdatesHosts, (std::list<std::string>{"first.example", "second.example"}));
    // Runs of blanks collapse to one when the list is joined again, so the saved text can differ
    // from the loaded text while the hosts stay the same.
    EXPECT_NE(written(options, "Options").find("<UpdateURLS>first.example second.example</UpdateURLS>"),
              std::string::npos);
}

TEST(ConfigOptions, DefaultsForMissingValuesAreWrittenBack) {
    Section section(std::string("<Options>") + kProxyHeader +
                    "<ProxyAuthPassword>00</ProxyAuthPassword></Proxy>"
                    "<ExternDevice><Enable>yes</Enable><EnableLogging>no</EnableLogging></ExternDevice></Options>");
    Options options;
    ASSERT_TRUE(options.read(section.node()));
    EXPECT_FALSE(options.EnableProcMon);
    EXPECT_TRUE(options.EnableFileSystemMon);
    EXPECT_EQ(options.UpdateCheckPeriod, 21600u);
    EXPECT_FALSE(options.ExternDevice.Enable);  // left to the section versions
    const std::string saved = written(options, "Options");
    // Searching for both elements as one string also fixes their order and indentation. Neither
    // was in the input, so the save turns defaults into explicit values, here written as yes and
    // no.
    EXPECT_NE(saved.find("<EnableProcMon>no</EnableProcMon>\n\t<EnableFileSystemMon>yes</EnableFileSystemMon>"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<UpdateCheckPeriod>21600</UpdateCheckPeriod>"), std::string::npos);
}

TEST(ConfigOptions, ReadFailsOnlyThroughTheProxySection) {
    const std::string password = "<ProxyAuthPassword>00</ProxyAuthPassword>";
    struct Case {
        std::string proxy;  // the Proxy element, or nothing
        bool ok;
    };
    // The four cases after the missing section each leave out one required value in turn:
    // UseProxy, ProxyPort, ProxyAuthRequired, ProxyAuthPassword. They also lack the server and the
    // login, and the last case shows that those two alone do not fail the read.
    const Case cases[] = {
        {std::string(kProxyHeader) + password + "</Proxy>", true},
        {"", false},  // missing: created empty, and nothing in it reads
        {"<Proxy><ProxyPort>1</ProxyPort><ProxyAuthRequired>0</ProxyAuthRequired>" + password + "</Proxy>", false},
        {"<Proxy><UseProxy>0</UseProxy><ProxyAuthRequired>0</ProxyAuthRequired>" + password + "</Proxy>", false},
        {"<Proxy><UseProxy>0</UseProxy><ProxyPort>1</ProxyPort>" + password + "</Proxy>", false},
        {"<Proxy><UseProxy>0</UseProxy><ProxyPort>1</ProxyPort><ProxyAuthRequired>0</ProxyAuthRequired></Proxy>",
         false},
        // optional members may be missing
        {"<Proxy><UseProxy>0</UseProxy><ProxyPort>1</ProxyPort><ProxyAuthRequired>0</ProxyAuthRequired>" + password +
             "</Proxy>",
         true},
    };
    for (const auto& c : cases) {
        // The empty ZKM element stands in each case, so the passing ones also show that a ZKM
        // section without values does not fail the options.
        Section section("<Options><ZKM /><EnableProcMon>yes</EnableProcMon>" + c.proxy + "</Options>");
        Options options;
        EXPECT_EQ(options.read(section.node()), c.ok) << c.proxy;
        EXPECT_EQ(options.EnableProcMon, c.ok) << c.proxy;  // read only after the proxy
        // Reading is not free of side effects: a missing Proxy element is added to the tree, so a
        // save after a failed read would write it.
        EXPECT_TRUE(section.node().isSubNodeExist("Proxy"));
    }
}

TEST(ConfigOptions, ZkmStopsAtTheFirstMissingValueWithoutFailingOptions) {
    Section section(std::string("<Options>") + kProxyHeader + "<ProxyAuthPassword>00</ProxyAuthPassword></Proxy>" +
                    "<ZKM><RemoteMode>1</RemoteMode><AllowLocalAdmin>1</AllowLocalAdmin>"
                    "<PasswordHash>01 02</PasswordHash><ZkmServerAddr>zkm</ZkmServerAddr>"
                    "<ZkmServerPort>8443</ZkmServerPort></ZKM></Options>");
    Options options;
    // AllowComputerAdmin is the value missing from the section. Both fields get values that differ
    // from the stored ones or from zero, so a reset and a late read can each be told from a field
    // left alone.
    options.ZKM.AllowComputerAdmin = true;
    options.ZKM.ZkmServerPort = 7;
    ASSERT_TRUE(options.read(section.node()));
    EXPECT_TRUE(options.ZKM.RemoteMode);
    EXPECT_TRUE(options.ZKM.AllowLocalAdmin);
    EXPECT_TRUE(options.ZKM.AllowComputerAdmin);
    // The hash, the address and the port are all in the section but come after the missing value
    // in reading order, so none of them is taken. Values read before the stop, such as RemoteMode,
    // stay set.
    EXPECT_EQ(options.ZKM.PasswordHash[0], 0);
    EXPECT_EQ(options.ZKM.ZkmServerAddr, "");
    EXPECT_EQ(options.ZKM.ZkmServerPort, 7u);

    // A digest longer than the 20-byte field fails the section without writing past it.
    std::string hash;
    // The first pass adds "ab" and the other twenty add " ab", which makes 21 bytes, one more than
    // the field holds.
    for (int i = 0; i < 21; ++i) {
        hash += i ? " ab" : "ab";
    }
    Section tooLong(
        "<ZKM><RemoteMode>0</RemoteMode><AllowLocalAdmin>0</AllowLocalAdmin>"
        "<AllowComputerAdmin>0</AllowComputerAdmin><PasswordHash>" +
        hash +
        "</PasswordHash>"
        "<ZkmServerAddr>zkm</ZkmServerAddr></ZKM>");
    ZkmSettings zkm;
    // Read directly, the section reports its failure; Options.read above ignores that same result.
    EXPECT_FALSE(zkm.read(tooLong.node()));
    // A digest cut to fit would have left 0xab in the last byte. Zero there shows that the digest
    // was refused as a whole.
    EXPECT_EQ(zkm.PasswordHash[19], 0);
    EXPECT_EQ(zkm.ZkmServerAddr, "");
}

TEST(ConfigSmallRecords, StateDataClientSettingsAndDevice) {
    StateData state;
    state.LastMessageID = "42";
    state.LastMalwareDetectedTime = -1;
    const std::string saved = written(state, "StateData");
    EXPECT_EQ(saved,
              "<StateData>\n\t<LastMessageID>42</LastMessageID>\n"
              "\t<LastMalwareDetectedTime>-1</LastMalwareDetectedTime>\n</StateData>\n");
    Section stateSection(saved);
    StateData reread;
    ASSERT_TRUE(reread.read(stateSection.node()));
    EXPECT_EQ(reread.LastMalwareDetectedTime, -1);
    EXPECT_EQ(reread.LastMessageID, "42");
    // Neither a missing time nor one that is not a number fails the read; the field keeps the 5 it
    // held.
    for (const char* xml :
         {"<StateData />", "<StateData><LastMalwareDetectedTime>soon</LastMalwareDetectedTime></StateData>"}) {
        Section odd(xml);
        StateData kept;
        kept.LastMalwareDetectedTime = 5;
        EXPECT_TRUE(kept.read(odd.node())) << xml;
        EXPECT_EQ(kept.LastMalwareDetectedTime, 5) << xml;
    }
    // A stored time far from now once overflowed the subtraction; the result keeps the low 32
    // bits of the difference.
    for (const std::int64_t stored :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        StateData far;
        far.LastMalwareDetectedTime = stored;
        // The difference is taken in unsigned arithmetic, where wrapping is defined, and then cut
        // to 32 bits. The low 32 bits of the smallest stored value are zero, so the result is the
        // low half of the current time; for the largest they are all ones, which gives that plus
        // one.
        const auto expected = [stored] {
            const std::uint64_t ago =
                static_cast<std::uint64_t>(std::time(nullptr)) - static_cast<std::uint64_t>(stored);
            return static_cast<int>(static_cast<std::uint32_t>(ago));
        };
        const int before = expected();
        int seconds = 0;
        EXPECT_TRUE(far.getLastMalwareDetectedtimeAgo(seconds));
        // The clock may move on to the next second during the call, so the answer may match the
        // value computed before it or the one computed after.
        EXPECT_TRUE(seconds == before || seconds == expected()) << stored;
    }
    {
        StateData now;
        now.markMalwareDetectedNow();
        // Starts at -1 so that a call that returned true without setting the result would fail the
        // lower bound. The upper bound leaves a slow machine a few seconds.
        int seconds = -1;
        EXPECT_TRUE(now.getLastMalwareDetectedtimeAgo(seconds));
        EXPECT_LE(seconds, 5);
        EXPECT_GE(seconds, 0);
    }

    config::CClientSettings client;
    client.BrontelApiKey = "64DE1C35-C603-4DDA-A179-2C367D30FDCC";
    EXPECT_EQ(written(client, "ClientSettings"),
              "<ClientSettings version=\"2\">\n\t<BrontelApiKey>64DE1C35-C603-4DDA-A179-2C367D30FDCC</BrontelApiKey>\n"
              "</ClientSettings>\n");
    Section noKey("<ClientSettings />");
    config::CClientSettings empty;
    EXPECT_TRUE(empty.read(noKey.node()));
    EXPECT_EQ(empty.BrontelApiKey, "");
    EXPECT_NE(empty, client);

    Section device("<ExternDevice><Enable>yes</Enable></ExternDevice>");
    CExtDeviceSettings ext;
    EXPECT_FALSE(ext.read(device.node()));  // both values are strict
    // The read fails because EnableLogging is missing, but Enable was already taken by then. A
    // false result can leave the record partly updated.
    EXPECT_TRUE(ext.Enable);
    EXPECT_EQ(written(ext, "ExternDevice"),
              "<ExternDevice>\n\t<Enable>yes</Enable>\n\t<EnableLogging>yes</EnableLogging>\n</ExternDevice>\n");
}

TEST(ConfigKsvSettings, DefaultsWritten) {
    const std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    // The whole text is compared, so names, order, indentation and defaults are all fixed.
    // Switches are written here as 0 and 1, unlike the yes and no of the options, and empty
    // strings get an opening and a closing tag.
    EXPECT_EQ(written(KSVSettings(), "Settings"),
              "<Settings>\n"
              "\t<PasswordHash>" +
                  zeros +
                  "</PasswordHash>\n"
                  "\t<SuppressFw>0</SuppressFw>\n\t<SuppressDp>0</SuppressDp>\n\t<SuppressAV>0</SuppressAV>\n"
                  "\t<AutoUpdate>1</AutoUpdate>\n\t<NoxEnabled>0</NoxEnabled>\n\t<DoWebLookup>1</DoWebLookup>\n"
                  "\t<AutoDetectZone>1</AutoDetectZone>\n\t<PasswordEnabled>0</PasswordEnabled>\n"
                  "\t<Remember>1</Remember>\n\t<ShowMinimize>1</ShowMinimize>\n\t<ShowBalloon>0</ShowBalloon>\n"
                  "\t<ShowIncompatibleStackBalloon>1</ShowIncompatibleStackBalloon>\n\t<AnimateTray>1</AnimateTray>\n"
                  "\t<AVLoging>1</AVLoging>\n\t<EnableSyslog>0</EnableSyslog>\n\t<SyslogHost></SyslogHost>\n"
                  "\t<SyslogPort>514</SyslogPort>\n\t<EnableCEFLog>0</EnableCEFLog>\n\t<CEFLogPath></CEFLogPath>\n"
                  "\t<MaxLogSize>20</MaxLogSize>\n\t<MessageFlags>73</MessageFlags>\n"
                  "\t<BackUpLogFolderPath></BackUpLogFolderPath>\n"
                  "</Settings>\n");
}

// The saved default section with one element removed or replaced.
std::string settingsWith(const std::string& name, const char* text) {
    Section section(written(KSVSettings(), "Settings"));
    // The node refers into the section's tree, so the changes made through it appear in what
    // printed() returns.
    DomNode node = section.node();
    node.remove_child(name.c_str());
    if (text) {
        node.setAttribute(name, std::string(text));
    }
    return section.printed();
}

TEST(ConfigKsvSettings, StrictAndSilentValues) {
    struct Case {
        const char* name;
        const char* text;  // null: the element is removed
        bool ok;
    };
    // The three text values may be missing, while a missing number or hash fails the read, as does
    // "yes" where a number is expected. "0x202" is hexadecimal for 514 and is accepted.
    const Case cases[] = {
        {"SyslogHost", nullptr, true},    {"CEFLogPath", nullptr, true},    {"BackUpLogFolderPath", nullptr, true},
        {"MessageFlags", nullptr, false}, {"PasswordHash", nullptr, false}, {"AVLoging", "yes", false},
        {"SyslogPort", "0x202", true},
    };
    for (const auto& c : cases) {
        Section section(settingsWith(c.name, c.text));
        LogCapture log;
        KSVSettings settings;
        settings.SyslogHost = "kept";
        EXPECT_EQ(settings.read(section.node()), c.ok) << c.name;
        // A failed read is silent too, so a caller learns of it from the return value alone.
        EXPECT_TRUE(log.entries().empty()) << c.name;
        if (c.ok && std::string(c.name) == "SyslogHost") {
            EXPECT_EQ(settings.SyslogHost, "kept");
        }
    }

    Section suppressed(settingsWith("SuppressAV", "1"));
    KSVSettings settings;
    ASSERT_TRUE(settings.read(suppressed.node()));
    // A stored 1 is not taken over: the field stays false and the next save writes 0 in its place.
    EXPECT_FALSE(settings.SuppressAV);
    EXPECT_NE(written(settings, "Settings").find("<SuppressAV>0</SuppressAV>"), std::string::npos);
}

TEST(ConfigKsvSettings, PasswordHashCopyAndClear) {
    KSVSettings settings;
    // Nineteen bytes are one short of the field. The copy is refused as a whole, so the first byte
    // stays zero.
    settings.copyPassword(std::string(19, 'x'));
    EXPECT_EQ(settings.PasswordHash[0], 0);
    std::string hash(32, '\0');
    for (std::size_t i = 0; i < hash.size(); ++i) {
        // Byte i holds i + 1, so each position can be recognised: of the 32 bytes the first 20 are
        // kept, and the last one kept has the value 20.
        hash[i] = static_cast<char>(i + 1);
    }
    settings.PasswordEnabled = true;
    settings.copyPassword(hash);
    EXPECT_EQ(settings.PasswordHash[0], 1);
    EXPECT_EQ(settings.PasswordHash[19], 20);
    // Clearing resets the switch as well as the hash, so no enabled password with an all-zero hash
    // is left behind.
    settings.clearPassword();
    EXPECT_FALSE(settings.PasswordEnabled);
    EXPECT_TRUE(std::all_of(std::begin(settings.PasswordHash), std::end(settings.PasswordHash),
                            [](unsigned char b) { return b == 0; }));
}

TEST(ConfigCloudSettings, CorrectionsOnRead) {
    struct PortCase {
        const char* tcp;
        const char* udp;
        std::uint32_t tcpRead;
        std::uint32_t udpRead;
    };
    // Zero and anything above 65535 become the defaults, 80 for TCP and 53 for UDP, while 65535
    // itself is kept. The read succeeds either way, so the caller is not told of the correction.
    const PortCase ports[] = {
        {"0", "0", 80, 53}, {"70000", "65536", 80, 53}, {"65535", "65535", 65535, 65535}, {"443", "5353", 443, 5353}};
    for (const auto& c : ports) {
        Section section(std::string("<Rlk><Enabled>1</Enabled><TcpPort>") + c.tcp + "</TcpPort><UdpPort>" + c.udp +
                        "</UdpPort><Host>lookup.example</Host></Rlk>");
        CRlkSettings rlk;
        ASSERT_TRUE(rlk.read(section.node())) << c.tcp;
        EXPECT_EQ(rlk.TcpPort, c.tcpRead) << c.tcp;
        EXPECT_EQ(rlk.UdpPort, c.udpRead) << c.udp;
        EXPECT_EQ(rlk.Host, "lookup.example");
    }
    // Values above 3 are lowered to 3 and not refused: 9 and 4 both read as 3, while 0 and 2 pass
    // unchanged. The setter below applies the same limit.
    for (const auto& [stored, read] :
         std::vector<std::pair<const char*, int>>{{"9", 3}, {"0", 0}, {"4", 3}, {"2", 2}}) {
        Section section(std::string("<Brontel><SubmitEnabled>1</SubmitEnabled><AnalysisType>") + stored +
                        "</AnalysisType><UploadFileSizeLimit>10</UploadFileSizeLimit></Brontel>");
        CBrontelSettings brontel;
        ASSERT_TRUE(brontel.read(section.node())) << stored;
        EXPECT_EQ(brontel.AnalysisType, read) << stored;
    }
    CBrontelSettings brontel;
    brontel.setAnalysisType(7);
    EXPECT_EQ(brontel.AnalysisType, 3);
    brontel.setAnalysisType(0);
    EXPECT_EQ(brontel.AnalysisType, 0);
}

TEST(ConfigCloudSettings, MissingHostKeepsTheDefaultAndWarns) {
    LogCapture log;
    Section rlkSection("<Rlk><Enabled>0</Enabled><TcpPort>80</TcpPort><UdpPort>53</UdpPort></Rlk>");
    CRlkSettings rlk;
    EXPECT_TRUE(rlk.read(rlkSection.node()));
    EXPECT_EQ(rlk.Host, TVL_RLK_DEFAULT_HOST);

    Section brontelSection(
        "<Brontel><SubmitEnabled>1</SubmitEnabled><AnalysisType>2</AnalysisType>"
        "<UploadFileSizeLimit>64</UploadFileSizeLimit><Host /></Brontel>");
    CBrontelSettings brontel;
    brontel.LookupRlk = false;  // the silent values keep whatever they held
    EXPECT_TRUE(brontel.read(brontelSection.node()));
    EXPECT_EQ(brontel.Host, TVL_BRONTEL_DEFAULT_HOST);
    EXPECT_FALSE(brontel.LookupRlk);
    EXPECT_EQ(brontel.UploadFileSizeLimit, 64u);
    // The two records reach the default host in different ways: an absent Host element gives the
    // warning, an empty one the debug line. The missing LookupRlk adds no entry. Texts and order
    // are compared exactly, so rewording a message breaks this test.
    const std::vector<std::pair<int, std::string>> expected = {
        {logger::LEVEL_WARNING, "Failed to find optional attribute 'Host'"},
        {logger::LEVEL_DEBUG, "Optional field 'Host doesn't contain value. Using default"},
    };
    EXPECT_EQ(log.entries(), expected);

    // These sections each lack a required value and must fail. They are read after the log has
    // been compared, so whatever they log does not count.
    Section strict("<Brontel><SubmitEnabled>1</SubmitEnabled><UploadFileSizeLimit>1</UploadFileSizeLimit></Brontel>");
    EXPECT_FALSE(CBrontelSettings().read(strict.node()));
    Section noUdp("<Rlk><Enabled>0</Enabled><TcpPort>80</TcpPort></Rlk>");
    EXPECT_FALSE(CRlkSettings().read(noUdp.node()));
    Section rating("<FileRating><EnableCloudLookup>1</EnableCloudLookup></FileRating>");
    EXPECT_FALSE(CFileRatingSettings().read(rating.node()));
}

TEST(ConfigCloudSettings, Comparisons) {
    CRlkSettings a;
    CRlkSettings b;
    EXPECT_EQ(a, b);
    // One extra character at the end is enough to make the records differ, so the host takes part
    // in the comparison in full.
    b.Host = std::string(TVL_RLK_DEFAULT_HOST) + ".";
    EXPECT_NE(a, b);
    CBrontelSettings c;
    CBrontelSettings d;
    EXPECT_EQ(c, d);
    d.BrontelEnableLookup = false;  // the last field counts too
    EXPECT_NE(c, d);
    CFileRatingSettings e;
    CFileRatingSettings f;
    f.ShowCloudAlert = true;
    EXPECT_FALSE(e == f);
}

}  // namespace
