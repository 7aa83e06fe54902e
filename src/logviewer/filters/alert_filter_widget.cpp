// The alerts filter panel and its table of fields.
#include "alert_filter_widget.h"

#include "alert_answer_type_setting_widget.h"
#include "alert_flags_setting_widget.h"
#include "alert_message_type_setting_widget.h"
#include "calendar_setting_widget.h"
#include "filter_row_kind.h"
#include "text_setting_widget.h"

namespace {

// Describes the fields an alert can be filtered by and hands them to CFilterPanel, which the
// widget then sets up on itself; each entry ties a combo box name to a row widget and a column of
// the Alerts table.
std::vector<FilterField> fields() {
    // Entries must stay in EAlertFiltType order, since the enum value is the index:
    // ALERT_FILT_DESCRIPTION is 3, the fourth entry, whose column is Question. QT_TRANSLATE_NOOP
    // only marks text for extraction, so these are still source strings.
    return {
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Advice"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CAlertFilterWidget", "Advice"), "Advice"},
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Answer"), filterRowKind<CAlertAnswerTypeSettingWidget>(), nullptr,
         "Answer"},
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Answered"), filterRowKind<CCalendarSettingWidget>(),
         QT_TRANSLATE_NOOP("CAlertFilterWidget", "Answered"), "Answered"},
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Description"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CAlertFilterWidget", "Description"), "Question"},
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Flags"), filterRowKind<CAlertFlagsSettingWidget>(), nullptr, "Flags"},
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Treat As"), filterRowKind<CTextSettingWidget>(),
         QT_TRANSLATE_NOOP("CAlertFilterWidget", "Treat As"), "TreatName"},
        {QT_TRANSLATE_NOOP("CAlertFilterWidget", "Type"), filterRowKind<CAlertMessageTypeSettingWidget>(), nullptr,
         "MessageType"},
    };
}

}  // namespace

CAlertFilterWidget::CAlertFilterWidget(QWidget* parent)
    : QWidget(parent), CFilterPanel(QT_TRANSLATE_NOOP("CAlertFilterWidget", "Alerts Displayed"), fields()) {
    // Runs in the body, once the QWidget base is built, because the panel is given this widget to
    // work on.
    setupPanel(this);
}

CAlertFilterWidget::~CAlertFilterWidget() = default;
