// QToolTipper on a real table view: tips only for cut cells, and which events it consumes.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "common/widgets/tool_tipper.h"

namespace {

const char* const kLongText = "A cell text far too long for a narrow column";

class ToolTipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_model.setRowCount(1);
        m_model.setColumnCount(1);
        m_model.setItem(0, 0, new QStandardItem(QString::fromLatin1(kLongText)));
        m_view.setModel(&m_model);
        m_view.resize(600, 300);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        m_view.viewport()->installEventFilter(m_tipper);
    }
    void TearDown() override {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    }

    // Sends a tool-tip event for `position` (viewport coordinates) through the filter.
    bool toolTipAt(const QPoint& position) {
        QHelpEvent event(QEvent::ToolTip, position, m_view.viewport()->mapToGlobal(position));
        return m_tipper->eventFilter(m_view.viewport(), &event);
    }
    QPoint cellCentre() { return m_view.visualRect(m_model.index(0, 0)).center(); }

    QStandardItemModel m_model;
    QTableView m_view;
    QToolTipper* m_tipper = new QToolTipper(&m_view);
};

TEST_F(ToolTipperTest, ShowsTheFullTextOnlyWhileTheCellCutsIt) {
    m_view.setColumnWidth(0, 40);
    EXPECT_TRUE(toolTipAt(cellCentre()));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString::fromLatin1(kLongText));

    // Wide enough: the showing tip goes away, and the event is still consumed.
    m_view.setColumnWidth(0, 580);
    EXPECT_TRUE(toolTipAt(cellCentre()));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST_F(ToolTipperTest, LeavesOtherEventsAndEmptyAreasToTheView) {
    m_view.setColumnWidth(0, 40);
    EXPECT_FALSE(toolTipAt(QPoint(300, 250)));  // below the only row
    EXPECT_FALSE(QToolTip::isVisible());

    QEvent other(QEvent::Enter);
    EXPECT_FALSE(m_tipper->eventFilter(m_view.viewport(), &other));

    // Installed on a widget whose parent is no item view, it changes nothing.
    QWidget parent;
    QWidget* child = new QWidget(&parent);
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_FALSE(m_tipper->eventFilter(child, &event));
}

}  // namespace
