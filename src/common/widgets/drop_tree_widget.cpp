// The file-drop tree.
#include "drop_tree_widget.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

// Turns files dragged onto a tree into one signal that carries all their local names. A drag is
// judged on entry, by file count and, when asked, by file kind; the drop then emits the names
// without checking them again. Both steps build their list through urlsToFileNames, so they count
// the same files.
CDropTreeWidget::CDropTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

CDropTreeWidget::~CDropTreeWidget() = default;

void CDropTreeWidget::setDragItemsLimit(const unsigned short& limit) {
    if (limit >= 1 && limit <= 65534) {
        m_limit = limit;
    }
}

QStringList CDropTreeWidget::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions CDropTreeWidget::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

void CDropTreeWidget::urlsToFileNames(const QList<QUrl>& urls, QStringList& fileNames) {
    fileNames.clear();
    for (const QUrl& url : urls) {
        const QString fileName = url.toLocalFile();
        if (!fileName.isEmpty()) {
            fileNames.append(fileName);
        }
    }
}

void CDropTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Runs first because the base handler sets the event's accepted state itself; the checks below
    // only withdraw it.
    QAbstractItemView::dragEnterEvent(event);
    QStringList fileNames;
    urlsToFileNames(event->mimeData()->urls(), fileNames);
    // Only local files count: with a limit of 2, two files plus a web link pass, three files do
    // not.
    if (fileNames.isEmpty() || fileNames.size() > m_limit) {
        event->ignore();
        return;
    }
    if (m_filesOnly) {
        for (const QString& fileName : fileNames) {
            if (!QFileInfo(fileName).isFile()) {
                event->ignore();
                return;
            }
        }
    }
}

bool CDropTreeWidget::dropMimeData(QTreeWidgetItem* /*parent*/, int /*index*/, const QMimeData* data,
                                   Qt::DropAction /*action*/) {
    if (data == nullptr) {
        return true;
    }
    QStringList fileNames;
    urlsToFileNames(data->urls(), fileNames);
    if (!fileNames.isEmpty()) {
        emit sig_newItemDragged(fileNames);
    }
    // The base version is not called, so the drop itself adds no item to the tree.
    return true;
}
