// The scan line protocol end to end: every command with its reply and what becomes of the
// connection, the file rules, folder walks, engine failures and hostile or careless clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "daemon_harness.h"
#include "support/file_text.h"

using namespace tcpd_test;

namespace {

// Drives a running daemon through client connections and checks two things: the exact reply bytes
// and, from the engine's call log, which files were really handed over. One fixture shares a
// single daemon and file tree across its tests, so scan counts there are taken as differences
// between two readings of the log. The other gives each test its own folder and launches the
// daemon only when the files are ready, with the engine faults that the test chooses. Both stop
// the daemon before checking its exit status and the log. The helpers for very long paths work
// through folder descriptors and need explicit cleanup.
constexpr off_t kMaxScanSize = 0x1400000;

// A file of the given size that holds the marker at its start and is otherwise a hole.
void writeSizedInfected(const std::string& path, off_t size, const std::string& name) {
    // The NUL ends the name inside the file. Everything after this head is never written and reads
    // back as zeros.
    const std::string head = "TVL-STANDIN-INFECTED:" + name + std::string(1, '\0');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The size is set first and the head is then written inside it, so the file keeps exactly the
    // requested size as long as that is no smaller than the head. A failed assertion returns from
    // this helper only, not from the test set-up that called it.
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    close(fd);
}

// The answer to a word that is no command, and also to blank input. It leaves the connection open,
// which is what makes it usable as a probe.
const std::string kProbeReply = "500 command unrecognized\n";

// Whether the daemon still serves this connection.
bool stillOpen(Client& client) {
    return ask(client, "probe") == kProbeReply;
}

// Reads the rest of a connection that the daemon closes.
std::string readToClose(Client& client) {
    bool closed = false;
    // On a timeout the text read so far is still returned, so the caller's comparison shows what
    // did arrive as well as the failure recorded below.
    std::string all = client.readUntilClosed(10s, closed);
    EXPECT_TRUE(closed) << "the daemon kept the connection open";
    return all;
}

// A daemon for the whole suite, with a tree of files to scan.
class ScanProtocol : public ::testing::Test {
protected:
    // Runs once, before the first test. The early return leaves s_daemon null, as does a failed
    // assertion before the launch; SetUp then skips or fails each test instead of letting it use a
    // null pointer.
    static void SetUpTestSuite() {
        if (!isolationProblem().empty()) {
            return;
        }
        s_folder = new DaemonFolder();
        const std::string d = data();
        makeFolder(d);
        writeFile(d + "/clean.txt", "nothing to see");
        writeFile(d + "/second.txt", "the line after the first");
        writeFile(d + "/infected.bin", infectedContent("Eicar.Test"));
        writeFile(d + "/empty", "");
        ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
        // One mebibyte in size but with no data written, so it is all hole. CommandTable expects
        // it to be answered as clean without reaching the engine, unlike exact20, which is mostly
        // hole but has a written start.
        const int sparse = open((d + "/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(ftruncate(sparse, 1 << 20), 0);
        close(sparse);
        // These two sit on either side of the size limit: 20971520 bytes (20 MiB) must still be
        // scanned, 20971521 must not. Both hold the marker, so a wrong comparison shows up as a
        // changed reply.
        writeSizedInfected(d + "/exact20", kMaxScanSize, "Big.Exact");
        writeSizedInfected(d + "/over20", kMaxScanSize + 1, "Big.Over");
        ASSERT_EQ(symlink((d + "/infected.bin").c_str(), (d + "/link-infected").c_str()), 0);
        makeFolder(d + "/sub");
        ASSERT_EQ(symlink((d + "/sub").c_str(), (d + "/link-folder").c_str()), 0);
        // A link whose target does not exist. It is answered with 404, while the links above,
        // whose targets exist, get 200.
        ASSERT_EQ(symlink((d + "/nowhere").c_str(), (d + "/dangling").c_str()), 0);
        // Binding is enough to create the socket file that the scan command meets; nothing listens
        // on it. The descriptor is closed in TearDownTestSuite.
        s_socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (d + "/socket").c_str());
        ASSERT_EQ(bind(s_socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        // The raw static pointer takes over ownership here and TearDownTestSuite deletes it. The
        // tree is built before the launch, and waitReady must succeed before a test connects.
        s_daemon = Daemon::launch(*s_folder).release();
        ASSERT_TRUE(s_daemon->waitReady());
    }

    static void TearDownTestSuite() {
        // The log is read after the daemon has exited, so calls made during shutdown are included,
        // and before the folder holding it is deleted. With a skipped suite both pointers are null
        // and the deletes below do nothing.
        if (s_daemon != nullptr) {
            s_daemon->terminate();
            EXPECT_EQ(s_daemon->waitExit(), 0);
            EXPECT_EQ(contractBreaches(readCallLog(s_folder->callLogPath())), std::vector<std::string>{});
        }
        delete s_daemon;
        delete s_folder;
        if (s_socketFd >= 0) {
            close(s_socketFd);
        }
        s_daemon = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override {
        const std::string problem = isolationProblem();
        if (!problem.empty()) {
            GTEST_SKIP() << problem;
        }
        // Turns a suite set-up that stopped halfway into a plain failure of each test.
        ASSERT_NE(s_daemon, nullptr);
    }

    static std::string data() { return s_folder->path() + "/data"; }
    static std::vector<Call> calls() { return readCallLog(s_folder->callLogPath()); }

    static DaemonFolder* s_folder;
    static Daemon* s_daemon;
    static int s_socketFd;
};

DaemonFolder* ScanProtocol::s_folder = nullptr;
Daemon* ScanProtocol::s_daemon = nullptr;
int ScanProtocol::s_socketFd = -1;

TEST_F(ScanProtocol, CommandTable) {
    const std::string d = data();
    const std::string infectedReply = "403 File '" + d + "/infected.bin' infected: 'Eicar.Test'\n";
    struct Row {
        std::string sent;
        std::string reply;
        bool staysOpen;
    };
    const Row rows[] = {
        {std::string(1, '\0') + "scan " + d + "/clean.txt", kProbeReply, true},  // the text ends at the NUL
        {"   ", kProbeReply, true},
        {"\r\n", kProbeReply, true},
        {"foo bar", kProbeReply, true},
        {"SCAN", "501 syntax error in arguments\n", true},
        {"scan \t \r\n", "501 syntax error in arguments\n", true},
        {"  ScAn \t " + d + "/clean.txt  extra words  ", "200 ok\n", true},
        {"SCAN " + d + "/infected.bin\r\n", infectedReply, true},
        {"scan " + d + "/missing", "404 file not found\n", true},
        {"scan " + d + "/dangling", "404 file not found\n", true},
        {"scan " + d + "/link-infected", "200 ok\n", true},  // links are never scanned
        {"scan " + d + "/link-folder", "200 ok\n", true},
        {"scan " + d + "/empty", "200 ok\n", true},
        {"scan " + d + "/fifo", "200 ok\n", true},
        {"scan " + d + "/sparse", "200 ok\n", true},
        {"scan " + d + "/socket", "200 ok\n", true},
        {"scan /dev/null", "200 ok\n", true},
        {"scan " + d + "/exact20", "403 File '" + d + "/exact20' infected: 'Big.Exact'\n", true},
        {"scan " + d + "/over20", "200 ok\n", true},
        // One read is one command: the second line is not looked at.
        {"scan " + d + "/infected.bin\nscan " + d + "/second.txt\n", infectedReply, true},
        {"quit", "", false},
        {"  QuIt now\r\n", "", false},
    };
    // The daemon and its engine's call log are shared by the suite: count only this test's calls.
    const auto before = calls();
    // Each row gets its own connection, so a row that ends in quit, or a reply left over from one
    // row, cannot disturb the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.sent));
        auto client = Client::connect();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send(row.sent));
        if (row.staysOpen) {
            EXPECT_EQ(client->readLine(), row.reply);
            EXPECT_TRUE(stillOpen(*client));
        } else {
            EXPECT_EQ(readToClose(*client), row.reply);
        }
    }

    // Files that the rules skip never reach the engine; the others are scanned once per command.
    const auto after = calls();
    // Counts how often the engine was given this path during the table, as the later total minus
    // the earlier one. Tests that ran before on the same daemon therefore do not matter.
    const auto scansOf = [&](const std::string& path) {
        return targetsCreatedFor(after, path) - targetsCreatedFor(before, path);
    };
    // The first seven are skipped because of what they are. /second.txt is an ordinary file and is
    // listed because it is named only in the second line of a two-line command, which must not be
    // run.
    for (const char* skipped :
         {"/link-infected", "/link-folder", "/empty", "/fifo", "/sparse", "/socket", "/over20", "/second.txt"}) {
        EXPECT_EQ(scansOf(d + skipped), 0) << skipped;
    }
    EXPECT_EQ(scansOf("/dev/null"), 0);
    EXPECT_EQ(scansOf(d + "/exact20"), 1);
    // Two rows mention clean.txt, but the one that starts with a NUL is empty as a command, which
    // leaves one scan.
    EXPECT_EQ(scansOf(d + "/clean.txt"), 1);
    // Two scans: the plain SCAN row and the first line of the two-line row. The row that names the
    // link to this file adds none.
    EXPECT_EQ(scansOf(d + "/infected.bin"), 2);
}

TEST_F(ScanProtocol, FolderScanStreamsHitsBreadthFirstAndCloses) {
    const std::string tree = data() + "/tree";
    makeFolder(tree);
    makeFolder(tree + "/sub");
    makeFolder(tree + "/sub/deeper");
    makeFolder(tree + "/sub/empty");
    makeFolder(data() + "/outside");
    writeFile(tree + "/a.bin", infectedContent("Level.One"));
    writeFile(tree + "/clean.txt", "clean");
    writeFile(tree + "/sub/b.bin", infectedContent("Level.Two"));
    writeFile(tree + "/sub/deeper/c.bin", infectedContent("Level.Three"));
    writeFile(data() + "/outside/d.bin", infectedContent("Not.Followed"));
    // If the walk followed either of these links, d.bin would appear as a Not.Followed hit and
    // break the exact comparison of replies below.
    ASSERT_EQ(symlink((data() + "/outside").c_str(), (tree + "/sub/to-outside").c_str()), 0);
    ASSERT_EQ(symlink((data() + "/outside/d.bin").c_str(), (tree + "/to-d").c_str()), 0);

    struct Case {
        std::string sent;
        std::string root;  // how paths start in the replies: the folder exactly as sent
    };
    // The root is used as the client wrote it, without tidying. With a trailing slash the hit is
    // therefore reported as tree//a.bin, with two slashes.
    for (const Case& c : {Case{"scan " + tree, tree}, Case{"scan " + tree + "/", tree + "/"}}) {
        SCOPED_TRACE(c.sent);
        auto client = Client::connect();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send(c.sent));
        // Each hit is written when it is found, before the walk ends.
        EXPECT_EQ(client->readLine(), "403-File '" + c.root + "/a.bin' infected: 'Level.One'\n");
        // A hyphen after 403 marks a hit with more to come. When the walk ends, the last hit is
        // repeated with a space in place of the hyphen and the connection closes. Three infected
        // files thus give four lines, the first of which was read above.
        EXPECT_EQ(readToClose(*client), "403-File '" + c.root + "/sub/b.bin' infected: 'Level.Two'\n" + "403-File '" +
                                            c.root + "/sub/deeper/c.bin' infected: 'Level.Three'\n" + "403 File '" +
                                            c.root + "/sub/deeper/c.bin' infected: 'Level.Three'\n");
    }

    makeFolder(data() + "/quiet");
    makeFolder(data() + "/quiet/inner");
    writeFile(data() + "/quiet/inner/ok.txt", "clean");
    // One folder has only a clean file further down and the other is empty. Both must give a
    // single 200 line and then close, as a folder scan with hits does.
    for (const std::string& folder : {data() + "/quiet", data() + "/sub"}) {
        SCOPED_TRACE(folder);
        auto client = Client::connect();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send("scan " + folder));
        EXPECT_EQ(readToClose(*client), "200 ok\n");
    }
}

TEST_F(ScanProtocol, FolderScanFinishesEachDepthBeforeTheNext) {
    // Two folders each with a file and a subfolder holding a file: depth first, whichever folder
    // is listed first, gives a depth-3 hit before the other folder's depth-2 hit.
    const std::string tree = data() + "/levels";
    // Parents come before their children, starting with the tree itself for the empty suffix,
    // because each makeFolder call relies on the folder above being there.
    for (const char* folder : {"", "/one", "/two", "/one/deep", "/two/deep"}) {
        makeFolder(tree + folder);
    }
    for (const char* file : {"/one/x.bin", "/two/y.bin", "/one/deep/p.bin", "/two/deep/q.bin"}) {
        writeFile(tree + file, infectedContent("Depth"));
    }
    auto client = Client::connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("scan " + tree));
    std::vector<size_t> depths;
    // The closing line starts with "403 File", with a space, so it ends the loop and the repeated
    // last hit is not counted twice. An empty line from a read that timed out ends it too.
    for (std::string line = client->readLine(); line.rfind("403-File", 0) == 0; line = client->readLine()) {
        // The path starts at offset 10, the length of "403-File '", and runs up to the separator
        // before the name.
        const std::string path = line.substr(10, line.find("' infected: '") - 10);
        // Depth is the number of slashes after the tree's own path: /one/x.bin gives 2 and
        // /one/deep/p.bin gives 3.
        depths.push_back(static_cast<size_t>(std::count(path.begin() + tree.size(), path.end(), '/')));
    }
    // Only the depths are compared, since the order of entries within one folder is up to the file
    // system. A depth-first walk would give 2, 3, 2, 3.
    EXPECT_EQ(depths, (std::vector<size_t>{2, 2, 3, 3}));
}

// Workers wait for commands a second at a time; an idle connection is not cut at that rhythm.
TEST_F(ScanProtocol, AnIdleConnectionStaysOpenPastTheWorkersWait) {
    auto client = Client::connect();
    ASSERT_TRUE(client);
    // Long enough to cover two full one-second waits with nothing sent.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(stillOpen(*client));
}

TEST_F(ScanProtocol, CommandSplitAcrossReadsRunsOnceAsAWhole) {
    const std::string d = data();
    const std::string infectedReply = "403 File '" + d + "/infected.bin' infected: 'Eicar.Test'\n";
    struct Case {
        std::vector<std::string> pieces;  // sent one at a time, each read on its own
        std::string reply;
    };
    const Case cases[] = {
        {{"S", "CAN " + d + "/clean.txt"}, "200 ok\n"},
        {{"sc", "a", "n " + d + "/infected.bin\n"}, infectedReply},
        {{"scan ", " \t", d + "/infected.bin"}, infectedReply},
        {{"  qu", "it\n"}, ""},
        {{"SCAN ", "\r\n"}, "501 syntax error in arguments\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pieces));
        auto client = Client::connect();
        ASSERT_TRUE(client);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            // The short wait has two uses: it shows that the incomplete piece drew no answer, and
            // it gives the daemon time to read that piece by itself before the next one is sent.
            // Without it the pieces could arrive in one read and the test would prove nothing
            // about joining them.
            if (i > 0) {
                // Nothing is answered for a piece that is not yet a command.
                EXPECT_EQ(client->readLine(300ms), "");
            }
            ASSERT_TRUE(client->send(c.pieces[i]));
        }
        if (c.reply.empty()) {
            EXPECT_EQ(readToClose(*client), "");
        } else {
            EXPECT_EQ(client->readLine(), c.reply);
            EXPECT_TRUE(stillOpen(*client));
        }
    }
}

TEST_F(ScanProtocol, SeveralCommandsOnOneConnectionAreEachAnswered) {
    const std::string d = data();
    auto client = Client::connect();
    ASSERT_TRUE(client);
    // Every request waits for its reply before the next is sent. That matters because one read is
    // taken as one command, so requests sent back to back could merge and the later ones be lost.
    // Three rounds show that no reply, errors included, leaves anything behind that affects the
    // next command.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(ask(*client, "scan " + d + "/clean.txt"), "200 ok\n");
        EXPECT_EQ(ask(*client, "scan " + d + "/infected.bin\n"),
                  "403 File '" + d + "/infected.bin' infected: 'Eicar.Test'\n");
        EXPECT_EQ(ask(*client, "scan " + d + "/missing"), "404 file not found\n");
        EXPECT_EQ(ask(*client, "scan"), "501 syntax error in arguments\n");
        EXPECT_EQ(ask(*client, "hello\r\n"), kProbeReply);
    }
    ASSERT_TRUE(client->send("quit\n"));
    EXPECT_EQ(readToClose(*client), "");
}

TEST_F(ScanProtocol, FileNameWithLineBreaksCannotForgeReplyLines) {
    const std::string folder = data() + "/forged";
    makeFolder(folder);
    // The file name holds real line breaks. Written unescaped, its middle part would reach the
    // client as a separate line reading "200 ok".
    writeFile(folder + "/evil\n200 ok\nx", infectedContent("Bad\r\nName"));
    auto client = Client::connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("scan " + folder));
    // The doubled backslashes stand for the two characters backslash and n, or backslash and r, in
    // the reply. The name from the engine is escaped in the same way as the path.
    const std::string line = "'" + folder + "/evil\\n200 ok\\nx' infected: 'Bad\\r\\nName'\n";
    EXPECT_EQ(readToClose(*client), "403-File " + line + "403 File " + line);
}

TEST_F(ScanProtocol, OversizedInputIsTakenInChunksOfOneRead) {
    auto client = Client::connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send(std::string(5000, 'a')));
    // At most 1024 bytes per read: at least five commands, each unrecognised.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(client->readLine(), kProbeReply) << i;
    }
    client->send("quit");
    bool closed = false;
    const std::string rest = client->readUntilClosed(5s, closed);
    EXPECT_TRUE(closed);
    // Replies to any further reads may still be waiting, so the rest need not be empty. Its length
    // must be a multiple of the 25 characters of one reply.
    EXPECT_EQ(rest.size() % kProbeReply.size(), 0u);
}

// Daemons with the stand-in engine told to misbehave.
class ScanWithEngineFaults : public ::testing::Test {
protected:
    // Prepares files only. Each test calls start itself once its tree is complete, because the
    // faults are passed through the daemon's environment at launch.
    void SetUp() override {
        const std::string problem = isolationProblem();
        if (!problem.empty()) {
            GTEST_SKIP() << problem;
        }
        makeFolder(m_folder.path() + "/data");
        writeFile(data() + "/infected.bin", infectedContent("Eicar.Test"));
    }
    void start(const Environment& environment) {
        m_daemon = Daemon::launch(m_folder, environment);
        ASSERT_TRUE(m_daemon->waitReady());
    }
    // Tests that go through several faults call this directly and then clear m_daemon, so the
    // framework's own call at the end finds no daemon and does nothing. The same check covers a
    // skipped test, for which TearDown still runs.
    void TearDown() override {
        if (m_daemon) {
            m_daemon->terminate();
            EXPECT_EQ(m_daemon->waitExit(), 0);
            EXPECT_EQ(contractBreaches(readCallLog(m_folder.callLogPath())), std::vector<std::string>{});
        }
    }
    std::string data() const { return m_folder.path() + "/data"; }

    // Declared before m_daemon on purpose: members are destroyed in reverse order, so the daemon
    // object goes before the folder it works in.
    DaemonFolder m_folder;
    std::unique_ptr<Daemon> m_daemon;
};

TEST_F(ScanWithEngineFaults, ScannerStartFailureClosesWithoutReply) {
    for (const char* failing : {"CreateScanner", "QueryComponent"}) {
        SCOPED_TRACE(failing);
        start({{"TVL_STANDIN_FAIL", failing}});
        // The file and the folder each cause one attempt to start a scanner, which is why the
        // expected call lists below hold the same sequence twice.
        for (const std::string& path : {data() + "/infected.bin", data()}) {
            auto client = Client::connect();
            ASSERT_TRUE(client);
            ASSERT_TRUE(client->send("scan " + path));
            EXPECT_EQ(readToClose(*client), "");
        }
        // A scanner whose factory could not be had is released at once, and never stopped.
        std::vector<std::string> scannerCalls;
        // Keeps only the calls that concern a scanner's life. CreateTargetByPath and Stop are let
        // through so that an unexpected one makes the comparison fail.
        for (const auto& call : readCallLog(m_folder.callLogPath())) {
            if (call.op == "CreateScanner" || call.op == "QueryComponent" || call.op == "Stop" || call.op == "Close" ||
                call.op == "Release" || call.op == "CreateTargetByPath") {
                scannerCalls.push_back(call.op);
            }
        }
        // If CreateScanner itself fails there is no object to release, so the call stands alone.
        // If QueryComponent fails the scanner already exists and must be released.
        const std::vector<std::string> expected =
            std::string(failing) == "CreateScanner"
                ? std::vector<std::string>{"CreateScanner", "CreateScanner"}
                : std::vector<std::string>{"CreateScanner", "QueryComponent", "Release",
                                           "CreateScanner", "QueryComponent", "Release"};
        EXPECT_EQ(scannerCalls, expected);
        TearDown();
        m_daemon.reset();
        // The next fault uses the same log path and compares its calls exactly, so the old entries
        // have to go. This must follow TearDown, which still reads the log.
        unlink(m_folder.callLogPath().c_str());
    }
}

TEST_F(ScanWithEngineFaults, TargetOrScanFailureCountsAsClean) {
    for (const char* failing : {"CreateTargetByPath", "ScanTarget"}) {
        SCOPED_TRACE(failing);
        start({{"TVL_STANDIN_FAIL", failing}});
        {
            auto client = Client::connect();
            ASSERT_TRUE(client);
            // The file does hold the marker, so a 200 here comes from the engine's failure and not
            // from clean content. Unlike a scanner that cannot start, this failure still gets an
            // answer and keeps the connection.
            EXPECT_EQ(ask(*client, "scan " + data() + "/infected.bin"), "200 ok\n");
            EXPECT_TRUE(stillOpen(*client));
            auto folderClient = Client::connect();
            ASSERT_TRUE(folderClient);
            ASSERT_TRUE(folderClient->send("scan " + data()));
            EXPECT_EQ(readToClose(*folderClient), "200 ok\n");
        }
        TearDown();
        m_daemon.reset();
    }
}

TEST_F(ScanWithEngineFaults, ClientGoneBeforeItsRepliesDoesNotEndTheDaemon) {
    // With infected.bin this makes 41 hits. At 10 ms each a walk takes at least 410 ms, which
    // leaves plenty of lines to write after the client has gone.
    for (int i = 0; i < 40; ++i) {
        writeFile(data() + "/hit" + std::to_string(i), infectedContent("Many"));
    }
    start({{"TVL_STANDIN_DELAY_MS", "10"}});
    for (int round = 0; round < 3; ++round) {
        auto client = Client::connect();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send("scan " + data()));
        // Waiting for the first hit proves that the walk is under way and writing before the
        // connection is reset.
        ASSERT_EQ(client->readLine().substr(0, 9), "403-File ");
        client->abort();  // the daemon's next lines go to a reset connection
    }
    std::this_thread::sleep_for(600ms);  // the walks write on after the resets
    // Writing to a reset connection raises SIGPIPE by default, which would end the whole process.
    // The scan below then shows that the daemon still serves new clients.
    ASSERT_TRUE(m_daemon->running());
    auto client = Client::connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(ask(*client, "scan " + data() + "/infected.bin"),
              "403 File '" + data() + "/infected.bin' infected: 'Eicar.Test'\n");
}

TEST_F(ScanWithEngineFaults, LongPathAndUnterminatedNameStayWithinOneLine) {
    // A relative path of nearly 1000 characters still fits one command; the folder walk below
    // builds the absolute form, longer still.
    std::string relative = "data";
    // Four folders of 200 characters bring the path to 808, and the folder and file added below
    // bring it to 968. With "scan " in front that is 973 bytes, under the 1024 of one read, and
    // each component stays below the usual limit of 255 for one name.
    for (char c = 'a'; c < 'e'; ++c) {
        relative += "/" + std::string(200, c);
        makeFolder(m_folder.path() + "/" + relative);
    }
    relative += "/" + std::string(150, 'e');
    makeFolder(m_folder.path() + "/" + relative);
    relative += "/long.bin";
    writeFile(m_folder.path() + "/" + relative, infectedContent("Long"));
    start({{"TVL_STANDIN_LONG_NAME", "1"}});

    // The engine filled all 133 bytes of the name; the line keeps the name and cuts the path.
    const std::string name = "Long" + std::string(129, 'X');
    const std::string tail = "' infected: '" + name + "'\n";
    // A full line is 1023 characters. The prefix with its quote takes 10 and the tail 148, so 865
    // characters of the 968-character path are shown. The first assertion keeps the subtraction
    // for the shown part from wrapping around on a short line.
    auto checkLine = [&](const std::string& line, const std::string& prefix, const std::string& path) {
        ASSERT_GT(line.size(), prefix.size() + 2 + tail.size());
        EXPECT_EQ(line.size(), 1023u);
        EXPECT_EQ(line.substr(0, prefix.size() + 2), prefix + " '");
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        const std::string shown = line.substr(prefix.size() + 2, line.size() - prefix.size() - 2 - tail.size());
        EXPECT_EQ(path.substr(0, shown.size()), shown);
    };
    auto client = Client::connect();
    ASSERT_TRUE(client);
    checkLine(ask(*client, "scan " + relative), "403 File", relative);
    EXPECT_TRUE(stillOpen(*client));

    auto folderClient = Client::connect();
    ASSERT_TRUE(folderClient);
    const std::string absolute = m_folder.path() + "/" + relative;
    // The walk starts at the absolute path of the first folder, so its replies carry absolute
    // paths. The tree holds one infected file, hence one hit line, its repeat as the closing line,
    // and nothing more.
    ASSERT_TRUE(folderClient->send("scan " + data() + "/" + std::string(200, 'a')));
    checkLine(folderClient->readLine(), "403-File", absolute);
    checkLine(folderClient->readLine(), "403 File", absolute);
    EXPECT_EQ(readToClose(*folderClient), "");
}

TEST_F(ScanWithEngineFaults, FolderWalkEndsSoonAfterItsClientLeaves) {
    const std::string wide = data() + "/wide";
    makeFolder(wide);
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        writeFile(wide + "/" + std::to_string(i), "clean");
    }
    start({{"TVL_STANDIN_DELAY_MS", "2"}});  // a walk of at least six seconds
    auto scans = [&] {
        const auto ops = opsOf(readCallLog(m_folder.callLogPath()));
        return std::count(ops.begin(), ops.end(), "ScanTarget");
    };
    // A client can leave by an orderly close or by a reset, which reach the daemon in different
    // ways; the walk has to notice both.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        auto client = Client::connect();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->send("scan " + wide));
        std::this_thread::sleep_for(300ms);
        if (reset) {
            client->abort();
        } else {
            // This is the smart pointer's reset: it destroys the client and so closes the
            // connection normally.
            client.reset();
        }
        // A few hundred entries at 2 ms each, then the walk notices.
        std::this_thread::sleep_for(1500ms);
        const auto afterLeaving = scans();
        std::this_thread::sleep_for(500ms);
        // A walk still running would add roughly 250 scans in this half second at 2 ms each, so an
        // unchanged count means it has stopped.
        EXPECT_EQ(scans(), afterLeaving) << "the walk went on without its client";
    }
    // The log covers both rounds. Even a walk that ran through all 1.8 seconds of a round's first
    // two waits could make only about 900 scans, so two rounds stay well below the 3000 files of
    // one full walk.
    EXPECT_LT(scans(), kFiles);
}

// Makes a chain of folders below parent through descriptors, since the whole path is longer
// than the system takes in one call; returns the descriptor of the last one.
int makeDeepChain(const std::string& parent, int levels, const std::string& component) {
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        // The result is not checked: a folder that already exists is fine, and after any other
        // failure the openat below yields -1, which ends the loop and is returned. On success the
        // caller owns the returned descriptor and must close it.
        mkdirat(fd, component.c_str(), 0755);
        const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

void writeAt(int folderFd, const char* name, const std::string& content) {
    const int fd = openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

// Removes what makeDeepChain made (the temporary folder's removal works by whole paths).
void removeDeepChain(int parentFd, const std::string& component) {
    const int fd = openat(parentFd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Goes to the bottom first, since a folder can only be removed once it is empty. The recursion
    // ends where the component can no longer be opened; on the way back up the two known file
    // names are removed, then the folder itself. A file with another name would keep its folder,
    // and all those above it, in place.
    removeDeepChain(fd, component);
    for (const char* name : {"deep.bin", "mid.bin"}) {
        unlinkat(fd, name, 0);
    }
    close(fd);
    unlinkat(parentFd, component.c_str(), AT_REMOVEDIR);
}

// The path of levels folders of the component below parent.
std::string chainPath(const std::string& parent, int levels, const std::string& component) {
    std::string path = parent;
    for (int i = 0; i < levels; ++i) {
        path += "/" + component;
    }
    return path;
}

// The path shown in a 403 line (the line is cut to its limit at the path's end).
std::string shownPath(const std::string& line) {
    // Searching for the last separator gives the end of the path, and the first " '" gives its
    // start, just after the opening quote.
    const size_t start = line.find(" '") + 2;
    return line.substr(start, line.rfind("' infected: '") - start);
}

// Hides /proc from the daemon (it shares the test's private mount namespace) while it lives.
class ProcHidden {
public:
    ProcHidden() { m_ok = mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k") == 0; }
    // Unmounts only what the constructor mounted; after a failed mount this would otherwise take
    // away the real /proc. The detach works even while something still has the mount in use.
    ~ProcHidden() {
        if (m_ok) {
            umount2("/proc", MNT_DETACH);
        }
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

constexpr int kShallowLevels = 10;  // about 2600 bytes: within the system's path limit
constexpr int kDeepLevels = 20;     // over 5000 bytes
// One name of 250 characters is within the usual 255-byte limit, so only the length of the whole
// path can cause trouble. Each level adds 251 bytes with its slash.
const std::string kComponent(250, 'l');

TEST_F(ScanWithEngineFaults, InfectedFileBelowAPathTooLongForTheSystemIsScannedAndNamedByItsPath) {
    const std::string root = data() + "/long";
    makeFolder(root);
    const int middle = makeDeepChain(root, kShallowLevels, kComponent);
    ASSERT_GE(middle, 0);
    writeAt(middle, "mid.bin", infectedContent("Mid.Level"));
    // The second half starts from the middle folder by its whole path, which still fits at ten
    // levels. Building in two halves also gives a descriptor for placing mid.bin.
    const int bottom =
        makeDeepChain(chainPath(root, kShallowLevels, kComponent), kDeepLevels - kShallowLevels, kComponent);
    ASSERT_GE(bottom, 0);
    writeAt(bottom, "deep.bin", infectedContent("Too.Deep"));
    close(bottom);
    close(middle);
    const std::string deepPath = chainPath(root, kDeepLevels, kComponent) + "/deep.bin";
    ASSERT_GT(deepPath.size(), 5000u);

    start({});
    auto client = Client::connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("scan " + root));
    // The file at the middle level must come first, because the walk finishes each depth before
    // going deeper.
    const std::string midLine = client->readLine();
    EXPECT_EQ(midLine.substr(0, 10), "403-File '");
    EXPECT_NE(midLine.find("' infected: 'Mid.Level'\n"), std::string::npos);
    const std::string deepLine = client->readLine();
    const std::string finalLine = client->readLine();
    EXPECT_EQ(readToClose(*client), "");
    for (const auto& [line, prefix] : {std::pair{deepLine, "403-File '"}, std::pair{finalLine, "403 File '"}}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(0, 10), prefix);
        EXPECT_EQ(line.size(), 1023u);  // cut at the line limit, like every reply
        EXPECT_NE(line.find("' infected: 'Too.Deep'\n"), std::string::npos);
        // The part shown must be the beginning of the file's real path. The /proc form that the
        // engine receives must not leak into the reply.
        const std::string shown = shownPath(line);
        EXPECT_EQ(deepPath.compare(0, shown.size(), shown), 0) << "not the file's real path";
    }

    // The engine got a path it can open, naming the file through its folder's descriptor.
    int shortPaths = 0;
    for (const auto& call : readCallLog(m_folder.callLogPath())) {
        EXPECT_LT(call.get("path").size(), 4096u);
        // mid.bin has a path short enough to be passed as it is, so only deep.bin takes the
        // descriptor form. It counts once although the reply names it in two lines.
        if (call.op == "CreateTargetByPath" && call.get("path").rfind("/proc/self/fd/", 0) == 0) {
            EXPECT_EQ(call.get("path").substr(call.get("path").size() - 9), "/deep.bin");
            ++shortPaths;
        }
    }
    EXPECT_EQ(shortPaths, 1);
    // Comes before the loop because the loop checks that a message is absent, which means little
    // while messages may still be on their way.
    SyslogCapture::instance().sync();
    for (const auto& entry : m_daemon->syslog()) {
        EXPECT_EQ(entry.text.find("not scanned"), std::string::npos) << entry.text;
    }
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeDeepChain(rootFd, kComponent);
    close(rootFd);
}

TEST_F(ScanWithEngineFaults, FolderWithAFileThatCannotBeHandedToTheEngineIsNotReportedClean) {
    const std::string root = data() + "/unreachable";
    makeFolder(root);
    const int bottom = makeDeepChain(root, kDeepLevels, kComponent);
    ASSERT_GE(bottom, 0);
    writeAt(bottom, "deep.bin", "clean");
    close(bottom);
    start({});

    // A lambda that returns a value cannot use the ASSERT macros, so a failed connection is
    // recorded and an empty reply returned.
    auto scanRoot = [&] {
        auto client = Client::connect();
        EXPECT_TRUE(client);
        if (!client) {
            return std::string();
        }
        EXPECT_TRUE(client->send("scan " + root));
        return readToClose(*client);
    };
    EXPECT_EQ(scanRoot(), "200 ok\n");  // scanned, through the folder's descriptor
    {
        // Without /proc the long path cannot be shortened: the folder's reply says so.
        ProcHidden hidden;
        ASSERT_TRUE(hidden.ok()) << strerror(errno);
        EXPECT_EQ(scanRoot(), "451 some files could not be scanned\n");
    }
    // The one file is deep.bin. The 4095 is the system's path limit of 4096 bytes less the
    // terminating NUL.
    EXPECT_TRUE(m_daemon->waitForLog("folder scan of " + root +
                                     ": 1 files not scanned, their paths are longer than 4095 bytes"));
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    removeDeepChain(rootFd, kComponent);
    close(rootFd);
}

}  // namespace
