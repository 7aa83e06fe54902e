// The table of user-interface languages: identifiers, display names, translation file parts.
#pragma once

#include <map>
#include <vector>

class LangHelper {
public:
    // One language; all texts are UTF-8 literals with static storage.
    struct _LangItem {
        int lcid;                 // Windows locale identifier
        const char* englishName;  // how the configuration names the language
        const char* filePart;     // appended to a program's prefix to name its translation file
        const char* nativeName;
        const char* localeCode;  // Qt's own translation "qt_<code>"; empty for most rows
    };

    // Created on the first call, never destroyed.
    static LangHelper* Instance();

    // The English display name of the language `lcid`, or null when the table has none.
    const char* getLangName(int lcid) const;
    // Replaces `codes` with every identifier of the table, in ascending order.
    void getAllLangCodes(std::vector<int>& codes) const;
    // The rows in table order; the first is the fallback language.
    const std::vector<_LangItem>& items() const { return m_items; }

    LangHelper(const LangHelper&) = delete;
    LangHelper& operator=(const LangHelper&) = delete;

private:
    LangHelper();

    std::map<int, _LangItem> m_byLcid;
    std::vector<_LangItem> m_items;
};
