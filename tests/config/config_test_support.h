// Helpers of the configuration library tests: in-memory documents from text, printed nodes and
// the golden settings file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/string_format.h"
#include "config/dom_node.h"
#include "support/file_text.h"

namespace cfgtest {

inline std::string goldenPath() {
    return TARVEL_GOLDEN_CONFIG;
}

inline std::string goldenText() {
    return readFile(goldenPath());
}

// Parses `xml` into `doc` with the file's parse options; fails the test when it is not XML.
inline void parseInto(VEXConfig::DomDocument& doc, const std::string& xml) {
    const pugi::xml_parse_result result = doc.load_string(xml.c_str(), pugi::parse_default);
    ASSERT_TRUE(result) << result.description();
}

// Replaces the first `from` in `text`; fails the test when there is none.
inline void replaceText(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t pos = text.find(from);
    ASSERT_NE(pos, std::string::npos) << from;
    text.replace(pos, from.size(), to);
}

// The document printed as the settings file is saved: declaration, tab indents.
inline std::string printDocument(const pugi::xml_document& doc) {
    VEXConfig::XMLStringWriter writer;
    doc.save(writer, "\t", pugi::format_default, pugi::encoding_auto);
    return writer.str();
}

// One element printed without declaration, tab-indented, starting at depth 0.
inline std::string printNode(const pugi::xml_node& node) {
    VEXConfig::XMLStringWriter writer;
    node.print(writer, "\t", pugi::format_default, pugi::encoding_auto, 0);
    return writer.str();
}

// The names of an element's child elements, in order.
inline std::vector<std::string> childNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element) {
            names.emplace_back(child.name());
        }
    }
    return names;
}

// An element parsed from text, as a freshly loaded file holds it.
class ParsedElement {
public:
    explicit ParsedElement(const std::string& xml) { parseInto(m_doc, xml); }
    // The root element, as the lvalue the records' read and write take.
    VEXConfig::DomNode& node() {
        m_node = m_doc.document_element();
        return m_node;
    }
    std::string printed() const { return printNode(m_doc.document_element()); }

private:
    VEXConfig::DomDocument m_doc;
    VEXConfig::DomNode m_node;
};

// A record written into a new element named `element`, printed as a save stores it.
template <typename Record>
std::string written(const Record& record, const char* element) {
    VEXConfig::DomDocument doc;
    VEXConfig::DomNode node = doc.append_child(element);
    record.write(node);
    return printNode(node);
}

// The lock type another process sees over the whole file at `path` (F_UNLCK when none).
inline short lockSeenByAnotherProcess(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_GETLK, &probe) != 0) {
            _exit(100);
        }
        _exit(probe.l_type);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? static_cast<short>(WEXITSTATUS(status)) : -1;
}

// Runs the disabled test `name` ("Suite.DISABLED_Case") of this program in a process of its
// own, for a case that needs the process-wide state (the Config singleton, the default logger)
// as a new process has it; fails when that run fails (its output comes before).
inline void runInFreshProcess(const std::string& name) {
    const std::string filter = "--gtest_filter=" + name;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/proc/self/exe", "fresh-process", filter.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in a process of its own";
}

}  // namespace cfgtest
