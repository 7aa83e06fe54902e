// Scripted diagnostic items for the tree tests: each check, repair and prepare result is set by
// the test, and every call is recorded in one shared journal.
#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "diagnostic/diag_item.h"

// Scripts the results of a diagnostic item and logs what is asked of it. Each prepare, check and
// repair call appends its verb and the item's name to the journal, then returns the preset result.
// Items given the same journal write into one list, so the order of calls across a whole tree can
// be compared at once. The journal is held by plain pointer and must outlive the calls.
struct Journal {
    QStringList calls;
};

class FakeItem : public CDiagItem {
    QString m_name;
    Journal* m_journal;

public:
    FakeItem(QString name, Journal* journal, EVerificationStatus checkResult = Ok, bool critical = false)
        : CDiagItem(critical), m_name(std::move(name)), m_journal(journal), m_checkResult(checkResult) {}

    // Hands the child back as a FakeItem, so a test can keep it, change its results or add items
    // below it.
    FakeItem* add(FakeItem* child) {
        addChildItem(child);
        return child;
    }

    bool prepare() override {
        m_journal->calls << "prepare " + m_name;
        return m_prepareResult;
    }
    EVerificationStatus doSelfCheck() const override {
        // Allowed in a const method because only the journal pointed to changes, not the item.
        m_journal->calls << "check " + m_name;
        return m_checkResult;
    }
    bool doSelfRepair() const override {
        m_journal->calls << "repair " + m_name;
        return m_repairResult;
    }
    QString getDescribingMessage() const override { return m_name; }
    QString xmlGetTagName() const override { return QStringLiteral("Item"); }
    void xmlWriteSelf(QDomElement& element) const override {
        CDiagItem::xmlWriteSelf(element);
        element.setAttribute("Value", m_name);
    }

    EVerificationStatus m_checkResult;
    bool m_prepareResult = true;
    bool m_repairResult = true;
};

class RecordingVisualiser : public IVisualiser {
public:
    void showProgress(const QString& message) override { messages << message; }
    QStringList messages;
};
