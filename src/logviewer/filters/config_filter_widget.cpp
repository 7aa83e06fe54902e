// The configuration changes filter panel and its table of fields.
#include "config_filter_widget.h"

#include "filter_row_kind.h"
#include "text_setting_widget.h"

namespace {

std::vector<FilterField> fields() {
    // Entries without a row class yet (the code checklists) add nothing when chosen.
    return {
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Action"), nullptr, nullptr, "Action"},
        // ConfigChanges has no Status column: the entry stays, but its row never yields a condition.
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Status"), nullptr, nullptr, nullptr},
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Modifier"), nullptr, nullptr, "ChangerType"},
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Name"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CConfigFilterWidget", "Name"), "Name"},
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Object"), nullptr, nullptr, "ObjectType"},
    };
}

}  // namespace

CConfigFilterWidget::CConfigFilterWidget(QWidget* parent)
    : QWidget(parent), CFilterPanel(QT_TRANSLATE_NOOP("CConfigFilterWidget", "Configuration Changes"), fields()) {
    setupPanel(this);
}

CConfigFilterWidget::~CConfigFilterWidget() = default;
