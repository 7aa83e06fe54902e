// The check, repair and counting passes over the item tree, and each item's report element.
#include "diagnostic/diag_item.h"

#include <QDomDocument>
#include <QDomElement>

// Runs the passes over a tree of owned items, each item before its children. check() stores an
// item's own result and, apart from it, the folded result of its children; repair() and the report
// work from these stored values, so a check has to come first. An item that was never checked
// skips its own repair and is reported as NotVerified. Subclasses supply the facts and the fixes
// through the virtual methods.
CDiagItem::CDiagItem(bool critical) : m_critical(critical) {}

CDiagItem::~CDiagItem() {
    // Children go in list order.
    for (auto& child : m_childItems) {
        // The standard does not fix the order in which a vector destroys its elements, so they are
        // released one by one here.
        child.reset();
    }
}

CDiagItem::EVerificationStatus CDiagItem::check(IVisualiser* visualiser) {
    if (!prepare()) {
        return failureStatus();
    }
    m_status = doSelfCheck();
    // Children are checked only when the item's own check is Ok. A failing child does not stop its
    // siblings.
    if (m_status == Ok && beginCheckChildItems()) {
        EVerificationStatus cumulative = Ok;
        for (const auto& child : m_childItems) {
            updateCumulativeStatus(cumulative, child->check(visualiser));
        }
        m_cumulativeStatus = cumulative;
        endCheckChildItems();
    }
    if (visualiser != nullptr) {
        visualiser->showProgress(getDescribingMessage());
    }
    return effectiveStatus();
}

bool CDiagItem::repair(IVisualiser* visualiser) {
    bool result = true;
    // Tests the item's own status, not the effective one: a container with a failed child is
    // itself Ok and goes straight on to its children. The stored statuses stay as they are, so
    // only another check() shows what the repair achieved.
    if (m_status == Failed || m_status == CriticalFailed) {
        result = doSelfRepair();
    }
    if (result && beginRepairChildItems()) {
        for (const auto& child : m_childItems) {
            if (!child->repair(visualiser)) {
                result = false;
            }
        }
        endRepairChildItems();
    }
    if (visualiser != nullptr) {
        visualiser->showProgress(getDescribingMessage());
    }
    return result;
}

void CDiagItem::writeReport(QDomElement& parent) const {
    QDomElement element = parent.ownerDocument().createElement(xmlGetTagName());
    // QDomElement is a handle to shared data, so what is written after the append still lands in
    // the document.
    parent.appendChild(element);
    xmlWriteSelf(element);
    for (const auto& child : m_childItems) {
        child->writeReport(element);
    }
    xmlWriteSelfAfterChilds(element);
}

void CDiagItem::clearStatus() {
    m_status = NotVerified;
    m_cumulativeStatus = NotVerified;
}

bool CDiagItem::isContainer() const {
    return false;
}
bool CDiagItem::prepare() {
    return true;
}

void CDiagItem::xmlWriteSelf(QDomElement& element) const {
    element.setAttribute("Status", xmlStatus());
}
void CDiagItem::xmlWriteSelfAfterChilds(QDomElement&) const {}

bool CDiagItem::beginCheckChildItems() {
    return true;
}
bool CDiagItem::endCheckChildItems() {
    return true;
}
bool CDiagItem::beginRepairChildItems() {
    return true;
}
bool CDiagItem::endRepairChildItems() {
    return true;
}

void CDiagItem::addChildItem(CDiagItem* child) {
    if (child == nullptr) {
        return;
    }
    std::unique_ptr<CDiagItem> owned(child);
    m_childItems.push_back(std::move(owned));  // on bad_alloc `owned` deletes the child
}

int CDiagItem::getCountItems() const {
    // An item with two children that have three leaves each counts 2 + 3 + 3 = 8.
    int count = static_cast<int>(m_childItems.size());
    for (const auto& child : m_childItems) {
        count += child->getCountItems();
    }
    return count;
}

void CDiagItem::updateCumulativeStatus(EVerificationStatus& cumulative, EVerificationStatus child) {
    // Keeps the worst result: Ok, Failed, Ok folds to Failed, and once CriticalFailed is reached
    // no later child changes it.
    if (cumulative == CriticalFailed || (cumulative == Failed && child == Ok)) {
        return;
    }
    cumulative = child;
}

CDiagItem::EVerificationStatus CDiagItem::effectiveStatus() const {
    // A failure below outranks the item's own Ok, which is how a critical file shows up at the
    // root.
    if (m_cumulativeStatus == Failed || m_cumulativeStatus == CriticalFailed) {
        return m_cumulativeStatus;
    }
    return m_status;
}

QString CDiagItem::xmlStatus() const {
    switch (effectiveStatus()) {
        case Ok:
            return QStringLiteral("Ok");
        case Failed:
        case CriticalFailed:
            return QStringLiteral("Failed");
        default:
            return QStringLiteral("NotVerified");
    }
}
