// CDropTreeWidget: a tree that accepts a bounded number of dropped files.
#pragma once

#include <QTreeWidget>

class CDropTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit CDropTreeWidget(QWidget* parent = nullptr);
    ~CDropTreeWidget() override;

    // The most files one drag may carry, 1 to 65534 (the initial value); 0 and 65535 are ignored.
    void setDragItemsLimit(const unsigned short& limit);
    unsigned short dragItemsLimit() const { return m_limit; }
    // When set, a drag that holds anything but regular files (a folder, say) is refused.
    void setFilesOnly(bool filesOnly) { m_filesOnly = filesOnly; }
    bool filesOnly() const { return m_filesOnly; }

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

    // Replaces `fileNames` with the local file names of `urls`, skipping other URLs.
    static void urlsToFileNames(const QList<QUrl>& urls, QStringList& fileNames);

signals:
    void sig_newItemDragged(const QStringList& fileNames);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    bool dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action) override;

private:
    bool m_filesOnly = false;
    unsigned short m_limit = 65534;
};
