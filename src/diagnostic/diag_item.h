// The base of every diagnostic item: own and folded statuses, owned children, the check,
// repair and counting passes, and the report element each item writes; with the progress
// interface and the container base.
#pragma once

#include <QString>
#include <memory>
#include <vector>

class QDomElement;

// Receives one progress message per visited item during a pass.
class IVisualiser {
public:
    virtual void showProgress(const QString& message) = 0;

protected:
    ~IVisualiser() = default;
};

class CDiagItem {
public:
    enum EVerificationStatus { NotVerified = 0, Ok = 1, Failed = 2, CriticalFailed = 3 };

    explicit CDiagItem(bool critical = false);
    virtual ~CDiagItem();
    CDiagItem(const CDiagItem&) = delete;
    CDiagItem& operator=(const CDiagItem&) = delete;

    virtual EVerificationStatus check(IVisualiser* visualiser);
    virtual bool repair(IVisualiser* visualiser);
    virtual void writeReport(QDomElement& parent) const;
    virtual void clearStatus();
    virtual bool isContainer() const;
    virtual bool prepare();
    virtual QString xmlGetTagName() const = 0;
    virtual void xmlWriteSelf(QDomElement& element) const;
    virtual void xmlWriteSelfAfterChilds(QDomElement& element) const;
    virtual bool beginCheckChildItems();
    virtual bool endCheckChildItems();
    virtual bool beginRepairChildItems();
    virtual bool endRepairChildItems();
    virtual EVerificationStatus doSelfCheck() const = 0;
    virtual bool doSelfRepair() const = 0;
    virtual QString getDescribingMessage() const = 0;

    // Takes ownership of `child` (a null child is ignored).
    void addChildItem(CDiagItem* child);
    // All descendants, not counting the item itself.
    int getCountItems() const;
    static void updateCumulativeStatus(EVerificationStatus& cumulative, EVerificationStatus child);
    // "Ok", "Failed" or "NotVerified" for the effective status.
    QString xmlStatus() const;

    EVerificationStatus effectiveStatus() const;
    EVerificationStatus ownStatus() const { return m_status; }
    EVerificationStatus cumulativeStatus() const { return m_cumulativeStatus; }
    bool isCritical() const { return m_critical; }
    const std::vector<std::unique_ptr<CDiagItem>>& childItems() const { return m_childItems; }

protected:
    // The failure status of this item: CriticalFailed when it is critical, else Failed.
    EVerificationStatus failureStatus() const { return m_critical ? CriticalFailed : Failed; }

private:
    EVerificationStatus m_status = NotVerified;
    EVerificationStatus m_cumulativeStatus = NotVerified;
    std::vector<std::unique_ptr<CDiagItem>> m_childItems;
    const bool m_critical;
};

// Groups items; its own fact always holds.
class CDiagContainer : public CDiagItem {
public:
    CDiagContainer() : CDiagItem(false) {}
    bool isContainer() const override { return true; }
    EVerificationStatus doSelfCheck() const override { return Ok; }
    bool doSelfRepair() const override { return true; }
    QString getDescribingMessage() const override { return QString(); }
};
