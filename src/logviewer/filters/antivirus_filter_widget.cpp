// The antivirus events filter panel and its table of fields.
#include "antivirus_filter_widget.h"

#include "antivirus_action_setting_widget.h"
#include "antivirus_status_setting_widget.h"
#include "filter_row_kind.h"
#include "text_setting_widget.h"

namespace {

// Lists the antivirus event fields open to filtering and passes them to CFilterPanel, which is
// then set up on this widget.
std::vector<FilterField> fields() {
    // The position is the EAntivirusFiltType value: AV_FILT_LOCATION is 1, so the second entry
    // must stay the one for PATH. A new field needs its enum value at the same position.
    return {
        {QT_TRANSLATE_NOOP("CAntivirusFilterWidget", "Action"), filterRowKind<CAntivirusActionSettingWidget>(), nullptr,
         "Action"},
        {QT_TRANSLATE_NOOP("CAntivirusFilterWidget", "Location"), filterRowKind<CTextSettingWidget>(), nullptr, "PATH"},
        {QT_TRANSLATE_NOOP("CAntivirusFilterWidget", "Malware Name"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CAntivirusFilterWidget", "Malware Name"), "Malware"},
        {QT_TRANSLATE_NOOP("CAntivirusFilterWidget", "Status"), filterRowKind<CAntivirusStatusSettingWidget>(), nullptr,
         "Status"},
    };
}

}  // namespace

CAntivirusFilterWidget::CAntivirusFilterWidget(QWidget* parent)
    : QWidget(parent), CFilterPanel(QT_TRANSLATE_NOOP("CAntivirusFilterWidget", "Antivirus Events"), fields()) {
    setupPanel(this);
}

CAntivirusFilterWidget::~CAntivirusFilterWidget() = default;
