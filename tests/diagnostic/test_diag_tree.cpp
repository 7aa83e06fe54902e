// The item tree's passes on small hand-built trees: the fold rule, critical against plain
// failures, failed preparations, progress order, repair that changes no status, and counting.
#include <gtest/gtest.h>

#include "diagnostic/diag_item.h"
#include "fake_item.h"

namespace {

using S = CDiagItem::EVerificationStatus;

// The table holds the nine ordered pairs of Ok, Failed and CriticalFailed; NotVerified is left
// out. In each row the result is the worse of the two, so the fold can raise a status but not
// lower it: CriticalFailed with a child that is Failed stays CriticalFailed.
TEST(DiagFoldRule, CumulativeStatusFoldsEveryPairAsSpecified) {
    struct Case {
        S cumulative, child, expected;
    };
    const Case cases[] = {
        {S::Ok, S::Ok, S::Ok},
        {S::Ok, S::Failed, S::Failed},
        {S::Ok, S::CriticalFailed, S::CriticalFailed},
        {S::Failed, S::Ok, S::Failed},
        {S::Failed, S::Failed, S::Failed},
        {S::Failed, S::CriticalFailed, S::CriticalFailed},
        {S::CriticalFailed, S::Ok, S::CriticalFailed},
        {S::CriticalFailed, S::Failed, S::CriticalFailed},
        {S::CriticalFailed, S::CriticalFailed, S::CriticalFailed},
    };
    for (const Case& c : cases) {
        S cumulative = c.cumulative;
        CDiagItem::updateCumulativeStatus(cumulative, c.child);
        EXPECT_EQ(cumulative, c.expected) << c.cumulative << " + " << c.child;
    }
}

// root > a > (a1, a2), root > b
struct SmallTree {
    // Members are initialised in the order they are declared: the journal must come before the
    // items that take its address, and each parent before the children added to it.
    Journal journal;
    FakeItem root{"root", &journal};
    FakeItem* a = root.add(new FakeItem("a", &journal));
    FakeItem* a1 = a->add(new FakeItem("a1", &journal));
    FakeItem* a2 = a->add(new FakeItem("a2", &journal));
    FakeItem* b = root.add(new FakeItem("b", &journal));
};

TEST(DiagCheck, AllHoldingGivesOkEverywhereAndReportsInPostOrder) {
    SmallTree tree;
    RecordingVisualiser progress;
    EXPECT_EQ(tree.root.check(&progress), S::Ok);
    // Children come before their parent and siblings in the order they were added, so the root's
    // message is last.
    EXPECT_EQ(progress.messages, QStringList({"a1", "a2", "a", "b", "root"}));
    EXPECT_EQ(tree.root.cumulativeStatus(), S::Ok);
    EXPECT_EQ(tree.a->effectiveStatus(), S::Ok);
    EXPECT_EQ(tree.root.xmlStatus(), "Ok");
}

TEST(DiagCheck, WorstLeafDecidesEveryContainerAbove) {
    struct Case {
        S a2Result;
        bool a2Critical;
        S bResult;
        S expectedA, expectedRoot;
    };
    // The first three rows fail under a, and b joins in the third: a folds Ok with CriticalFailed,
    // and the Failed of b cannot lower the root. In the last row b fails alone, so a stays Ok
    // while the root is CriticalFailed.
    const Case cases[] = {
        {S::Failed, false, S::Ok, S::Failed, S::Failed},
        {S::CriticalFailed, true, S::Ok, S::CriticalFailed, S::CriticalFailed},
        {S::CriticalFailed, true, S::Failed, S::CriticalFailed, S::CriticalFailed},
        {S::Ok, false, S::CriticalFailed, S::Ok, S::CriticalFailed},
    };
    for (const Case& c : cases) {
        SmallTree tree;
        tree.a2->m_checkResult = c.a2Result;
        tree.b->m_checkResult = c.bResult;
        EXPECT_EQ(tree.root.check(nullptr), c.expectedRoot);
        EXPECT_EQ(tree.a->effectiveStatus(), c.expectedA);
        EXPECT_EQ(tree.a->ownStatus(), S::Ok);  // the container's own fact still holds
        // The report text does not tell the two failures apart: rows that end in Failed and in
        // CriticalFailed both give "Failed".
        EXPECT_EQ(tree.root.xmlStatus(), "Failed");
    }
}

TEST(DiagCheck, FailingOwnCheckSkipsTheChildrenButStillReportsProgress) {
    SmallTree tree;
    tree.a->m_checkResult = S::Failed;
    RecordingVisualiser progress;
    EXPECT_EQ(tree.root.check(&progress), S::Failed);
    // The pass goes no deeper than a, so a1 and a2 are missing here, but its sibling b is still
    // visited.
    EXPECT_EQ(progress.messages, QStringList({"a", "b", "root"}));
    EXPECT_FALSE(tree.journal.calls.contains("check a1"));
    EXPECT_EQ(tree.a1->ownStatus(), S::NotVerified);
}

TEST(DiagCheck, FailedPreparationKeepsStatusesAndCountsByCriticality) {
    for (const bool critical : {false, true}) {
        Journal journal;
        FakeItem root("root", &journal);
        FakeItem* leaf = root.add(new FakeItem("leaf", &journal, S::Ok, critical));
        FakeItem* child = leaf->add(new FakeItem("child", &journal));
        EXPECT_EQ(root.check(nullptr), S::Ok);  // first pass records Ok below

        leaf->m_prepareResult = false;
        RecordingVisualiser progress;
        // The leaf's own status stays Ok, so the parent has to fold in a failure chosen by the
        // leaf's critical flag.
        const S expected = critical ? S::CriticalFailed : S::Failed;
        EXPECT_EQ(root.check(&progress), expected);
        EXPECT_EQ(progress.messages, QStringList({"root"}));  // the leaf reports nothing
        EXPECT_EQ(leaf->ownStatus(), S::Ok);                  // stale, as the last check left it
        EXPECT_EQ(child->ownStatus(), S::Ok);
        EXPECT_EQ(root.cumulativeStatus(), expected);
    }
}

TEST(DiagCheck, NeverPreparedItemReportsNotVerifiedUnderAFailedParent) {
    Journal journal;
    FakeItem root("root", &journal);
    FakeItem* leaf = root.add(new FakeItem("leaf", &journal));
    leaf->m_prepareResult = false;
    EXPECT_EQ(root.check(nullptr), S::Failed);
    // Without an earlier check there is no old status to keep, so the cause of the root's failure
    // shows in the leaf as NotVerified, not as Failed.
    EXPECT_EQ(leaf->xmlStatus(), "NotVerified");
    EXPECT_EQ(root.xmlStatus(), "Failed");
}

TEST(DiagCheck, NullVisualiserGivesTheSameStatuses) {
    SmallTree withProgress, without;
    withProgress.a1->m_checkResult = without.a1->m_checkResult = S::Failed;
    RecordingVisualiser progress;
    EXPECT_EQ(withProgress.root.check(&progress), without.root.check(nullptr));
    EXPECT_EQ(withProgress.journal.calls, without.journal.calls);
    EXPECT_EQ(withProgress.a->effectiveStatus(), without.a->effectiveStatus());
}

TEST(DiagCheck, ContainerWithoutChildrenIsOk) {
    Journal journal;
    FakeItem lone("lone", &journal);
    EXPECT_EQ(lone.check(nullptr), S::Ok);
    EXPECT_EQ(lone.cumulativeStatus(), S::Ok);
}

TEST(DiagRepair, RepairsOnlyFailedItemsAndVisitsEveryChild) {
    SmallTree tree;
    tree.a1->m_checkResult = S::Failed;
    tree.b->m_checkResult = S::CriticalFailed;
    // Repair picks its items by the statuses of the last check, so a check must run first;
    // clearing the journal then leaves the repair calls alone in it.
    tree.root.check(nullptr);
    tree.journal.calls.clear();

    RecordingVisualiser progress;
    EXPECT_TRUE(tree.root.repair(&progress));
    EXPECT_EQ(tree.journal.calls, QStringList({"repair a1", "repair b"}));
    // Items that need no repair, such as a2 and root, still report, so the progress matches that
    // of a full check.
    EXPECT_EQ(progress.messages, QStringList({"a1", "a2", "a", "b", "root"}));
    // No status changes until the next check.
    EXPECT_EQ(tree.a1->ownStatus(), S::Failed);
    EXPECT_EQ(tree.root.effectiveStatus(), S::CriticalFailed);
}

TEST(DiagRepair, FailingChildMakesTheParentFalseButLaterChildrenAreRepaired) {
    SmallTree tree;
    tree.a1->m_checkResult = S::Failed;
    tree.a2->m_checkResult = S::Failed;
    tree.b->m_checkResult = S::Failed;
    tree.root.check(nullptr);
    // a1 returns false, which passes through a to the root, yet a2 in the same container and b
    // after it are still tried.
    tree.a1->m_repairResult = false;
    tree.journal.calls.clear();
    EXPECT_FALSE(tree.root.repair(nullptr));
    EXPECT_EQ(tree.journal.calls, QStringList({"repair a1", "repair a2", "repair b"}));
}

TEST(DiagRepair, FailingSelfRepairSkipsTheChildrenAndStillReportsProgress) {
    Journal journal;
    FakeItem root("root", &journal);
    FakeItem* parent = root.add(new FakeItem("parent", &journal, S::Failed));
    FakeItem* child = parent->add(new FakeItem("child", &journal));
    root.check(nullptr);
    // The child carries a failure from an earlier pass, to show it is not reached.
    parent->m_checkResult = S::Ok;
    // Three checks set the state up. In the first the parent fails and the child is not reached;
    // in the second the parent holds, so the child is checked and becomes Failed; in the third the
    // parent fails again and the child keeps that Failed.
    child->m_checkResult = S::Failed;
    root.check(nullptr);
    parent->m_checkResult = S::Failed;
    root.check(nullptr);
    // Without this the missing repair call for the child below would prove nothing, since an item
    // that did not fail is not repaired anyway.
    ASSERT_EQ(child->ownStatus(), S::Failed);

    parent->m_repairResult = false;
    journal.calls.clear();
    RecordingVisualiser progress;
    EXPECT_FALSE(root.repair(&progress));
    EXPECT_EQ(journal.calls, QStringList({"repair parent"}));
    EXPECT_EQ(progress.messages, QStringList({"parent", "root"}));
}

TEST(DiagRepair, OkItemUnderARepairedParentIsNotRepaired) {
    Journal journal;
    FakeItem root("root", &journal);
    FakeItem* parent = root.add(new FakeItem("parent", &journal));
    FakeItem* okChild = parent->add(new FakeItem("ok", &journal));
    FakeItem* badChild = parent->add(new FakeItem("bad", &journal, S::Failed));
    root.check(nullptr);
    journal.calls.clear();
    EXPECT_TRUE(root.repair(nullptr));
    // The parent fails through its child alone; its own status is Ok, so repair passes it by as
    // well and goes on to the children.
    EXPECT_EQ(journal.calls, QStringList({"repair bad"}));
    EXPECT_EQ(okChild->ownStatus(), S::Ok);
    EXPECT_EQ(badChild->ownStatus(), S::Failed);
}

TEST(DiagStatuses, PersistBetweenPassesUntilTheNextCheckVisitsTheItem) {
    SmallTree tree;
    tree.a1->m_checkResult = S::Failed;
    tree.root.check(nullptr);
    tree.root.repair(nullptr);
    tree.a1->m_checkResult = S::Ok;  // the repair worked
    EXPECT_EQ(tree.a1->ownStatus(), S::Failed);
    EXPECT_EQ(tree.root.check(nullptr), S::Ok);
    EXPECT_EQ(tree.a->effectiveStatus(), S::Ok);

    tree.root.clearStatus();
    EXPECT_EQ(tree.root.xmlStatus(), "NotVerified");
    EXPECT_EQ(tree.a->ownStatus(), S::Ok);  // clearStatus is the item's own
}

TEST(DiagCount, CountsAllDescendantsButNotTheItem) {
    SmallTree tree;
    EXPECT_EQ(tree.root.getCountItems(), 4);
    EXPECT_EQ(tree.a->getCountItems(), 2);
    EXPECT_EQ(tree.b->getCountItems(), 0);
    // A null child is ignored: it adds nothing to the count.
    tree.root.addChildItem(nullptr);
    EXPECT_EQ(tree.root.getCountItems(), 4);
}

}  // namespace
