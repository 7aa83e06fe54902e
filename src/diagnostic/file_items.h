// The items that check and repair installed files and folders, and the two containers that
// group the items of one file: its repair copy, and its path, mode, group and owner.
#pragma once

#include <QString>

#include "diagnostic/diag_item.h"

// The installed file: path, mode, group and owner items, in that order.
class CDiagFile : public CDiagContainer {
public:
    CDiagFile(const QString& path, const QString& repairPath, const unsigned& mode, bool critical);
    QString xmlGetTagName() const override { return QStringLiteral("File"); }
};

// The file's repair copy: one path item.
class CDiagRepairFile : public CDiagContainer {
public:
    explicit CDiagRepairFile(const QString& repairPath);
    QString xmlGetTagName() const override { return QStringLiteral("File"); }
};

// The file exists (a link only when it leads to another checked file of the install); repaired
// by putting a copy of the repair copy in its place.
class CDiagFilePath : public CDiagItem {
public:
    CDiagFilePath(const QString& path, const QString& repairPath, bool critical);
    ~CDiagFilePath() override;
    QString xmlGetTagName() const override { return QStringLiteral("Path"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return m_path; }

private:
    const QString m_path;
    const QString m_repairPath;
};

// The file's st_mode equals the expected one exactly, file-type bits included.
class CDiagFileMode : public CDiagItem {
public:
    CDiagFileMode(const QString& path, const unsigned& mode);
    QString xmlGetTagName() const override { return QStringLiteral("Mode"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return m_path; }

private:
    const QString m_path;
    const unsigned m_mode;
};

// Reads the file's group and owner in prepare; repaired by chown to 0:0.
class CDiagFileOwn : public CDiagItem {
public:
    explicit CDiagFileOwn(const QString& path);
    bool prepare() override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return m_path; }

protected:
    const QString m_path;
    unsigned m_gid = 0;
    unsigned m_uid = 0;
};

class CDiagFileGID : public CDiagFileOwn {
public:
    using CDiagFileOwn::CDiagFileOwn;
    QString xmlGetTagName() const override { return QStringLiteral("GID"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override { return m_gid == 0 ? Ok : Failed; }
};

class CDiagFileUID : public CDiagFileOwn {
public:
    using CDiagFileOwn::CDiagFileOwn;
    QString xmlGetTagName() const override { return QStringLiteral("UID"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override { return m_uid == 0 ? Ok : Failed; }
};

// A folder of the installation: 040755, owned by 0:0; repaired by creating it and setting both.
class CDiagFolder : public CDiagItem {
public:
    explicit CDiagFolder(const QString& path);
    QString xmlGetTagName() const override { return QStringLiteral("Folder"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return m_path; }

private:
    const QString m_path;
};

// A folder the product may create: absent (or not a folder) is fine; a folder must be 040775 0:0.
// The repair never creates it.
class CDiagTmpFolder : public CDiagItem {
public:
    explicit CDiagTmpFolder(const QString& path);
    QString xmlGetTagName() const override { return QStringLiteral("Folder"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override;
    QString getDescribingMessage() const override { return m_path; }

private:
    const QString m_path;
};

// The repair copy exists, and only root can have changed it; nothing can restore it.
class CDiagRepairFilePath : public CDiagItem {
public:
    explicit CDiagRepairFilePath(const QString& repairPath);
    QString xmlGetTagName() const override { return QStringLiteral("Path"); }
    void xmlWriteSelf(QDomElement& element) const override;
    EVerificationStatus doSelfCheck() const override;
    bool doSelfRepair() const override { return false; }
    QString getDescribingMessage() const override { return m_repairPath; }

private:
    const QString m_repairPath;
};
