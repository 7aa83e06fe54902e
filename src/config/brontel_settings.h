// The cloud file-analysis settings interface, its observer, and the decorator that tells
// observers of every set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/observable.h"

namespace cmn {
namespace brontel {

// The three analysis types of the service; Unknown stands for any other stored value.
enum class AnalysisType : std::uint8_t { Unknown = 0, Type1 = 1, Type2 = 2, Type3 = 3 };

// Getter and setter pairs for five values. BrontelObservableSettings implements this interface and
// also wraps an object of it, so code that uses the settings need not know whether observers are
// attached.
class IBrontelSettings {
public:
    virtual ~IBrontelSettings() = default;
    virtual std::string brontelApiKey() const = 0;
    virtual void setBrontelApiKey(const std::string& key) = 0;
    virtual std::string brontelCloudHostAddress() const = 0;
    virtual void setBrontelCloudHostAddress(const std::string& address) = 0;
    virtual bool brontelEnabled() const = 0;
    virtual void setBrontelEnabled(bool enabled) = 0;
    virtual AnalysisType brontelAnalysisType() const = 0;
    virtual void setBrontelAnalysisType(AnalysisType type) = 0;
    // The width of unsigned long depends on the platform: 64 bits on 64-bit Linux, 32 on Windows.
    virtual unsigned long brontelUploadSizeLimit() const = 0;
    virtual void setBrontelUploadSizeLimit(unsigned long limit) = 0;
};

// One callback per setter of IBrontelSettings, taking the same argument type. A new setting needs
// a callback here as well as a forwarding setter that notifies it.
class IBrontelSettingsObserver {
public:
    virtual ~IBrontelSettingsObserver() = default;
    virtual void onBrontelApiKeyChanged(const std::string& key) = 0;
    virtual void onBrontelCloudHostAddressChanged(const std::string& address) = 0;
    virtual void onBrontelEnabledChanged(bool enabled) = 0;
    virtual void onBrontelAnalysisTypeChanged(AnalysisType type) = 0;
    virtual void onBrontelUploadSizeLimitChanged(unsigned long limit) = 0;
};

// Forwards every call to the wrapped settings (kept alive by the wrapper); each set forwards,
// then tells every observer the value passed in, changed or not.
class BrontelObservableSettings : public utils::Observable<IBrontelSettingsObserver>, public IBrontelSettings {
public:
    // The pointer must not be null, because every getter and setter uses it without a check.
    explicit BrontelObservableSettings(std::shared_ptr<IBrontelSettings> settings) : m_settings(std::move(settings)) {}

    // Nothing is cached here: each getter asks the wrapped object, so it also sees changes made
    // there directly.
    std::string brontelApiKey() const override { return m_settings->brontelApiKey(); }
    void setBrontelApiKey(const std::string& key) override {
        // Stores before notifying, so an observer that reads the setting back gets the state after
        // the set. If storing throws, no observer is told.
        m_settings->setBrontelApiKey(key);
        notify(&IBrontelSettingsObserver::onBrontelApiKeyChanged, key);
    }
    std::string brontelCloudHostAddress() const override { return m_settings->brontelCloudHostAddress(); }
    void setBrontelCloudHostAddress(const std::string& address) override {
        m_settings->setBrontelCloudHostAddress(address);
        notify(&IBrontelSettingsObserver::onBrontelCloudHostAddressChanged, address);
    }
    bool brontelEnabled() const override { return m_settings->brontelEnabled(); }
    void setBrontelEnabled(bool enabled) override {
        m_settings->setBrontelEnabled(enabled);
        notify(&IBrontelSettingsObserver::onBrontelEnabledChanged, enabled);
    }
    AnalysisType brontelAnalysisType() const override { return m_settings->brontelAnalysisType(); }
    void setBrontelAnalysisType(AnalysisType type) override {
        m_settings->setBrontelAnalysisType(type);
        // Passes the type on unfiltered, Unknown included, so observers must handle that value
        // too.
        notify(&IBrontelSettingsObserver::onBrontelAnalysisTypeChanged, type);
    }
    unsigned long brontelUploadSizeLimit() const override { return m_settings->brontelUploadSizeLimit(); }
    void setBrontelUploadSizeLimit(unsigned long limit) override {
        m_settings->setBrontelUploadSizeLimit(limit);
        // Observers get the limit that was passed in; should the wrapped object store something
        // else, only the getter shows it.
        notify(&IBrontelSettingsObserver::onBrontelUploadSizeLimitChanged, limit);
    }

private:
    // Shared ownership means others may hold the same object; a set made on it directly reaches no
    // observer of this wrapper.
    std::shared_ptr<IBrontelSettings> m_settings;
};

}  // namespace brontel
}  // namespace cmn
