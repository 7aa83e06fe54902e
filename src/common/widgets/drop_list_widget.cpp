// The file-drop list.
#include "drop_list_widget.h"

#include <QMimeData>
#include <QUrl>

// Accepts dropped URI lists and reports each local file through sig_newItemDragged, without
// inserting rows itself.
CDropListWidget::CDropListWidget(QWidget* parent) : QListWidget(parent) {
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

CDropListWidget::~CDropListWidget() = default;

QStringList CDropListWidget::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

Qt::DropActions CDropListWidget::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

bool CDropListWidget::dropMimeData(int index, const QMimeData* data, Qt::DropAction /*action*/) {
    if (data == nullptr) {
        return true;
    }
    for (const QUrl& url : data->urls()) {
        const QString fileName = url.toLocalFile();
        // Addresses that are not local files convert to an empty name and are skipped.
        if (!fileName.isEmpty()) {
            // The pointer refers to this call's parameter, so it must not be kept after the slot
            // returns.
            emit sig_newItemDragged(&index, fileName);
        }
    }
    return true;
}
