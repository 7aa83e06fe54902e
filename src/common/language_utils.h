// Loading and installing a program's user-interface translation, and the identifier-to-locale map.
#pragma once

#include <QLocale>
#include <QString>

class QApplication;
#include <map>
#include <string>

namespace LanguageUtils {

// The product's translations folder: the install path followed by "/translations".
const QString& translationsFolder();

// Loads the program's translation for the language whose English display name is exactly
// `languageName` (for example "Russian - By TARVEL"): the file `prefix` + the language's file
// part from `folder`, installed application-wide; when the language is unknown or its file
// fails to load, the plain "english" file from `folder` instead. A language with a locale code
// also gets Qt's own translation "qt_<code>" (for "tr" from `folder`, otherwise from Qt's
// translations directory). Failures and the Qt outcome go to the system log under `appName`.
// A later call replaces what an earlier one installed.
void loadLanguage(const std::string& languageName, const QString& folder, const QString& prefix,
                  const QString& appName);

// The program's start-up call: loads the language chosen in the configuration's options from the
// translations folder, as loadLanguage does. The translators are installed application-wide,
// so `application` only marks that a running application is required.
void setLanguage(QApplication& application, const QString& filePrefix, const QString& appName);

// Identifier to Qt language, for the five languages the product translates itself.
const std::map<unsigned int, QLocale::Language>& getLocales();
// The locale of `lcid`'s language with any country; English for an identifier not in the map.
QLocale getLocaleById(unsigned int lcid);

}  // namespace LanguageUtils
