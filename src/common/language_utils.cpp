// The translation loader and the locale map.
#include "language_utils.h"

#include <syslog.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "config/config.h"
#include "lang_helper.h"
#include "package_info.h"

namespace {

const QString s_translationsFolder = QString::fromStdString(PackageInfo::g_installPath) + "/translations";

// The row whose English display name is `languageName`, byte for byte; null when none is.
const LangHelper::_LangItem* findLanguage(const std::string& languageName) {
    for (const LangHelper::_LangItem& item : LangHelper::Instance()->items()) {
        if (languageName == item.englishName) {
            return &item;
        }
    }
    return nullptr;
}

}  // namespace

namespace LanguageUtils {

const QString& translationsFolder() {
    return s_translationsFolder;
}

void setLanguage(QApplication& /*application*/, const QString& filePrefix, const QString& appName) {
    loadLanguage(Config::Instance()->getOptionsCopy().LanguageName, translationsFolder(), filePrefix, appName);
}

void loadLanguage(const std::string& languageName, const QString& folder, const QString& prefix,
                  const QString& appName) {
    static QTranslator translator;
    static QTranslator qtBaseTranslator;
    // A repeated call starts from a clean list instead of stacking a second copy of each.
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::removeTranslator(&qtBaseTranslator);

    const QByteArray appNameUtf8 = appName.toUtf8();
    bool loaded = false;
    QString localeCode;
    // Only the table's file part ever becomes part of a file name, never the configured text.
    if (const LangHelper::_LangItem* language = findLanguage(languageName)) {
        loaded = translator.load(prefix + QString::fromUtf8(language->filePart), folder);
        if (loaded) {
            localeCode = QString::fromUtf8(language->localeCode);
        } else {
            syslog(LOG_WARNING, "%s MAIN: error while loading %s", appNameUtf8.constData(), language->filePart);
        }
    }
    if (!loaded) {
        // The fallback file carries no prefix; its absence leaves the built-in texts.
        translator.load(QString::fromUtf8(LangHelper::Instance()->items().front().filePart), folder);
    }
    QCoreApplication::installTranslator(&translator);

    if (localeCode.isEmpty()) {
        return;
    }
    const QString qtFile = QStringLiteral("qt_%1").arg(localeCode);
    // The product ships its own Turkish translation of Qt's texts.
    const QString qtFolder =
        localeCode == QLatin1String("tr") ? folder : QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QByteArray qtFileUtf8 = qtFile.toUtf8();
    if (qtBaseTranslator.load(qtFile, qtFolder)) {
        QCoreApplication::installTranslator(&qtBaseTranslator);
        syslog(LOG_WARNING, "%s MAIN: loading %s is OK", appNameUtf8.constData(), qtFileUtf8.constData());
    } else {
        syslog(LOG_WARNING, "%s MAIN: error while loading %s", appNameUtf8.constData(), qtFileUtf8.constData());
    }
}

const std::map<unsigned int, QLocale::Language>& getLocales() {
    static const std::map<unsigned int, QLocale::Language> s_locales = {
        {1033, QLocale::English}, {2052, QLocale::Chinese}, {1028, QLocale::Chinese},
        {1049, QLocale::Russian}, {1055, QLocale::Turkish},
    };
    return s_locales;
}

QLocale getLocaleById(unsigned int lcid) {
    const auto& locales = getLocales();
    const auto found = locales.find(lcid);
    return QLocale(found == locales.end() ? QLocale::English : found->second, QLocale::AnyCountry);
}

}  // namespace LanguageUtils
