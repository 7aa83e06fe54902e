// CWaitingPopUp: the modal busy popup with an animation, centred on its parent, that the user cannot
// dismiss while a record search runs.
#pragma once

#include <QDialog>
#include <QPoint>
#include <cstdint>

class QLabel;
class QMovie;

class CWaitingPopUp : public QDialog {
    Q_OBJECT
public:
    explicit CWaitingPopUp(QWidget* parent);
    ~CWaitingPopUp() override;

    bool isRunning() const { return m_isRunning; }

public slots:
    // Shows the popup and returns at once.
    void start();
    void stop();
    void slt_onUpdatePos();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPoint calculatePos() const;

    QMovie* m_movie = nullptr;
    QLabel* m_label = nullptr;
    QWidget* m_parentWidget = nullptr;
    uint16_t m_width = 200;
    uint16_t m_height = 150;
    bool m_isRunning = false;
};
