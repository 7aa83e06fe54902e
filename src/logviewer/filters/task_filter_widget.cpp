// The tasks filter panel and its table of fields.
#include "task_filter_widget.h"

#include "calendar_setting_widget.h"
#include "filter_row_kind.h"
#include "number_setting_widget.h"
#include "task_type_setting_widget.h"
#include "text_setting_widget.h"

namespace {

// The order of the entries is a contract: an entry's index is its ETaskFiltType value, so Code
// must stay 0 and Type 3. QT_TRANSLATE_NOOP only marks the texts for translation and leaves them
// in the source language. Type passes nullptr where the others repeat their title, as its row
// widget has no setTitle.
std::vector<FilterField> fields() {
    return {
        {QT_TRANSLATE_NOOP("CTaskFilterWidget", "Code"), filterRowKind<CNumberSettingWidget>(),
         QT_TRANSLATE_NOOP("CTaskFilterWidget", "Code"), "CompleteCode"},
        {QT_TRANSLATE_NOOP("CTaskFilterWidget", "Completed"), filterRowKind<CCalendarSettingWidget>(),
         QT_TRANSLATE_NOOP("CTaskFilterWidget", "Completed"), "CompleteDate"},
        {QT_TRANSLATE_NOOP("CTaskFilterWidget", "Parameter"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CTaskFilterWidget", "Parameter"), "Name"},
        {QT_TRANSLATE_NOOP("CTaskFilterWidget", "Type"), filterRowKind<CTaskTypeSettingWidget>(), nullptr, "JobType"},
    };
}

}  // namespace

CTaskFilterWidget::CTaskFilterWidget(QWidget* parent)
    : QWidget(parent), CFilterPanel(QT_TRANSLATE_NOOP("CTaskFilterWidget", "Tasks Launched"), fields()) {
    // Called from the body, once the QWidget base is built.
    setupPanel(this);
}

CTaskFilterWidget::~CTaskFilterWidget() = default;
