// CDropTreeWidget's drag refusals and CDropListWidget's per-file signal, with real files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <utility>
#include <vector>

#include "common/widgets/drop_list_widget.h"
#include "common/widgets/drop_tree_widget.h"

namespace {

// Offers real temporary files to the tree and the list and checks what they accept and what they
// report. Drag entry is tested with an event sent to the tree's viewport; drops skip the events
// and call the model's dropMimeData, which ends in the widget's signal. The fixture creates the
// files before each test and its directory removes them afterwards, so paths from local() exist
// for the whole test.
class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without its files.
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            // Opening for writing creates the empty file, and the destructor closes it.
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    }
    QUrl local(const char* name) { return QUrl::fromLocalFile(m_dir.filePath(QString::fromLatin1(name))); }

    QTemporaryDir m_dir;
};

// Whether the tree takes a drag of `urls` as it enters its viewport.
bool dragEnterAccepted(CDropTreeWidget& tree, const QList<QUrl>& urls) {
    // The event keeps only a pointer to the data, so data has to outlive the sendEvent call.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &event);
    return event.isAccepted();
}

TEST_F(DropTest, TreeRefusesTooManyNoneOrNonFiles) {
    const QUrl web(QStringLiteral("https://example.com/x.txt"));
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool filesOnly;
        bool accepted;
    };
    const Case cases[] = {
        {"two files", {local("a.txt"), local("b.txt")}, false, true},
        {"three files over the limit", {local("a.txt"), local("b.txt"), local("c.txt")}, false, false},
        {"web addresses do not count", {local("a.txt"), web, local("b.txt")}, false, true},
        {"only web addresses", {web}, false, false},
        {"a folder among files", {local("a.txt"), local("folder")}, false, true},
        {"a folder among files, files only", {local("a.txt"), local("folder")}, true, false},
        {"files only", {local("a.txt"), local("b.txt")}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDropTreeWidget tree;
        // With a limit of 2, three local files are refused, while two local files and a web
        // address pass because only the local ones count.
        tree.setDragItemsLimit(2);
        tree.setFilesOnly(c.filesOnly);
        EXPECT_EQ(dragEnterAccepted(tree, c.urls), c.accepted);
    }
}

TEST_F(DropTest, TreeLimitStaysWithinRange) {
    CDropTreeWidget tree;
    tree.setDragItemsLimit(2);
    // Neither 0 nor 65535 is taken: the limit stays 2, and three files are still refused below.
    tree.setDragItemsLimit(0);
    tree.setDragItemsLimit(65535);
    EXPECT_EQ(tree.dragItemsLimit(), 2);
    EXPECT_FALSE(dragEnterAccepted(tree, {local("a.txt"), local("b.txt"), local("c.txt")}));
}

TEST_F(DropTest, TreeDropHandsOverTheLocalFiles) {
    CDropTreeWidget tree;
    std::vector<QStringList> dropped;
    QObject::connect(&tree, &CDropTreeWidget::sig_newItemDragged,
                     [&](const QStringList& names) { dropped.push_back(names); });
    QMimeData data;
    data.setUrls({local("a.txt"), QUrl(QStringLiteral("https://example.com/")), local("b.txt")});
    EXPECT_TRUE(tree.model()->dropMimeData(&data, Qt::CopyAction, 0, 0, QModelIndex()));
    // One drop gives one signal with the whole list; the web address is left out and the order
    // kept.
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], (QStringList{local("a.txt").toLocalFile(), local("b.txt").toLocalFile()}));
    // The tree adds no items itself; that is left to the receiver of the signal.
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST_F(DropTest, ListEmitsOncePerFileWithAMovableIndex) {
    CDropListWidget list;
    std::vector<std::pair<int, QString>> dropped;
    // The index arrives as a pointer that the receiver may advance. Recording *index and then
    // raising it gives 3 for a.txt and 4 for b.txt. The direct connection runs the lambda during
    // the emit, so the next file sees the new value.
    QObject::connect(
        &list, &CDropListWidget::sig_newItemDragged, &list,
        [&](int* index, const QString& name) { dropped.emplace_back((*index)++, name); }, Qt::DirectConnection);
    QMimeData data;
    data.setUrls({local("a.txt"), QUrl(QStringLiteral("https://example.com/")), local("b.txt")});
    // Row 3 is past the end of the empty list and still reaches the receiver unchanged as the
    // first index.
    EXPECT_TRUE(list.model()->dropMimeData(&data, Qt::CopyAction, 3, 0, QModelIndex()));
    const std::vector<std::pair<int, QString>> expected = {{3, local("a.txt").toLocalFile()},
                                                           {4, local("b.txt").toLocalFile()}};
    EXPECT_EQ(dropped, expected);
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
