// The number row: each operator's exact condition and the rows it selects on Jobs.CompleteCode,
// and that SQL only ever receives an integer the row parsed itself, under three locales.
#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QValidator>

#include "filter_test_db.h"
#include "logviewer/filters/number_setting_widget.h"
#include "row_access.h"

namespace {

QLineEdit* textOf(CNumberSettingWidget& row) {
    return part<QLineEdit>(row, "m_leText");
}
QComboBox* operatorOf(CNumberSettingWidget& row) {
    return part<QComboBox>(row, "m_cbbContain");
}

// Sets the default locale for one test and puts the C locale back after it.
class LocaleScope {
public:
    // Changes the default for the whole process, so a row has to be built inside the scope to be
    // tested under that locale.
    explicit LocaleScope(const char* name) { QLocale::setDefault(QLocale(QLatin1String(name))); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

TEST(NumberRow, EachOperatorGivesItsConditionAndSelectsItsRows) {
    FilterTestDb db;
    // The values lie on both sides of the two operands. With 5, the six operators select six
    // different sets, so two swapped operators cannot go unnoticed. With -5 some sets coincide,
    // for example those of "greater than" and "not equal".
    const int64_t minus5 = db.insert("Jobs", {{"CompleteCode", int64_t{-5}}});
    const int64_t zero = db.insert("Jobs", {{"CompleteCode", int64_t{0}}});
    const int64_t five = db.insert("Jobs", {{"CompleteCode", int64_t{5}}});
    const int64_t seven = db.insert("Jobs", {{"CompleteCode", int64_t{7}}});
    // In SQL a comparison with NULL yields NULL and not true, and this holds for != as well.
    db.insert("Jobs", {{"CompleteCode", nullptr}});  // matches no operator

    struct Case {
        const char* name;
        const char* op;
        std::set<int64_t> withFive;
        std::set<int64_t> withMinusFive;
    };
    // The order is that of the combo box, because the loop uses the position in this array as the
    // combo index.
    const Case cases[] = {
        {"Equal", "=", {five}, {minus5}},
        {"Greater than", ">", {seven}, {zero, five, seven}},
        {"Greater than or Equal", ">=", {five, seven}, {minus5, zero, five, seven}},
        {"Less than", "<", {minus5, zero}, {}},
        {"Less than or Equal", "<=", {minus5, zero, five}, {minus5}},
        {"Not Equal", "!=", {minus5, zero, seven}, {zero, five, seven}},
    };
    CNumberSettingWidget row;
    EXPECT_EQ(titleOf(row), "Code");
    for (int index = 0; index < 6; ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        operatorOf(row)->setCurrentIndex(index);
        // Ties the index to the visible name, so a reordered combo box fails here and not in a
        // confusing row set later.
        EXPECT_EQ(operatorOf(row)->currentText(), c.name);
        textOf(row)->setText("5");
        EXPECT_EQ(row.getFiltStr("CompleteCode"), QString(" ( CompleteCode %1 5 ) ").arg(c.op));
        EXPECT_EQ(db.select("Jobs", row.getFiltStr("CompleteCode")), c.withFive);
        textOf(row)->setText("-5");
        EXPECT_EQ(row.getFiltStr("CompleteCode"), QString(" ( CompleteCode %1 -5 ) ").arg(c.op));
        EXPECT_EQ(db.select("Jobs", row.getFiltStr("CompleteCode")), c.withMinusFive);
    }
}

TEST(NumberRow, EmptyTextGivesNoConditionAndNeedsNoRefresh) {
    CNumberSettingWidget row;
    for (int index = 0; index < 6; ++index) {
        operatorOf(row)->setCurrentIndex(index);
        // A condition built from empty text would end after its operator and be broken SQL, so all
        // six operators have to return nothing.
        EXPECT_EQ(row.getFiltStr("CompleteCode"), QString());
    }
    // Follows the rule of getFiltStr: a row without a condition leaves the fragment unchanged when
    // it goes, so no refresh is due.
    EXPECT_FALSE(row.needRefreshWhenDeleted());
    textOf(row)->setText("3");
    EXPECT_TRUE(row.needRefreshWhenDeleted());
}

// What the text reads as under each locale: the integer in the condition, or no condition at all,
// never the text itself.
TEST(NumberRow, OnlyAWholeNumberInRangeReachesTheCondition) {
    struct Case {
        const char* locale;
        const char* text;
        const char* condition;  // null: no condition
    };
    // The accepted range runs from -2147483648 to 4294967295, that is, the signed and unsigned
    // 32-bit ranges together. Hex takes either case of the prefix but no sign, and comes out as a
    // positive decimal: 0x80070005 becomes 2147942405. Blanks, a plus sign and leading zeros
    // vanish, because the number is written anew from its parsed value.
    const Case cases[] = {
        {"C", "42", " ( CompleteCode = 42 ) "},
        {"C", " +7 ", " ( CompleteCode = 7 ) "},
        {"C", "007", " ( CompleteCode = 7 ) "},
        {"C", "-", nullptr},
        {"C", "+", nullptr},
        {"C", "2147483647", " ( CompleteCode = 2147483647 ) "},
        {"C", "-2147483648", " ( CompleteCode = -2147483648 ) "},
        {"C", "2147483648", " ( CompleteCode = 2147483648 ) "},
        {"C", "4294967295", " ( CompleteCode = 4294967295 ) "},
        {"C", "4294967296", nullptr},
        {"C", "-2147483649", nullptr},
        {"C", "0x80070005", " ( CompleteCode = 2147942405 ) "},
        {"C", "0X00000000", " ( CompleteCode = 0 ) "},
        {"C", "0xFFFFFFFF", " ( CompleteCode = 4294967295 ) "},
        {"C", "0x100000000", nullptr},
        {"C", "0x", nullptr},
        {"C", "0x-5", nullptr},
        {"C", "0xg", nullptr},
        {"C", "1,000", " ( CompleteCode = 1000 ) "},
        {"en_US", "1,000", " ( CompleteCode = 1000 ) "},
        {"en_US", "-12", " ( CompleteCode = -12 ) "},
        {"de_DE", "1.000", " ( CompleteCode = 1000 ) "},  // read as the locale groups digits
        {"de_DE", "1,5", nullptr},
        {"C", "1) OR (1=1", nullptr},
        {"C", "5; DROP TABLE Jobs", nullptr},
    };
    FilterTestDb db;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " [" + c.text + "]");
        // Has to precede the row, so that the row is built and read under the locale of the case.
        LocaleScope locale(c.locale);
        CNumberSettingWidget row;
        textOf(row)->setText(c.text);  // set from code, past the validator
        const QString condition = row.getFiltStr("CompleteCode");
        // A text that cannot be read has to give an empty string, not a 0, since 0 is a real code
        // and would select rows.
        EXPECT_EQ(condition, c.condition == nullptr ? QString() : QString(c.condition));
        db.select("Jobs", condition);  // prepares and runs
    }
}

// Codes of 2^31 and above, common as 0x8007xxxx, are typed in either form and select their rows.
TEST(NumberRow, CompletionCodesAbove2Pow31AreTypedInDecimalOrHexAndSelectTheirRows) {
    FilterTestDb db;
    // Stored as positive 64-bit values. Were the typed code forced into a signed 32-bit integer,
    // 0x80070005 would become -2147024891 and match nothing.
    const int64_t denied = db.insert("Jobs", {{"CompleteCode", int64_t{0x80070005}}});
    const int64_t highest = db.insert("Jobs", {{"CompleteCode", int64_t{0xFFFFFFFF}}});
    const int64_t ok = db.insert("Jobs", {{"CompleteCode", int64_t{0}}});
    for (const char* typed : {"0x80070005", "2147942405"}) {
        SCOPED_TRACE(typed);
        CNumberSettingWidget row;
        // The keys pass the validator one by one, so each beginning such as "0x" has to be let
        // through although it is no number yet. The next check shows that no key was lost.
        QTest::keyClicks(textOf(row), typed);
        EXPECT_EQ(textOf(row)->text(), typed);
        EXPECT_EQ(db.select("Jobs", row.getFiltStr("CompleteCode")), (std::set<int64_t>{denied}));
        operatorOf(row)->setCurrentIndex(2);  // Greater than or Equal
        // 4294967295 is the largest code the row accepts, and it counts as greater than
        // 2147942405. Read as signed it would be -1 and fall on the other side.
        EXPECT_EQ(db.select("Jobs", row.getFiltStr("CompleteCode")), (std::set<int64_t>{denied, highest}));
        operatorOf(row)->setCurrentIndex(3);  // Less than
        EXPECT_EQ(db.select("Jobs", row.getFiltStr("CompleteCode")), (std::set<int64_t>{ok}));
    }
}

TEST(NumberRow, TheValidatorRefusesLettersWhileTyping) {
    CNumberSettingWidget row;
    // The refused letter leaves the text as it was, so the next digit follows the 1 directly.
    QTest::keyClicks(textOf(row), "1a2");
    EXPECT_EQ(textOf(row)->text(), "12");
    const QValidator* validator = textOf(row)->validator();
    ASSERT_NE(validator, nullptr);
    int pos = 0;
    // These must be Invalid and not Intermediate, because a line edit still accepts Intermediate
    // input. 4294967296 is one above the limit, the hex number has nine digits, and z is no hex
    // digit. More typing cannot mend them.
    for (const char* beyond : {"21474836490", "4294967296", "0x123456789", "0xz"}) {
        // validate takes the text by reference and may change it, so it needs a string of its own.
        QString text = beyond;
        EXPECT_EQ(validator->validate(text, pos), QValidator::Invalid) << beyond;
    }
}

TEST(NumberRow, EveryEditAndOperatorChangeSignals) {
    CNumberSettingWidget row;
    QSignalSpy changed(&row, &CNumberSettingWidget::sig_filtChanged);
    QSignalSpy removed(&row, &CNumberSettingWidget::sig_remove);
    QTest::keyClicks(textOf(row), "12");
    // One signal for each key, so the filter follows the typing.
    EXPECT_EQ(changed.count(), 2);
    // The index has to differ from the current one, as a combo box does not report a change to the
    // same index.
    operatorOf(row)->setCurrentIndex(5);
    EXPECT_EQ(changed.count(), 3);
    QTest::mouseClick(part<QPushButton>(row, "m_pbRemove"), Qt::LeftButton);
    ASSERT_EQ(removed.count(), 1);
    // The signal carries the row itself, which lets one slot of the panel serve all its rows.
    EXPECT_EQ(removed.at(0).at(0).value<QWidget*>(), &row);
}

}  // namespace
