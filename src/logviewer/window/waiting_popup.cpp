// The busy popup: its animation, its place over the main window and the closes it refuses.
#include "waiting_popup.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>

// Shows a frameless modal popup with an animation over the centre of its parent. start() places
// and shows it without waiting; until stop() clears the running flag, closeEvent() refuses to
// close it.
CWaitingPopUp::CWaitingPopUp(QWidget* parent) : QDialog(parent) {
    resize(m_width, m_height);
    auto* layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    layout->addWidget(m_label, 0, 0, 1, 1);
    m_movie = new QMovie(QStringLiteral(":/res/loading.gif"), QByteArray(), nullptr);
    m_label->setMovie(m_movie);
    resize(m_width, m_height);
    setModal(true);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_parentWidget = parent;
}

CWaitingPopUp::~CWaitingPopUp() {
    // The movie has no parent; the label that shows it goes with the dialog's children.
    m_label->setMovie(nullptr);
    // The children are destroyed only after this body, so the label had to let go of the movie
    // first.
    delete m_movie;
}

void CWaitingPopUp::start() {
    move(calculatePos());
    m_isRunning = true;
    m_movie->start();
    show();
}

void CWaitingPopUp::stop() {
    // Cleared before close(), which closeEvent() would otherwise refuse.
    m_isRunning = false;
    m_movie->stop();
    close();
}

void CWaitingPopUp::slt_onUpdatePos() {
    move(calculatePos());
}

// A parent at x 100, 1000 wide, gives 100 + (1000 - 200) / 2 = 500.
QPoint CWaitingPopUp::calculatePos() const {
    if (!m_parentWidget) {
        return QPoint(500, 500);
    }
    const QRect frame = m_parentWidget->frameGeometry();
    return QPoint(frame.x() + (frame.width() - m_width) / 2, frame.y() + (frame.height() - m_height) / 2);
}

// QDialog's own handler, which rejects the dialog on Escape, is not called for any key.
void CWaitingPopUp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
    }
}

void CWaitingPopUp::closeEvent(QCloseEvent* event) {
    if (m_isRunning) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
