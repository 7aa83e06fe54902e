// CCheckBoxHeaderView: a header that draws a check box in one of its sections.
#pragma once

#include <QHeaderView>

class CCheckBoxHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // `checkBoxColumn` is the logical section that carries the check box; it starts unchecked.
    explicit CCheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr, int checkBoxColumn = 0);
    ~CCheckBoxHeaderView() override;

    bool isChecked() const { return m_checked; }
    int checkBoxColumn() const { return m_checkBoxColumn; }

signals:
    void sig_clickedOnCheckboxColumn();

public slots:
    void slt_setCheckStat(bool checkFlag);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    bool m_checked = false;
    int m_checkBoxColumn;
};
