// The language table.
#include "lang_helper.h"

// Holds the table of languages and answers lookups by their numeric code. The first Instance()
// call builds the one object, even if several threads arrive together, and it is never deleted, so
// it stays usable during exit. The constructor fills m_items and then indexes it by lcid; the two
// getters read only that index.
LangHelper* LangHelper::Instance() {
    static LangHelper* s_instance = new LangHelper();
    return s_instance;
}

LangHelper::LangHelper()
    : m_items{
          {1033, "English(United States) - Default", "english", "English(United States) - Default", "en"},
          {2052, "Chinese Simplified - By TARVEL", "chinese_s", "中文(简体) - By TARVEL", "zh_CN"},
          {1028, "Chinese Traditional - By TARVEL", "chinese_t", "中文(繁體) - By TARVEL", "zh_TW"},
          {1049, "Russian - By TARVEL", "russian", "Русский - By TARVEL", "ru"},
          {1055, "Turkish - By TARVEL", "turkish", "Türkçe - By TARVEL", "tr"},
          {1025, "Arabic - By Community", "arabic", "العربية - By Community", "ar"},
          {1046, "Brasil - By Community", "brazilian", "Português (Brasil) - By Community", ""},
          {1026, "Bulgarian - By Community", "bulgarian", "Български - By Community", ""},
          {1050, "Croatian - By Community", "croatian", "hrvatski - By Community", ""},
          {1029, "Czech - By Community", "czech", "Čeština (Czech) - By Community", ""},
          {1043, "Dutch - By Community", "dutch", "Nederlands - By Community", ""},
          {1061, "Estonian - By Community", "estonian", "Eesti keel - By Community", ""},
          {1036, "French - By Community", "french", "Français - By Community", ""},
          {1031, "German - By Community", "german", "Deutsch - By Community", ""},
          {1032, "Greek - By Community", "greek", "ελληνικά - By Community", ""},
          {1038, "Hungarian - By Community", "hungarian", "Magyar - By Community", ""},
          {1040, "Italian - By Community", "italian", "Italiano - By Community", ""},
          {1045, "Polish - By Community", "polish", "Polski - By Community", ""},
          {3098, "Serbian - By Community", "serbian", "српски - By Community", ""},
          // The Slovak native name is the English one, as the product has always shown it.
          {1051, "Slovak - By Community", "slovak", "Slovak - By Community", ""},
          {1034, "Spanish - By Community", "spanish", "Español - By Community", ""},
          {1053, "Swedish - By Community", "swedish", "Svenska - By Community", ""},
          // Joined with an en dash, not a hyphen, as the product has always shown it.
          {1058, "Ukrainian - By Community", "ukrainian", "Українська – By Community", ""},
      } {
    // Copies each row into the index. The codes must stay distinct: with a repeated lcid the later
    // row would replace the earlier one here, while m_items kept both.
    for (const _LangItem& item : m_items) {
        m_byLcid[item.lcid] = item;
    }
}

// Returns null for a code that is not in the table, such as 1, so callers must check before using
// the text. find() adds no empty entry for an unknown code, as operator[] would.
const char* LangHelper::getLangName(int lcid) const {
    const auto found = m_byLcid.find(lcid);
    return found == m_byLcid.end() ? nullptr : found->second.englishName;
}

// Whatever the caller had in the vector is dropped. The codes come in the order of the map, which
// need not be that of the table.
void LangHelper::getAllLangCodes(std::vector<int>& codes) const {
    codes.clear();
    codes.reserve(m_byLcid.size());
    for (const auto& entry : m_byLcid) {
        codes.push_back(entry.first);
    }
}
