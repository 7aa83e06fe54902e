// QActiveLabel: click detection from press and release, the tag helpers and the hover.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "common/widgets/active_label.h"

namespace {

// Drives QActiveLabel with synthetic mouse and hover events and reads the outcome from its
// signals, text and address. The events are delivered synchronously, so a check can follow
// directly without an event loop. Bold and underline show up as tags around the raw text, and the
// hover tests build on this by comparing the tagged text before and after.
void hover(QWidget& widget, QEvent::Type type) {
    QEvent event(type);
    QApplication::sendEvent(&widget, &event);
}

TEST(ActiveLabel, ClickNeedsLeftPressAndReleaseInside) {
    struct Case {
        const char* name;
        Qt::MouseButton button;
        QPoint release;
        int clicks;
    };
    const Case cases[] = {
        {"left inside", Qt::LeftButton, QPoint(10, 5), 1},
        {"left released outside", Qt::LeftButton, QPoint(500, 5), 0},
        {"right inside", Qt::RightButton, QPoint(10, 5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new label for each case keeps a press from one case out of the next.
        QActiveLabel label(QStringLiteral("Link"));
        // The size decides the cases: x = 10 lies inside the 100 pixels, x = 500 outside.
        label.resize(100, 20);
        QSignalSpy pressed(&label, &QActiveLabel::pressed);
        QSignalSpy released(&label, &QActiveLabel::released);
        QSignalSpy clicked(&label, &QActiveLabel::clicked);
        QTest::mousePress(&label, c.button, Qt::NoModifier, QPoint(10, 5));
        QTest::mouseRelease(&label, c.button, Qt::NoModifier, c.release);
        // Press and release are reported for either button and wherever the release falls; only
        // clicked depends on them.
        EXPECT_EQ(pressed.count(), 1);
        EXPECT_EQ(released.count(), 1);
        EXPECT_EQ(clicked.count(), c.clicks);
    }
}

TEST(ActiveLabel, TagHelpers) {
    QActiveLabel label(QStringLiteral("abc"));
    label.setTextBold();
    // The second call must not add another pair of tags.
    label.setTextBold();
    EXPECT_EQ(label.text(), "<b>abc</b>");
    label.setTextUnderlined(true);
    // The underline goes outside the bold tags, so removing it later leaves "<b>abc</b>" whole.
    EXPECT_EQ(label.text(), "<u><b>abc</b></u>");
    EXPECT_EQ(label.rawText(), "abc");
    label.setTextUnderlined(false);
    EXPECT_EQ(label.text(), "<b>abc</b>");

    // An empty label only stores the flag, and the hover leaves it empty.
    QActiveLabel empty;
    empty.setTextUnderlined(true);
    EXPECT_TRUE(empty.isTextUnderlined());
    hover(empty, QEvent::Enter);
    EXPECT_EQ(empty.text(), "");
}

TEST(ActiveLabel, HoverInvertsTheUnderlineAndLeavingRestoresIt) {
    QActiveLabel plain(QStringLiteral("abc"));
    hover(plain, QEvent::Enter);
    EXPECT_EQ(plain.text(), "<u>abc</u>");
    hover(plain, QEvent::Leave);
    EXPECT_EQ(plain.text(), "abc");

    QActiveLabel underlined(QStringLiteral("abc"));
    underlined.setTextUnderlined(true);
    hover(underlined, QEvent::Enter);
    // The hover shows the opposite of the stored setting, so an underlined label loses its tags
    // until the pointer leaves.
    EXPECT_EQ(underlined.text(), "abc");
    hover(underlined, QEvent::Leave);
    EXPECT_EQ(underlined.text(), "<u>abc</u>");
}

// The label runs as root in the product: a click must never hand it a local file or a script.
TEST(ActiveLabel, SetUrlTakesOnlyWebAddresses) {
    QActiveLabel label;
    EXPECT_TRUE(label.setUrl(QUrl(QStringLiteral("https://www.example.com/help"))));
    EXPECT_FALSE(label.setUrl(QUrl(QStringLiteral("file:///etc/shadow"))));
    EXPECT_FALSE(label.setUrl(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(label.setUrl(QUrl::fromLocalFile(QStringLiteral("/usr/bin/xterm"))));
    // The three refused addresses have left the accepted one in place.
    EXPECT_EQ(label.url(), QUrl(QStringLiteral("https://www.example.com/help")));
    // An empty address is accepted and clears the stored one.
    EXPECT_TRUE(label.setUrl(QUrl()));
    EXPECT_TRUE(label.url().isEmpty());
}

}  // namespace
