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

}  // namespace
