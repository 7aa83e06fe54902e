// The file-lookup decorator's setters: a plog record, the forwarded call, the notification.
#include "config/rlk_settings.h"

#include <plog/Log.h>

namespace cmn {
namespace rlk {

void RlkObservableSettings::setRlkHost(const std::string& host) {
    PLOG_INFO << "Host: " << host << ".";
    m_settings->setRlkHost(host);
    notify(&IRlkSettingsObserver::onRlkHostChanged, host);
}

void RlkObservableSettings::setRlkTcpPort(std::int16_t port) {
    PLOG_INFO << "TCP port: " << port << ".";
    m_settings->setRlkTcpPort(port);
    notify(&IRlkSettingsObserver::onRlkTcpPortChanged, port);
}

void RlkObservableSettings::setRlkUdpPort(std::int16_t port) {
    PLOG_INFO << "UDP port: " << port << ".";
    m_settings->setRlkUdpPort(port);
    notify(&IRlkSettingsObserver::onRlkUdpPortChanged, port);
}

}  // namespace rlk
}  // namespace cmn
