// The language loader against small translation files built for the test, with its
// system-log lines captured from syslog's copy on standard error.
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <string>
#include <vector>

#include "common/lang_helper.h"
#include "common/language_utils.h"

namespace {

const char* const kSyslogIdent = "tvl-lang-test";

// Collects what the process sends to syslog while it lives: openlog's LOG_PERROR copies each
// line to standard error, which is redirected into a file meanwhile.
class SyslogCapture {
public:
    SyslogCapture() {
        openlog(kSyslogIdent, LOG_PERROR, LOG_USER);
        m_file.open();
        std::fflush(stderr);
        m_savedStderr = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~SyslogCapture() { restore(); }

    // The messages, without the "ident: " that syslog puts before each.
    std::vector<std::string> lines() {
        restore();
        const std::string prefix = std::string(kSyslogIdent) + ": ";
        std::vector<std::string> messages;
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const std::string line = raw.toStdString();
            if (line.compare(0, prefix.size(), prefix) == 0) {
                messages.push_back(line.substr(prefix.size()));
            }
        }
        return messages;
    }

private:
    void restore() {
        if (m_savedStderr >= 0) {
            std::fflush(stderr);
            dup2(m_savedStderr, STDERR_FILENO);
            close(m_savedStderr);
            m_savedStderr = -1;
            closelog();
        }
    }

    QTemporaryFile m_file;
    int m_savedStderr = -1;
};

std::string tr(const char* context, const char* source) {
    return QCoreApplication::translate(context, source).toStdString();
}

TEST(LanguageLoader, LoadsByDisplayNameFallsBackAndLogs) {
    struct Case {
        const char* languageName;
        std::vector<const char*> files;  // translation files present in the folder
        const char* prefix;
        const char* appName;
        const char* programText;  // what the installed program translation says
        const char* ownQtText;    // what a Qt translation from the program's folder says
        const char* qtCancel;     // a text of Qt's own Russian translation
        std::vector<std::string> log;
    };
    const std::vector<const char*> all = {
        "english", "logviewer_russian", "logviewer_turkish", "logviewer_german", "qt_tr", "qt_ru"};
    // clang-format off
    const Case cases[] = {
        // Qt's Russian comes from Qt's folder, never from the program's (that qt_ru is a decoy).
        {"Russian - By TARVEL", all, "logviewer_", "LOGVIEWER", "logviewer_russian", "QtBase", "Отменить", {"LOGVIEWER MAIN: loading qt_ru is OK"}},
        // A file part or another letter case names no language: silent fallback, no Qt texts.
        {"russian", all, "logviewer_", "LOGVIEWER", "english", "QtBase", "Cancel", {}},
        {"RUSSIAN - BY TARVEL", all, "logviewer_", "LOGVIEWER", "english", "QtBase", "Cancel", {}},
        {"", all, "logviewer_", "LOGVIEWER", "english", "QtBase", "Cancel", {}},
        {"%s%s%n", all, "logviewer_", "LOGVIEWER", "english", "QtBase", "Cancel", {}},
        // Turkish takes Qt's texts from the program's own folder.
        {"Turkish - By TARVEL", all, "logviewer_", "LOGVIEWER", "logviewer_turkish", "qt_tr", "Cancel", {"LOGVIEWER MAIN: loading qt_tr is OK"}},
        {"Turkish - By TARVEL", {"english", "logviewer_turkish"}, "logviewer_", "LOGVIEWER", "logviewer_turkish", "QtBase", "Cancel", {"LOGVIEWER MAIN: error while loading qt_tr"}},
        // A row without a locale code loads no Qt translation.
        {"German - By Community", all, "logviewer_", "LOGVIEWER", "logviewer_german", "QtBase", "Cancel", {}},
        // A known language whose file is missing is logged by its file part, then English loads.
        {"Russian - By TARVEL", {"english", "qt_ru"}, "logviewer_", "LOGVIEWER", "english", "QtBase", "Cancel", {"LOGVIEWER MAIN: error while loading russian"}},
        {"German - By Community", all, "cfg_", "VEXDIAGNOSTIC", "english", "QtBase", "Cancel", {"VEXDIAGNOSTIC MAIN: error while loading german"}},
        // Without an English file the built-in texts stay.
        {"Klingon", {"logviewer_russian"}, "logviewer_", "LOGVIEWER", "Program", "QtBase", "Cancel", {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.languageName) + " with prefix " + c.prefix);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (const char* file : c.files) {
            const QString name = QString::fromUtf8(file) + ".qm";
            ASSERT_TRUE(QFile::copy(QStringLiteral(LANG_FIXTURE_DIR "/") + name, folder.filePath(name))) << file;
        }

        SyslogCapture syslogLines;
        LanguageUtils::loadLanguage(c.languageName, folder.path(), c.prefix, c.appName);
        EXPECT_EQ(syslogLines.lines(), c.log);

        EXPECT_EQ(tr("Probe", "Program"), c.programText);
        EXPECT_EQ(tr("Probe", "QtBase"), c.ownQtText);
        EXPECT_EQ(tr("QProgressDialog", "Cancel"), c.qtCancel);
    }
}

TEST(LanguageTable, LookupsByIdentifier) {
    std::vector<int> codes = {7, 8, 9};
    LangHelper::Instance()->getAllLangCodes(codes);
    ASSERT_EQ(codes.size(), LangHelper::Instance()->items().size());
    EXPECT_EQ(codes.front(), 1025);
    EXPECT_EQ(codes.back(), 3098);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_TRUE(std::adjacent_find(codes.begin(), codes.end()) == codes.end());

    EXPECT_STREQ(LangHelper::Instance()->getLangName(1049), "Russian - By TARVEL");
    EXPECT_EQ(LangHelper::Instance()->getLangName(9999), nullptr);
    EXPECT_STREQ(LangHelper::Instance()->items().front().filePart, "english");

    // The locale map knows only the product's own five languages; Arabic falls back to English.
    EXPECT_EQ(LanguageUtils::getLocaleById(1025).language(), QLocale::English);
    EXPECT_EQ(LanguageUtils::getLocaleById(2052).language(), QLocale::Chinese);
    EXPECT_EQ(LanguageUtils::getLocaleById(1055).language(), QLocale::Turkish);
    EXPECT_EQ(LanguageUtils::getLocales().size(), 5u);
}

}  // namespace
