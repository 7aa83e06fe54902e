// The address condition row.
#include "firewall_ip_setting_widget.h"

#include <arpa/inet.h>

#include <cstdint>

#include "ip4_validator.h"
#include "ui_firewall_ip_setting_widget.h"

CFirewallIPSettingWidget::CFirewallIPSettingWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui_CFirewallIPSettingWidget) {
    m_ui->setupUi(this);
    // The row is the validator's parent and so deletes it; setValidator itself takes no ownership.
    m_ui->m_leIP->setValidator(new CIP4Validator(this));
    connect(m_ui->m_cbbAction, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CFirewallIPSettingWidget::slt_filtChanged);
    connect(m_ui->m_leIP, &QLineEdit::textChanged, this, &CFirewallIPSettingWidget::slt_filtChanged);
    connect(m_ui->m_cbbIPType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CFirewallIPSettingWidget::slt_filtChanged);
    connect(m_ui->m_pbRemove, &QPushButton::clicked, this, &CFirewallIPSettingWidget::slt_remove);
}

// Defined here, where the ui header completes the form's type: the class header only
// forward-declares it, and unique_ptr needs the full type to delete it.
CFirewallIPSettingWidget::~CFirewallIPSettingWidget() = default;

void CFirewallIPSettingWidget::setTitle(const QString& title) {
    m_ui->m_lTitle->setText(title);
}

QString CFirewallIPSettingWidget::getFiltStr(const QString& column) const {
    const QString text = m_ui->m_leIP->text();
    if (text.trimmed().isEmpty()) {
        return QString();
    }
    // Read as IPv4 whichever type is chosen. What the validator lets stand but is not an address
    // yet (a partial address, a leading zero, spaces) compares with nothing.
    in_addr address{};
    if (inet_pton(AF_INET, text.toUtf8().constData(), &address) != 1) {
        return QString();
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    const uint32_t bits =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    const bool equal = m_ui->m_cbbAction->currentText() == tr("Equal");
    return (equal ? QLatin1String(" ( ") : QLatin1String(" NOT ( ")) + column + QLatin1String(" = ") +
           QString::number(static_cast<int32_t>(bits)) + QLatin1String(" ) ");
}

// Tests the text alone, so a partial address counts too, though getFiltStr gives no condition for
// it; at worst that costs a needless refresh.
bool CFirewallIPSettingWidget::needRefreshWhenDeleted() const {
    return !m_ui->m_leIP->text().trimmed().isEmpty();
}

void CFirewallIPSettingWidget::slt_filtChanged() {
    emit sig_filtChanged();
}

void CFirewallIPSettingWidget::slt_remove() {
    emit sig_remove(this);
}
