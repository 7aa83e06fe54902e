// Fuzz target: the log filters' text condition row. Its WHERE fragment must prepare in SQLite as
// one statement and select exactly the rows that a plain substring match selects (SQLite's LIKE
// folds ASCII case only). The input: a first byte whose low bit picks "Contains" (0) or "Does
// Not Contain" (1), then NUL-separated texts: what the user typed, then the column values.
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "logviewer/filters/text_setting_widget.h"

namespace {

QString asciiLower(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = text.find('\0', pos);
        pieces.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) {
            return pieces;
        }
        pos = end + 1;
    }
}

struct Row {
    CTextSettingWidget* widget = nullptr;
    QLineEdit* text = nullptr;
    QComboBox* contain = nullptr;
    sqlite3* db = nullptr;
};

Row& row() {
    static Row* r = [] {
        static int argc = 1;
        static char name[] = "fuzz_text_row";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        auto* made = new Row;
        made->widget = new CTextSettingWidget();
        made->text = made->widget->findChild<QLineEdit*>("m_leText");
        made->contain = made->widget->findChild<QComboBox*>("m_cbbContain");
        if (!made->text || !made->contain || sqlite3_open(":memory:", &made->db) != SQLITE_OK ||
            sqlite3_exec(made->db, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            std::abort();
        }
        return made;
    }();
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Row& r = row();
    const bool contains = (data[0] & 1) == 0;
    const std::vector<std::string> pieces = split(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const QString typed = QString::fromUtf8(pieces[0].data(), static_cast<int>(pieces[0].size()));
    r.contain->setCurrentIndex(contains ? 0 : 1);
    r.text->setText(typed);
    const QString fragment = r.widget->getFiltStr(QStringLiteral("v"));
    const QString needle = r.text->text().trimmed();  // the line edit keeps at most its maximum length
    if (needle.isEmpty() != fragment.isEmpty()) {
        std::abort();  // a blank text is no condition, any other text is one
    }
    if (fragment.isEmpty()) {
        return 0;
    }

    // The rows: the values given, and the text itself so that something matches.
    std::vector<QString> values{needle, QStringLiteral("x") + needle.toUpper() + QStringLiteral("y")};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        values.push_back(QString::fromUtf8(pieces[i].data(), static_cast<int>(pieces[i].size())));
    }
    sqlite3_exec(r.db, "DELETE FROM t", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(r.db, "INSERT INTO t (id, v) VALUES (?, ?)", -1, &insert, nullptr);
    std::set<int> expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QByteArray utf8 = values[i].toUtf8();
        sqlite3_bind_int(insert, 1, static_cast<int>(i));
        sqlite3_bind_text(insert, 2, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::abort();
        }
        sqlite3_reset(insert);
        if (asciiLower(values[i]).contains(asciiLower(needle)) == contains) {
            expected.insert(static_cast<int>(i));
        }
    }
    sqlite3_finalize(insert);

    const QByteArray sql = (QStringLiteral("SELECT id FROM t WHERE") + fragment).toUtf8();
    sqlite3_stmt* select = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(r.db, sql.constData(), sql.size(), &select, &tail) != SQLITE_OK || !select ||
        tail != sql.constData() + sql.size()) {
        std::abort();  // the fragment broke the statement, or left text after it
    }
    std::set<int> selected;
    while (sqlite3_step(select) == SQLITE_ROW) {
        selected.insert(sqlite3_column_int(select, 0));
    }
    sqlite3_finalize(select);
    if (selected != expected) {
        std::abort();
    }
    return 0;
}
