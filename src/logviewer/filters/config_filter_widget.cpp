// The configuration changes filter panel and its table of fields.
#include "config_filter_widget.h"

#include "config_action_setting_widget.h"
#include "config_modifier_setting_widget.h"
#include "config_object_setting_widget.h"
#include "config_status_setting_widget.h"
#include "filter_row_kind.h"
#include "text_setting_widget.h"

namespace {

// Supplies the table the panel is built from: for each entry a label, a row type, an optional
// second text and a ConfigChanges column. Entry order must match EConfigFiltType: removing Status,
// for instance, would move Modifier from index 2 to 1. The texts are only marked for translation
// here, not yet translated.
std::vector<FilterField> fields() {
    return {
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Action"), filterRowKind<CConfigActionSettingWidget>(), nullptr,
         "Action"},
        // ConfigChanges has no Status column: the entry stays, but its row never yields a condition.
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Status"), filterRowKind<CConfigStatusSettingWidget>(), nullptr,
         nullptr},
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Modifier"), filterRowKind<CConfigModifierSettingWidget>(), nullptr,
         "ChangerType"},
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Name"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CConfigFilterWidget", "Name"), "Name"},
        {QT_TRANSLATE_NOOP("CConfigFilterWidget", "Object"), filterRowKind<CConfigObjectSettingWidget>(), nullptr,
         "ObjectType"},
    };
}

}  // namespace

CConfigFilterWidget::CConfigFilterWidget(QWidget* parent)
    : QWidget(parent), CFilterPanel(QT_TRANSLATE_NOOP("CConfigFilterWidget", "Configuration Changes"), fields()) {
    // Waits for the constructor body, when the QWidget base and the panel base with its field
    // table both exist.
    setupPanel(this);
}

CConfigFilterWidget::~CConfigFilterWidget() = default;
