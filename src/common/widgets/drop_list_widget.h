// CDropListWidget: a list that accepts dropped files and hands each one to its receivers.
#pragma once

#include <QListWidget>

class CDropListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit CDropListWidget(QWidget* parent = nullptr);
    ~CDropListWidget() override;

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

signals:
    // Once per dropped local file, in order. `index` points to the drop row, which a receiver
    // may move on for the next file; it lives only during the emission, so connect directly.
    void sig_newItemDragged(int* index, const QString& fileName);

protected:
    bool dropMimeData(int index, const QMimeData* data, Qt::DropAction action) override;
};
