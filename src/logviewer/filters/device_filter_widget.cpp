// The device control events filter panel and its table of fields.
#include "device_filter_widget.h"

#include "filter_row_kind.h"
#include "text_setting_widget.h"

namespace {

std::vector<FilterField> fields() {
    return {
        {QT_TRANSLATE_NOOP("CDeviceFilterWidget", "Name"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CDeviceFilterWidget", "Name"), "Name"},
        {QT_TRANSLATE_NOOP("CDeviceFilterWidget", "Identifier"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CDeviceFilterWidget", "Identifier"), "Identifier"},
        // State has no condition row: choosing it adds nothing.
        {QT_TRANSLATE_NOOP("CDeviceFilterWidget", "State"), nullptr, nullptr, nullptr},
    };
}

}  // namespace

CDeviceFilterWidget::CDeviceFilterWidget(QWidget* parent)
    : QWidget(parent), CFilterPanel(QT_TRANSLATE_NOOP("CDeviceFilterWidget", "Device Control Events"), fields()) {
    setupPanel(this);
}

CDeviceFilterWidget::~CDeviceFilterWidget() = default;
