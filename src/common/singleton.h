// syncobject::CSingleton: lazily created process-wide instances owned by a shared pointer.
#pragma once

#include <memory>

#include "logger.h"

namespace syncobject {

template <class T>
class CSingleton {
public:
    // Thread-safe on first use; a constructor that throws lets the next call try again.
    static T* Instance() {
        // The logger is created first so it is destroyed last: singletons may log at exit.
        logger::Logger::instance();
        static std::shared_ptr<T> s_instance(new T());
        return s_instance.get();
    }

    virtual ~CSingleton() = default;

protected:
    CSingleton() = default;
};

}  // namespace syncobject
