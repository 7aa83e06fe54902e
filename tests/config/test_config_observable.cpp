// The observable cloud-service settings: registration, forwarding and notification, the
// file-lookup wrapper's plog records, ownership of the wrapped object, and concurrent use.
#include <gtest/gtest.h>
#include <plog/Log.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "config/brontel_settings.h"
#include "config/rlk_settings.h"
#include "config_test_support.h"

namespace {

using cmn::brontel::AnalysisType;

// In-memory settings that the wrappers in these tests forward to. Its fields are public so that a
// test can check what was forwarded without going through the wrapper's own getters.
class StoredRlk : public cmn::rlk::IRlkSettings {
public:
    std::string rlkHost() const override { return host; }
    void setRlkHost(const std::string& value) override { host = value; }
    std::int16_t rlkTcpPort() const override { return tcp; }
    void setRlkTcpPort(std::int16_t value) override { tcp = value; }
    std::int16_t rlkUdpPort() const override { return udp; }
    void setRlkUdpPort(std::int16_t value) override { udp = value; }

    std::string host = "h";
    // The ports are atomic because the concurrent test sets the TCP port from several threads at
    // once. The host is a plain string, so it may only be set from one thread at a time.
    std::atomic<std::int16_t> tcp{80};
    std::atomic<std::int16_t> udp{53};
};

// One counter serves all three callbacks, so a test that mixes setters has to expect the sum. The
// last value of each kind is kept beside it.
class CountingRlkObserver : public cmn::rlk::IRlkSettingsObserver {
public:
    void onRlkHostChanged(const std::string& value) override {
        ++calls;
        host = value;
    }
    void onRlkTcpPortChanged(std::int16_t value) override {
        ++calls;
        tcp = value;
    }
    void onRlkUdpPortChanged(std::int16_t value) override {
        ++calls;
        udp = value;
    }

    // Setter threads increment this at the same time; with a plain int, increments could be lost
    // and the exact total checked in the concurrent test would not hold.
    std::atomic<int> calls{0};
    std::string host;
    std::atomic<std::int16_t> tcp{0};
    std::atomic<std::int16_t> udp{0};
};

class RecordingAppender : public plog::IAppender {
public:
    // Both vectors grow under one lock, so the same index in each describes the same record. The
    // bare message is stored, without the time or severity that a plog formatter would add.
    void write(const plog::Record& record) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(record.getMessage());
        severities.push_back(record.getSeverity());
    }
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<plog::Severity> severities;
};

// In a process of its own: the default logger, once set up by another test, stays.
TEST(ConfigObservableFreshProcess, WithoutALoggerNoRecordIsBuilt) {
    // The string has to match the suite and name of the test below. Its DISABLED_ prefix makes
    // gtest skip it in an ordinary run, where another test may already have set up the logger.
    cfgtest::runInFreshProcess("ConfigObservable.DISABLED_WithoutALoggerNoRecordIsBuilt");
}

TEST(ConfigObservable, DISABLED_WithoutALoggerNoRecordIsBuilt) {
    // The rest proves something only while there is no default logger, so the test stops here if
    // one exists.
    ASSERT_EQ(plog::get(), nullptr);
    int evaluated = 0;
    const auto sideEffect = [&evaluated] { return ++evaluated; };
    // The plog macro tests the logger before it evaluates the stream expression, so the lambda is
    // not called and the counter stays at 0.
    PLOG_INFO << "never " << sideEffect();
    EXPECT_EQ(evaluated, 0);

    auto stored = std::make_shared<StoredRlk>();
    cmn::rlk::RlkObservableSettings wrapper(stored);
    wrapper.setRlkTcpPort(8080);  // no observers and no logger: still forwarded
    EXPECT_EQ(stored->tcp.load(), 8080);
}

TEST(ConfigObservable, RegistrationAndNotification) {
    auto stored = std::make_shared<StoredRlk>();
    cmn::rlk::RlkObservableSettings wrapper(stored);
    CountingRlkObserver observer;
    CountingRlkObserver other;
    wrapper.addObserver(observer);
    wrapper.addObserver(observer);  // registered once
    wrapper.removeObserver(other);  // never added: nothing changes

    wrapper.setRlkHost("lookup.example");
    // Would be 2 if the second addObserver had made a second entry.
    EXPECT_EQ(observer.calls.load(), 1);
    EXPECT_EQ(observer.host, "lookup.example");
    EXPECT_EQ(stored->host, "lookup.example");
    EXPECT_EQ(wrapper.rlkHost(), "lookup.example");
    wrapper.setRlkHost("lookup.example");  // unchanged values are told again
    EXPECT_EQ(observer.calls.load(), 2);

    // The port arrives cut to 16 signed bits, the value passed in, not read back.
    wrapper.setRlkTcpPort(static_cast<std::int16_t>(40000));
    // 40000 does not fit in 16 signed bits and wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(observer.tcp.load(), -25536);
    EXPECT_EQ(wrapper.rlkTcpPort(), -25536);

    // One removal is enough although the observer was added twice. The count then stays at 3, from
    // two host changes and one TCP port change, while the UDP port still reaches the stored
    // object.
    wrapper.removeObserver(observer);
    wrapper.setRlkUdpPort(5353);
    EXPECT_EQ(observer.calls.load(), 3);
    EXPECT_EQ(other.calls.load(), 0);
    EXPECT_EQ(stored->udp.load(), 5353);
}

TEST(ConfigObservable, FileLookupRecordsThroughTheDefaultLogger) {
    static RecordingAppender appender;  // the default logger keeps it for the process's life
    plog::Logger& log = plog::init(plog::info, &appender);
    auto stored = std::make_shared<StoredRlk>();
    cmn::rlk::RlkObservableSettings wrapper(stored);
    wrapper.setRlkHost("lookup.example");
    wrapper.setRlkTcpPort(static_cast<std::int16_t>(40000));
    wrapper.setRlkUdpPort(53);
    // Comparing the whole vector checks the order and also that each setter writes exactly one
    // record.
    EXPECT_EQ(appender.messages,
              (std::vector<std::string>{"Host: lookup.example.", "TCP port: -25536.", "UDP port: 53."}));
    EXPECT_EQ(appender.severities.front(), plog::info);

    // In plog a larger severity number is less severe: info is 4 and warning 3, so info records no
    // longer pass. The logger keeps this level after the test ends.
    log.setMaxSeverity(plog::warning);  // below info: nothing is built or written
    int evaluated = 0;
    PLOG_INFO << [&evaluated] { return ++evaluated; }();
    wrapper.setRlkUdpPort(54);
    EXPECT_EQ(evaluated, 0);
    // Still the three records from before, so setting port 54 logged nothing, yet the value was
    // forwarded.
    EXPECT_EQ(appender.messages.size(), 3u);
    EXPECT_EQ(stored->udp.load(), 54);
}

class StoredBrontel : public cmn::brontel::IBrontelSettings {
public:
    std::string brontelApiKey() const override { return key; }
    void setBrontelApiKey(const std::string& value) override { key = value; }
    std::string brontelCloudHostAddress() const override { return address; }
    void setBrontelCloudHostAddress(const std::string& value) override { address = value; }
    bool brontelEnabled() const override { return enabled; }
    void setBrontelEnabled(bool value) override { enabled = value; }
    AnalysisType brontelAnalysisType() const override { return type; }
    void setBrontelAnalysisType(AnalysisType value) override { type = value; }
    unsigned long brontelUploadSizeLimit() const override { return limit; }
    void setBrontelUploadSizeLimit(unsigned long value) override { limit = value; }

    std::string key;
    std::string address;
    bool enabled = false;
    AnalysisType type = AnalysisType::Type1;
    unsigned long limit = 0;
};

// Writes one text per notification into a single list, so order and values can be compared
// together. For the key only the fact of the change is noted.
class BrontelObserver : public cmn::brontel::IBrontelSettingsObserver {
public:
    void onBrontelApiKeyChanged(const std::string&) override { seen.push_back("key"); }
    void onBrontelCloudHostAddressChanged(const std::string& value) override { seen.push_back("address " + value); }
    void onBrontelEnabledChanged(bool value) override { seen.push_back(value ? "enabled" : "disabled"); }
    void onBrontelAnalysisTypeChanged(AnalysisType value) override {
        seen.push_back("type " + std::to_string(static_cast<int>(value)));
    }
    void onBrontelUploadSizeLimitChanged(unsigned long value) override {
        // Throws before anything is recorded, so a failed notification leaves no entry in the
        // list.
        if (throwOnLimit) {
            throw std::runtime_error("observer failed");
        }
        seen.push_back("limit " + std::to_string(value));
    }
    std::vector<std::string> seen;
    bool throwOnLimit = false;
};

TEST(ConfigObservable, CloudAnalysisWrapperForwardsThenNotifies) {
    auto stored = std::make_shared<StoredBrontel>();
    // Observes the object's lifetime without owning it, which a second shared_ptr would distort.
    std::weak_ptr<StoredBrontel> watch = stored;
    // Held by pointer so that the test can destroy the wrapper before the function ends and look
    // at what happens to the stored object.
    auto wrapper = std::make_unique<cmn::brontel::BrontelObservableSettings>(stored);
    BrontelObserver observer;
    wrapper->addObserver(observer);

    wrapper->setBrontelApiKey("k");
    wrapper->setBrontelCloudHostAddress("https://a");
    wrapper->setBrontelEnabled(true);
    wrapper->setBrontelAnalysisType(AnalysisType::Type3);
    wrapper->setBrontelUploadSizeLimit(4096);
    EXPECT_EQ(observer.seen, (std::vector<std::string>{"key", "address https://a", "enabled", "type 3", "limit 4096"}));
    EXPECT_EQ(wrapper->brontelAnalysisType(), AnalysisType::Type3);
    EXPECT_EQ(wrapper->brontelUploadSizeLimit(), 4096u);

    // An observer that throws: the wrapped object keeps the value, the lock is released.
    observer.throwOnLimit = true;
    // The exception passes from the callback out through the setter. The new limit of 1 is already
    // stored by then, because forwarding comes before notifying.
    EXPECT_THROW(wrapper->setBrontelUploadSizeLimit(1), std::runtime_error);
    EXPECT_EQ(stored->limit, 1u);
    wrapper->removeObserver(observer);  // would wait for ever if the read side were still held

    stored.reset();
    EXPECT_FALSE(watch.expired());  // the wrapper shares ownership
    // The test gave up its own reference above, so the wrapper holds the last one and destroying
    // it frees the stored object.
    wrapper.reset();
    EXPECT_TRUE(watch.expired());
}

// Notifications on several threads run together while observers come and go.
TEST(ConfigObservable, ConcurrentSettersAndRegistrations) {
    auto stored = std::make_shared<StoredRlk>();
    cmn::rlk::RlkObservableSettings wrapper(stored);
    CountingRlkObserver steady;
    // Registered before any thread starts and not removed while they run, so this observer must
    // see every set.
    wrapper.addObserver(steady);
    constexpr int kThreads = 4;
    constexpr int kSets = 500;
    std::vector<std::thread> setters;
    for (int t = 0; t < kThreads; ++t) {
        setters.emplace_back([&wrapper, t] {
            for (int i = 0; i < kSets; ++i) {
                // The largest value is 3 * 1000 + 499 = 3499, so the cast loses nothing.
                wrapper.setRlkTcpPort(static_cast<std::int16_t>(t * 1000 + i));
            }
        });
    }
    std::thread churn([&wrapper] {
        for (int i = 0; i < kSets; ++i) {
            // Lives for one pass only, so removeObserver must not return while a setter thread is
            // still inside this observer; otherwise the callback would use a destroyed object.
            CountingRlkObserver passing;
            wrapper.addObserver(passing);
            wrapper.removeObserver(passing);
        }
    });
    for (auto& thread : setters) {
        thread.join();
    }
    churn.join();
    // Read only after all threads have joined. 4 * 500 = 2000 calls are expected: fewer would mean
    // that the churn of other observers made a notification miss this one.
    EXPECT_EQ(steady.calls.load(), kThreads * kSets);
}

}  // namespace
