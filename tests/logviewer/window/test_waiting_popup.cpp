// The busy popup: shown and modal while it runs, closed only by stop(), centred on its parent.
#include <QLabel>
#include <QMovie>
#include <QTest>

#include "logviewer/window/waiting_popup.h"
#include "window_test_support.h"

namespace {

// Drives a popup through start() and stop() and reads the outcome back from Qt's own state:
// visibility, modality, close result, movie state and position. The first test follows one popup
// from before start() until after stop(), so its steps depend on their order. The second checks
// only where the popup lands.
TEST(WaitingPopup, RunsModalRefusesEscapeAndCloseAndStopsOnlyThroughStop) {
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    CWaitingPopUp popup(&parent);
    EXPECT_EQ(popup.size(), QSize(200, 150));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
    QMovie* movie = popup.findChild<QLabel*>(QStringLiteral("label"))->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->isValid());
    // More than one frame means the picture really animates.
    EXPECT_GT(movie->frameCount(), 1);

    popup.start();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.isModal());
    EXPECT_TRUE(popup.isRunning());
    EXPECT_EQ(movie->state(), QMovie::Running);
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_FALSE(popup.close());
    EXPECT_TRUE(popup.isVisible());

    popup.stop();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.isRunning());
    EXPECT_EQ(movie->state(), QMovie::NotRunning);
    // Once stopped, it closes like any dialog.
    popup.show();
    EXPECT_TRUE(popup.close());
}

TEST(WaitingPopup, SitsOnTheParentFrameCentreOrAt500WithoutParent) {
    QWidget parent;
    // Odd sizes pin the rounding: with no window frame, (801 - 200) / 2 gives 300 and (601 - 150)
    // / 2 gives 225, so the popup lands at (400, 275).
    parent.setGeometry(100, 50, 801, 601);
    parent.show();
    CWaitingPopUp popup(&parent);
    popup.start();
    const QRect frame = parent.frameGeometry();
    EXPECT_EQ(popup.pos(), QPoint(frame.x() + (frame.width() - 200) / 2, frame.y() + (frame.height() - 150) / 2));
    parent.move(300, 200);
    // The slot must work from the parent's present frame, not from the place found by start().
    popup.slt_onUpdatePos();
    EXPECT_EQ(popup.pos(), QPoint(parent.frameGeometry().x() + (parent.frameGeometry().width() - 200) / 2,
                                  parent.frameGeometry().y() + (parent.frameGeometry().height() - 150) / 2));
    popup.stop();

    CWaitingPopUp orphan(nullptr);
    orphan.start();
    EXPECT_EQ(orphan.pos(), QPoint(500, 500));
    orphan.stop();
}

}  // namespace
