// CLimitTextEdit: cutting at the limit, for pasted and typed text, and plain text kept plain.
#include <gtest/gtest.h>

#include <QTest>

#include "common/widgets/limit_text_edit.h"

namespace {

TEST(LimitTextEdit, CutsPastedAndTypedTextAtTheLimit) {
    CLimitTextEdit edit;
    edit.setLengthLimit(5);
    edit.insertPlainText(QStringLiteral("abcdefgh"));
    EXPECT_EQ(edit.toPlainText(), "abcde");
    EXPECT_EQ(edit.textCursor().position(), 5);

    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("vwxyz12"));
    EXPECT_EQ(edit.toPlainText(), "vwxyz");

    edit.setLengthLimit(2);  // a lower limit cuts what is there
    EXPECT_EQ(edit.toPlainText(), "vw");

    CLimitTextEdit unset;  // the initial limit 0 keeps nothing
    unset.insertPlainText(QStringLiteral("x"));
    EXPECT_EQ(unset.toPlainText(), "");
}

// Cutting used to put the text back as possible markup, so "<b>" vanished with what followed.
TEST(LimitTextEdit, CutTextThatLooksLikeMarkupStaysLiteral) {
    CLimitTextEdit edit;
    edit.setLengthLimit(6);
    edit.insertPlainText(QStringLiteral("<b>x</b>y"));
    EXPECT_EQ(edit.toPlainText(), "<b>x</");
}

// Regression: a cut through a character outside the BMP kept half of its surrogate pair.
TEST(LimitTextEdit, CutKeepsSurrogatePairsWhole) {
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    ASSERT_EQ(emoji.size(), 2);
    CLimitTextEdit edit;
    edit.setLengthLimit(4);
    edit.insertPlainText(QStringLiteral("abc") + emoji + QStringLiteral("d"));
    EXPECT_EQ(edit.toPlainText(), "abc");
    edit.clear();
    edit.insertPlainText(QStringLiteral("ab") + emoji + QStringLiteral("d"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("ab") + emoji);
}

}  // namespace
