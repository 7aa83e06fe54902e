// CCheckBoxHeaderView in a real table: the check-box section toggles and signals, others do not.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "common/widgets/checkbox_header_view.h"

namespace {

// Clicks sections of a header in a shown table and records both signals in one list, so that their
// order can be compared as well. The clicks act on the same header one after another, and each
// expected state builds on the last: section 0 checks the box, section 1 leaves it, section 0
// unchecks it.
TEST(CheckBoxHeaderView, ClickInTheCheckBoxSectionTogglesAndSignalsInOrder) {
    QStandardItemModel model(2, 3);
    QTableView view;
    view.setModel(&model);
    // The view is the parent and deletes the header, so the test must not.
    auto* header = new CCheckBoxHeaderView(Qt::Horizontal, &view, 0);
    view.setHorizontalHeader(header);
    // QHeaderView emits sectionClicked only while its sections are clickable, which a header
    // created by hand is not at first.
    header->setSectionsClickable(true);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    std::vector<std::string> signalsSeen;
    QObject::connect(header, &QHeaderView::sectionClicked,
                     [&](int section) { signalsSeen.push_back("sectionClicked " + std::to_string(section)); });
    QObject::connect(header, &CCheckBoxHeaderView::sig_clickedOnCheckboxColumn,
                     [&] { signalsSeen.push_back("checkbox"); });
    const auto clickSection = [&](int section) {
        // The header gets its mouse events through the viewport; 5 pixels past the section's left
        // edge is inside that section.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(section) + 5, 5));
    };

    clickSection(0);
    EXPECT_TRUE(header->isChecked());
    EXPECT_EQ(signalsSeen, (std::vector<std::string>{"sectionClicked 0", "checkbox"}));

    signalsSeen.clear();
    clickSection(1);  // an ordinary section: the base class's click, no toggle
    EXPECT_TRUE(header->isChecked());
    EXPECT_EQ(signalsSeen, (std::vector<std::string>{"sectionClicked 1"}));

    clickSection(0);
    EXPECT_FALSE(header->isChecked());
    header->slt_setCheckStat(true);
    EXPECT_TRUE(header->isChecked());
    EXPECT_FALSE(view.grab().isNull());  // paints the checked box
}

}  // namespace
