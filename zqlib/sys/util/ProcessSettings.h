// A process-wide settings record behind a lock: read as a copy, replaced whole. Each settings module keeps one
// as a function-local static.
#pragma once

#include <mutex>

namespace zqsys {

template <class T>
class CProcessSettings {
public:
    T Get() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_value;
    }
    void Set(const T& value) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    T m_value{};
};

}  // namespace zqsys
