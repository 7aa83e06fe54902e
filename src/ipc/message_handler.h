// MessageHandler<T>: a connection class that decodes each payload as the qvs_ipc message named
// in it and calls the member function registered for that type name.
#pragma once

#include <google/protobuf/message_lite.h>

#include <climits>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "common/logger.h"
#include "ipc/connection.h"  // the connection class this is instantiated with
#include "ipc/message_envelope.h"

// Calls one registered handler with the decoded message.
using MessageFunctor = std::function<void(google::protobuf::MessageLite*)>;

template <class T>
class MessageHandler : public T {
public:
    // One table entry: the prototype every payload of its type is parsed into, and its handler.
    // The prototype goes first when an entry is destroyed.
    struct MessageFunctorPtr {
        MessageFunctor functor;
        std::unique_ptr<google::protobuf::MessageLite> prototype;
    };

    MessageHandler() = default;
    // The owner has stopped the connection's reading before this runs.
    ~MessageHandler() override {
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        m_handlers.clear();
    }

protected:
    void onData(char* data, const unsigned int& size) override { parseData(data, static_cast<unsigned long>(size)); }

    // Drops, without a word, a payload that fails the envelope checks, names no registered type
    // or does not parse; otherwise runs the handler on this thread, under the handler mutex, so
    // one connection's handlers run one at a time and in arrival order.
    virtual void parseData(const char* data, const unsigned long& size) {
        EnvelopeView view;
        if (!splitEnvelope(data, size, view) || view.bodySize > static_cast<unsigned long>(INT_MAX)) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        const auto entry = m_handlers.find(view.name);
        if (entry == m_handlers.end()) {
            return;
        }
        MessageFunctorPtr& handler = *entry->second;
        try {
            if (handler.prototype->ParseFromArray(view.body, static_cast<int>(view.bodySize))) {
                handler.functor(handler.prototype.get());
            }
        } catch (const std::exception& e) {
            // The type name only: messages may carry secrets.
            TVL_LOG_ERROR("[MessageHandler::parseData] Handling " << view.name << " failed: " << e.what());
        } catch (...) {
            TVL_LOG_ERROR("[MessageHandler::parseData] Handling " << view.name << " failed");
        }
    }

    // Makes `handler` (a member function of the derived class D taking an M*) the handler of M's
    // type name, replacing an earlier one. Normally called from D's constructor.
    template <class M, class D>
    void registerHandler(void (D::*handler)(M*)) {
        static_assert(std::is_base_of<google::protobuf::MessageLite, M>::value, "M must be a message class");
        static_assert(std::is_base_of<MessageHandler, D>::value, "D must derive from this MessageHandler");
        auto entry = std::make_unique<MessageFunctorPtr>();
        entry->prototype = std::make_unique<M>();
        const std::string name = getMsgType(entry->prototype.get());
        if (name.empty()) {
            return;
        }
        D* object = static_cast<D*>(this);
        entry->functor = [object, handler](google::protobuf::MessageLite* message) {
            if (object) {
                (object->*handler)(static_cast<M*>(message));
            }
        };
        std::unique_ptr<MessageFunctorPtr> replaced;
        std::lock_guard<std::mutex> lock(m_handlerMutex);
        replaced = std::move(m_handlers[name]);
        m_handlers[name] = std::move(entry);
    }

private:
    std::mutex m_handlerMutex;
    std::map<std::string, std::unique_ptr<MessageFunctorPtr>> m_handlers;
};
