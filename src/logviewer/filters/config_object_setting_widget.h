// CConfigObjectSettingWidget: the checklist row of the configuration object that changed
// (ConfigChanges.ObjectType): "Equal" / "Not Equal" and 129 boxes in a grid of 2 x 65 that scrolls
// sideways. It is built in code from one table of its boxes.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <vector>

#include "checklist.h"
#include "log_record_codes.h"

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class CConfigObjectSettingWidget : public QWidget,
                                   public CChecklistRow<CConfigObjectSettingWidget, oldLogRecord::enLogObjectType> {
    Q_OBJECT
public:
    explicit CConfigObjectSettingWidget(QWidget* parent = nullptr);
    ~CConfigObjectSettingWidget() override;

    // The codes of the checked boxes in term order: grid column by column, row 0 before row 1.
    // Boxes without a code add nothing.
    QList<oldLogRecord::enLogObjectType> getSelectedActions() const { return checked(); }

signals:
    void sig_filtChanged();
    void sig_remove(QWidget* widget);

public slots:
    void slt_filtChanged() { emit sig_filtChanged(); }
    void slt_remove() { emit sig_remove(this); }

private:
    friend class CChecklistRow<CConfigObjectSettingWidget, oldLogRecord::enLogObjectType>;
    // The boxes that have a code, in term order.
    std::vector<ChecklistTerm<oldLogRecord::enLogObjectType>> terms() const;
    bool operatorIsEqual() const;
    void setupLayout();
    void setLayoutCheckBox(QCheckBox* box, QGridLayout* layout, int row, int column);
    void retranslate();
    void setupConnections();

    QHBoxLayout* horizontalLayout_4 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* m_lTitle = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QComboBox* m_cbbAction = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QGroupBox* groupBox = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QGridLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QToolButton* m_tbRemove = nullptr;
    std::vector<QCheckBox*> m_boxes;  // parallel to the table of boxes, in term order
};
