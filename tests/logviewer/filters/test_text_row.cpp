// The text row: the exact pattern and condition, literal matching of every tricky character on the
// real Alerts table, a randomised comparison with a reference match, and its signals.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <map>
#include <random>

#include "filter_test_db.h"
#include "logviewer/filters/text_setting_widget.h"
#include "row_access.h"

namespace {

QLineEdit* textOf(CTextSettingWidget& row) {
    return part<QLineEdit>(row, "m_leText");
}
QComboBox* operatorOf(CTextSettingWidget& row) {
    return part<QComboBox>(row, "m_cbbContain");
}

TEST(TextRow, PatternAndConditionHaveTheirExactForm) {
    // The % on both sides makes it a substring match. The ESCAPE clause belongs to the returned
    // value because LIKE in SQLite has no escape character unless one is named. Were the
    // backslashes doubled after the wildcards were escaped, the added ones would double too, and
    // the wildcard behind them would be live again.
    EXPECT_EQ(getSqlLikeValue("ab"), QString("'%ab%' ESCAPE '\\'"));
    // Backslashes doubled first, then % and _ escaped, then quotes doubled.
    EXPECT_EQ(getSqlLikeValue("a'b%_\\c"), QString("'%a''b\\%\\_\\\\c%' ESCAPE '\\'"));
    // A double quote has no meaning inside a single-quoted SQL string, so it passes unchanged.
    EXPECT_EQ(getSqlLikeValue("say \"x\""), QString("'%say \"x\"%' ESCAPE '\\'"));

    CTextSettingWidget row;
    EXPECT_EQ(titleOf(row), "Location");
    // The blanks around the text are dropped before the pattern is made.
    textOf(row)->setText("  ab ");
    EXPECT_EQ(row.getFiltStr("Advice"), QString(" ( Advice LIKE '%ab%' ESCAPE '\\' ) "));
    operatorOf(row)->setCurrentIndex(1);
    EXPECT_EQ(operatorOf(row)->currentText(), "Does Not Contain");
    EXPECT_EQ(row.getFiltStr("Advice"), QString(" ( Advice NOT LIKE '%ab%' ESCAPE '\\' ) "));
    row.setTitle("Treat As");
    EXPECT_EQ(titleOf(row), "Treat As");
}

TEST(TextRow, BlankTextGivesNoConditionUnderEitherOperator) {
    CTextSettingWidget row;
    // Blank text must not become the pattern '%%'. That would match all rows with a value, so the
    // row would hide those holding NULL, and under "Does Not Contain" it would hide everything.
    for (const char* text : {"", "   ", "\t"}) {
        textOf(row)->setText(text);
        for (int op : {0, 1}) {
            operatorOf(row)->setCurrentIndex(op);
            EXPECT_EQ(row.getFiltStr("Advice"), QString()) << text;
        }
        EXPECT_FALSE(row.needRefreshWhenDeleted());
    }
    // Blanks around a letter do not make the text blank, so this row does have a condition.
    textOf(row)->setText(" x ");
    EXPECT_TRUE(row.needRefreshWhenDeleted());
}

// The Advice values every matching test runs over, by Id.
class TextRowOnAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        // Many values come with a near twin, such as "a_b" and "axb" or "it's" and "its", which
        // would be selected too if the special character acted as a wildcard or got lost. The
        // accented words are split into two literals because the c after the hex escape would
        // otherwise be read as another hex digit.
        for (const char* value : {"100%", "100 percent", "a_b", "axb", "it's", "its", "back\\slash", "backslash",
                                  "say \"hi\"", "say hi", "MiXeD Case",
                                  "\xc3\x89"
                                  "clair",
                                  "\xc3\xa9"
                                  "clair",
                                  "a'b%_\\c", "%1 %L1 %99", "  padded  "}) {
            m_ids[value] = m_db.insert("Alerts", {{"Advice", std::string(value)}});
        }
        // Kept out of m_ids, so the expected sets built from that map cannot contain the NULL row.
        m_nullId = m_db.insert("Alerts", {{"Advice", nullptr}});
    }
    std::set<int64_t> idsOf(std::initializer_list<const char*> values) {
        std::set<int64_t> ids;
        for (const char* value : values) {
            // at() throws for a value that was not seeded, so a misspelt one fails the test
            // instead of quietly shrinking the expected set.
            ids.insert(m_ids.at(value));
        }
        return ids;
    }
    std::set<int64_t> matched(const QString& text, bool contains) {
        CTextSettingWidget row;
        textOf(row)->setText(text);
        // Index 0 is "Contains" and 1 is "Does Not Contain".
        operatorOf(row)->setCurrentIndex(contains ? 0 : 1);
        return m_db.select("Alerts", row.getFiltStr("Advice"));
    }

    FilterTestDb m_db;
    // Keyed by the value, so the seeded values must differ: a duplicate would overwrite the id of
    // the first.
    std::map<std::string, int64_t> m_ids;
    int64_t m_nullId = 0;
};

TEST_F(TextRowOnAlerts, EveryCharacterOfTheTextMatchesOnlyItself) {
    struct Case {
        QString text;
        std::set<int64_t> expected;
    };
    // A single "%" selects the three values that hold a percent sign, and unescaped it would
    // select all but NULL. The last two texts contain quotes and SQL words; they stay inside the
    // string literal, so they are searched for as text and found nowhere.
    const Case cases[] = {
        {"%", idsOf({"100%", "a'b%_\\c", "%1 %L1 %99"})},
        {"_", idsOf({"a_b", "a'b%_\\c"})},
        {"'", idsOf({"it's", "a'b%_\\c"})},
        {"\\", idsOf({"back\\slash", "a'b%_\\c"})},
        {"\"", idsOf({"say \"hi\""})},
        {"a'b%_\\c", idsOf({"a'b%_\\c"})},
        {"  mixed case  ", idsOf({"MiXeD Case"})},  // trimmed; ASCII letters in any case
        {"d c", idsOf({"MiXeD Case"})},             // inner spaces kept
        {"\xc3\xa9"
         "clair",
         idsOf({"\xc3\xa9"
                "clair"})},  // other letters only themselves
        {"clair", idsOf({"\xc3\x89"
                         "clair",
                         "\xc3\xa9"
                         "clair"})},
        {"%1 %L1", idsOf({"%1 %L1 %99"})},
        {"' OR 1=1 --", {}},
        {"x') OR ('1'='1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(matched(c.text, true), c.expected);
        // Does Not Contain takes every other row that has a value: NULL satisfies neither.
        std::set<int64_t> others;
        // Builds the exact complement among the rows with a value, so each case checks both
        // operators against one expectation.
        for (const auto& [value, id] : m_ids) {
            if (!c.expected.count(id)) {
                others.insert(id);
            }
        }
        EXPECT_EQ(matched(c.text, false), others);
    }
}

// Texts too long for a LIKE pattern still select exactly the rows holding them; a NUL is no condition.
TEST(TextRowLongText, PatternsSQLiteWouldRefuseStillSelectExactlyTheRowsHoldingTheText) {
    // 17000 characters of three bytes make 51000 bytes. SQLite's default limit for a LIKE pattern
    // is 50000 and counts bytes, so a check on the number of characters would miss this case.
    const std::string euros = [] {
        std::string text;
        for (int i = 0; i < 17000; ++i) {
            text += "\xe2\x82\xac";
        }
        return text;
    }();
    // The text alone would fit, but escaping doubles it to 50002 bytes and the outer wildcards add
    // two more.
    const std::string percents(25001, '%');
    struct Case {
        std::string typed;
        std::string holder;  // a value that contains it, with other text around
    };
    // The third text starts with a capital Q and its holder with "zq", so whatever replaces LIKE
    // for long texts has to ignore ASCII case and handle the quote as well.
    const Case cases[] = {
        {percents, "x" + percents + "y"},
        {euros, "A" + euros},
        {"Q'" + std::string(30000, '_'), "zq'" + std::string(30000, '_')},  // quotes and case too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        FilterTestDb db;
        const int64_t holder = db.insert("Alerts", {{"Advice", c.holder}});
        const int64_t other = db.insert("Alerts", {{"Advice", std::string("plain")}});
        // Three bytes less, which is one whole euro sign or three single characters. It must not
        // match, so the text cannot simply be cut to a length that LIKE accepts.
        const int64_t shorter = db.insert("Alerts", {{"Advice", c.typed.substr(0, c.typed.size() - 3)}});
        db.insert("Alerts", {{"Advice", nullptr}});
        CTextSettingWidget row;
        part<QLineEdit>(row, "m_leText")->setMaxLength(100000);
        part<QLineEdit>(row, "m_leText")->setText(QString::fromStdString(c.typed));
        EXPECT_EQ(db.select("Alerts", row.getFiltStr("Advice")), (std::set<int64_t>{holder}));
        part<QComboBox>(row, "m_cbbContain")->setCurrentIndex(1);
        // The negated form also has to leave out the NULL row, just as NOT LIKE does for short
        // texts.
        EXPECT_EQ(db.select("Alerts", row.getFiltStr("Advice")), (std::set<int64_t>{other, shorter}));
    }
    CTextSettingWidget row;
    // The length is passed because a plain C string would end at the NUL and leave "ab", which is
    // a normal condition.
    part<QLineEdit>(row, "m_leText")->setText(QString::fromLatin1("ab\0cd", 5));
    EXPECT_EQ(row.getFiltStr("Advice"), QString());
    EXPECT_FALSE(row.needRefreshWhenDeleted());
}

// An ASCII-case-insensitive substring test, as SQLite's LIKE compares.
bool referenceContains(const std::string& value, const std::string& needle) {
    // Changes the bytes A to Z and no others, so the two bytes of an accented letter stay intact
    // and the result does not depend on the C locale.
    auto lower = [](std::string s) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return s;
    };
    return lower(value).find(lower(needle)) != std::string::npos;
}

TEST(TextRowRandomised, MatchesExactlyWhatAReferenceSubstringTestMatches) {
    // Few symbols, and mostly the ones LIKE or SQL treat specially, so that short random texts
    // match often enough to be worth comparing.
    const std::vector<std::string> alphabet = {"a", "A", " ", "'", "\"", "%", "_", "\\", "1", "\xc3\xa9"};
    // The seed is fixed, so a failure can be repeated with the same standard library. The
    // distributions may draw differently in another one.
    std::mt19937 random(20261226);
    auto randomText = [&](int minLength, int maxLength) {
        std::string text;
        // Counts symbols and not bytes, since the last symbol of the alphabet takes two.
        const int length = std::uniform_int_distribution<int>(minLength, maxLength)(random);
        for (int i = 0; i < length; ++i) {
            text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        }
        return text;
    };
    FilterTestDb db;
    // Keyed by id and not by value, because short random values, the empty one among them, can
    // occur twice.
    std::map<int64_t, std::string> values;
    for (int i = 0; i < 60; ++i) {
        const std::string value = randomText(0, 8);
        values[db.insert("Alerts", {{"Advice", value}})] = value;
    }
    db.insert("Alerts", {{"Advice", nullptr}});

    CTextSettingWidget row;
    for (int round = 0; round < 300; ++round) {
        const std::string typed = randomText(1, 5);
        // The row trims its text, so the reference has to search for the trimmed form. The stored
        // values keep their blanks.
        const std::string needle = QString::fromStdString(typed).trimmed().toStdString();
        // A text of blanks gives no condition, so there would be no match to compare.
        if (needle.empty()) {
            continue;
        }
        SCOPED_TRACE("typed [" + typed + "]");
        std::set<int64_t> contains;
        std::set<int64_t> lacks;
        // Puts each value into exactly one of the two sets. The NULL row is not in the map and so
        // is expected from neither operator.
        for (const auto& [id, value] : values) {
            (referenceContains(value, needle) ? contains : lacks).insert(id);
        }
        part<QLineEdit>(row, "m_leText")->setText(QString::fromStdString(typed));
        // Set again in each round, since the row is reused and the round before left it on "Does
        // Not Contain".
        part<QComboBox>(row, "m_cbbContain")->setCurrentIndex(0);
        // ASSERT ends the test at the first difference, with the typed text in the trace, instead
        // of repeating it for the remaining rounds.
        ASSERT_EQ(db.select("Alerts", row.getFiltStr("Advice")), contains);
        part<QComboBox>(row, "m_cbbContain")->setCurrentIndex(1);
        ASSERT_EQ(db.select("Alerts", row.getFiltStr("Advice")), lacks);
    }
}

TEST(TextRow, EveryEditAndOperatorChangeSignalsAndRemoveNamesTheRow) {
    CTextSettingWidget row;
    QSignalSpy changed(&row, &CTextSettingWidget::sig_filtChanged);
    QSignalSpy removed(&row, &CTextSettingWidget::sig_remove);
    QTest::keyClicks(textOf(row), "abc");
    // Three keys give three signals, and the operator change adds a fourth.
    EXPECT_EQ(changed.count(), 3);
    operatorOf(row)->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 4);
    QTest::mouseClick(part<QPushButton>(row, "m_pbRemove"), Qt::LeftButton);
    ASSERT_EQ(removed.count(), 1);
    // The panel needs this pointer to know which of its rows to take out.
    EXPECT_EQ(removed.at(0).at(0).value<QWidget*>(), &row);
}

}  // namespace
