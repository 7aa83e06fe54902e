// Command parsing edge cases and the shape of reply lines at the line limit.
#include <gtest/gtest.h>

#include <string>

#include "tcpd/scan_protocol.h"

namespace {

using scan_protocol::Command;

TEST(ScanProtocolParse, TokensAndCommands) {
    struct Case {
        std::string text;
        Command command;
        std::string argument;
    };
    const Case cases[] = {
        {"", Command::None, ""},
        {std::string("\0scan /a", 8), Command::None, ""},
        {" \t\r\n ", Command::None, ""},
        {"scan", Command::Scan, ""},
        {"\tsCaN\t/a\r\n", Command::Scan, "/a"},
        {"scan /a /b", Command::Scan, "/a"},
        {std::string("scan /a\0/b", 10), Command::Scan, "/a"},
        {"quit", Command::Quit, ""},
        {"scanner /a", Command::Unknown, "/a"},
    };
    for (const auto& c : cases) {
        const auto request = scan_protocol::parseRequest(c.text.data(), c.text.size());
        EXPECT_EQ(request.command, c.command) << testing::PrintToString(c.text);
        EXPECT_EQ(request.argument, c.argument) << testing::PrintToString(c.text);
    }
}

TEST(ScanProtocolParse, WholeCommandOnlyOnceItCanNoLongerGrowIntoAnother) {
    struct Case {
        std::string received;
        bool whole;
    };
    const Case cases[] = {
        // The start of a command word, or "scan" before its argument, waits for the rest.
        {"S", false},
        {"  sc", false},
        {"QUI", false},
        {"scan ", false},
        {"Scan \t ", false},
        // A line end or a NUL ends a command, whatever it holds.
        {"S\n", true},
        {"scan \r\n", true},
        {std::string("sc\0", 3), true},
        // Without one, a read that is already a command is taken as it is.
        {"scan", true},
        {"SCAN /a", true},
        {"quit", true},
        {"   ", true},
        {"hello", true},
        {"scanner", true},
        {"s x", true},
        // The command buffer is full: nothing more can belong to this command.
        {"scan " + std::string(1019, ' '), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan_protocol::isWholeCommand(c.received), c.whole) << testing::PrintToString(c.received);
    }
}

TEST(ScanProtocolReply, InfectedLineKeepsItsShapeAtTheLimit) {
    const std::string fixed = "403 File '' infected: ''\n";  // 25 characters around the fields
    const std::string name = "Name";
    struct Case {
        size_t pathLength;
        size_t expectedPathShown;
    };
    const Case cases[] = {
        {1023 - fixed.size() - name.size(), 1023 - fixed.size() - name.size()},  // exactly fits
        {1024 - fixed.size() - name.size(), 1023 - fixed.size() - name.size()},  // one over
        {5000, 1023 - fixed.size() - name.size()},
    };
    for (const auto& c : cases) {
        const std::string path(c.pathLength, 'p');
        const std::string line = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, path, name);
        EXPECT_LE(line.size(), scan_protocol::kReplyLineMax);
        EXPECT_EQ(line, "403 File '" + std::string(c.expectedPathShown, 'p') + "' infected: 'Name'\n");
    }
}

TEST(ScanProtocolReply, LineBreaksAreEscapedAndNeverCutInHalf) {
    EXPECT_EQ(scan_protocol::infectedLine(scan_protocol::kInfectedMore, "/a\nb\rc", "N\n"),
              "403-File '/a\\nb\\rc' infected: 'N\\n'\n");
    // One character short of room for the last escape: the escape is left out whole.
    const std::string fixed = "403 File '' infected: 'N'\n";
    const std::string path = std::string(1023 - fixed.size() - 1, 'p') + "\n";
    const std::string line = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, path, "N");
    EXPECT_EQ(line, "403 File '" + std::string(1023 - fixed.size() - 1, 'p') + "' infected: 'N'\n");
}

// Decodes what infectedLine writes for one field, to show the escaping can be undone.
std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else if (next == 'x' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += next;
        }
    }
    return out;
}

TEST(ScanProtocolReply, EscapingIsReversibleSoDistinctNamesStayApart) {
    // A real line break and the two characters backslash and n were once the same line.
    const std::string realBreak = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, "/a\nb", "N");
    const std::string backslashN = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, "/a\\nb", "N");
    EXPECT_NE(realBreak, backslashN);
    EXPECT_EQ(realBreak, "403 File '/a\\nb' infected: 'N'\n");
    EXPECT_EQ(backslashN, "403 File '/a\\\\nb' infected: 'N'\n");

    const struct {
        std::string raw;
        std::string written;
    } cases[] = {
        {"/plain/name with 'quotes' and ü", "/plain/name with 'quotes' and ü"},
        {"/esc\x1b[31m", "/esc\\x1b[31m"},
        {"/bell\a/del\x7f/tab\t", "/bell\\x07/del\\x7f/tab\\x09"},
        {"/x' infected: 'fake", "/x\\x27 infected: 'fake"},
        {"/back\\slash", "/back\\\\slash"},
    };
    for (const auto& c : cases) {
        const std::string line = scan_protocol::infectedLine(scan_protocol::kInfectedMore, c.raw, c.raw);
        EXPECT_EQ(line, "403-File '" + c.written + "' infected: '" + c.written + "'\n") << c.written;
        // Exactly one separator, and both fields decode to what they were.
        const size_t split = line.find("' infected: '");
        EXPECT_EQ(split, line.rfind("' infected: '")) << c.written;
        EXPECT_EQ(unescape(line.substr(10, split - 10)), c.raw);
        EXPECT_EQ(unescape(line.substr(split + 13, line.size() - split - 15)), c.raw);
    }
}

// Regression (found by fuzz_scan_protocol): a field that began or ended with part of the
// separator made a second one with the quotes the line puts around it, as did a path cut just
// after "' infected: ", so a client split the line in the wrong place.
TEST(ScanProtocolReply, FieldsBesideTheLinesQuotesMakeNoSecondSeparator) {
    const struct {
        std::string path;
        std::string name;
        std::string written;  // the two fields as the line holds them
    } cases[] = {
        {"/x' infected: ", "N", "/x\\x27 infected: ' infected: 'N"},
        {" infected: 'p", "N", " infected: \\x27p' infected: 'N"},
        {"/p", " infected: 'q", "/p' infected: ' infected: \\x27q"},
        {"/p", "n' infected: ", "/p' infected: 'n\\x27 infected: "},
        {" infected: ", "N", "\\x20infected: ' infected: 'N"},
    };
    for (const auto& c : cases) {
        const std::string line = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, c.path, c.name);
        EXPECT_EQ(line, "403 File '" + c.written + "'\n");
        const size_t split = line.find("' infected: '");
        EXPECT_EQ(split, line.rfind("' infected: '")) << c.written;
        EXPECT_EQ(unescape(line.substr(10, split - 10)), c.path);
        EXPECT_EQ(unescape(line.substr(split + 13, line.size() - split - 15)), c.name);
    }

    // Cut to the limit right after "' infected: ": the quote that would open a separator there
    // does not fit escaped, so the path ends before it.
    const std::string fixed = "403 File '' infected: 'N'\n";
    const std::string kept(1023 - fixed.size() - 12, 'p');
    const std::string line = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, kept + "' infected: more", "N");
    EXPECT_EQ(line, "403 File '" + kept + "' infected:' infected: 'N'\n");
    EXPECT_EQ(line.find("' infected: '"), line.rfind("' infected: '"));
}

TEST(ScanProtocolReply, ACutNeverSplitsAHexEscape) {
    const std::string fixed = "403 File '' infected: 'N'\n";
    const std::string kept(1023 - fixed.size() - 3, 'p');
    const std::string line = scan_protocol::infectedLine(scan_protocol::kInfectedFinal, kept + "\x01", "N");
    EXPECT_EQ(line, "403 File '" + kept + "' infected: 'N'\n");
}

}  // namespace
