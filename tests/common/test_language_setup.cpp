// The programs' start-up call of the language loader: the language chosen in the installed
// configuration file, the translation from the installed translations folder. Runs in a private
// mount namespace, where /opt/TARVEL/QVS is a fresh tmpfs folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <fstream>
#include <string>

#include "common/language_utils.h"
#include "common/package_info.h"
#include "config/config.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

bool installPathIsPrivate() {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type;
    std::string rest;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        if ((point == "/opt" || point == "/opt/TARVEL" || point == PackageInfo::g_installPath) && type == "tmpfs") {
            return true;
        }
    }
    return false;
}

TEST(LanguageSetup, UsesTheConfiguredLanguageAndTheInstalledTranslations) {
    if (!installPathIsPrivate()) {
        GTEST_SKIP() << "needs a private install path (run through ctest)";
    }
    const QString install = QString::fromStdString(PackageInfo::g_installPath);
    ASSERT_TRUE(QDir().mkpath(install + "/etc"));
    ASSERT_TRUE(QDir().mkpath(install + "/translations"));

    std::string config = readFile(GOLDEN_CONFIG);
    const std::string from = "<LanguageName>English(United States) - Default</LanguageName>";
    const auto at = config.find(from);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, from.size(), "<LanguageName>Russian - By TARVEL</LanguageName>");
    writeFile(PackageInfo::g_installPath + "/etc/TARVEL.xml", config);
    ASSERT_TRUE(QFile::copy(LANG_FIXTURE_DIR "/logviewer_russian.qm", install + "/translations/logviewer_russian.qm"));

    // A decoy of the same name in a "translations" folder below the working folder: the loader
    // must take the installed file, whatever folder the program was started from.
    TempDir decoy;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(decoy.file("translations"))));
    ASSERT_TRUE(QFile::copy(LANG_FIXTURE_DIR "/logviewer_german.qm",
                            QString::fromStdString(decoy.file("translations/logviewer_russian.qm"))));
    const QString startFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(decoy.path())));

    // As the programs start: the configuration is read first, then the language is loaded.
    ASSERT_TRUE(Config::Instance()->read());
    LanguageUtils::setLanguage(*qApp, "logviewer_", "LOGVIEWER");
    QDir::setCurrent(startFolder);
    EXPECT_EQ(QCoreApplication::translate("Probe", "Program").toStdString(), "logviewer_russian");
}

}  // namespace
