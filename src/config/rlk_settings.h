// The cloud file-lookup settings interface, its observer, and the decorator that tells
// observers of every set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/observable.h"

namespace cmn {
namespace rlk {

class IRlkSettings {
public:
    virtual ~IRlkSettings() = default;
    virtual std::string rlkHost() const = 0;
    virtual void setRlkHost(const std::string& host) = 0;
    virtual std::int16_t rlkTcpPort() const = 0;
    virtual void setRlkTcpPort(std::int16_t port) = 0;
    virtual std::int16_t rlkUdpPort() const = 0;
    virtual void setRlkUdpPort(std::int16_t port) = 0;
};

class IRlkSettingsObserver {
public:
    virtual ~IRlkSettingsObserver() = default;
    virtual void onRlkHostChanged(const std::string& host) = 0;
    virtual void onRlkTcpPortChanged(std::int16_t port) = 0;
    virtual void onRlkUdpPortChanged(std::int16_t port) = 0;
};

// Forwards every call to the wrapped settings (kept alive by the wrapper). Each set writes a
// plog info record, forwards, then tells every observer the value passed in, changed or not.
class RlkObservableSettings : public utils::Observable<IRlkSettingsObserver>, public IRlkSettings {
public:
    explicit RlkObservableSettings(std::shared_ptr<IRlkSettings> settings) : m_settings(std::move(settings)) {}

    std::string rlkHost() const override { return m_settings->rlkHost(); }
    void setRlkHost(const std::string& host) override;
    std::int16_t rlkTcpPort() const override { return m_settings->rlkTcpPort(); }
    void setRlkTcpPort(std::int16_t port) override;
    std::int16_t rlkUdpPort() const override { return m_settings->rlkUdpPort(); }
    void setRlkUdpPort(std::int16_t port) override;

private:
    std::shared_ptr<IRlkSettings> m_settings;
};

}  // namespace rlk
}  // namespace cmn
