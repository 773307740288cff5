// Ids for asynchronous calls in place of object pointers: an object is registered under an id that is never
// reused, the id travels as the call's context, and the completion finds the object only while it lives. UI
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace Util {

template <class T>
class WeakRegistry {
public:
    static WeakRegistry& Instance() {
        static WeakRegistry registry;
        return registry;
    }
    intptr_t Add(const std::shared_ptr<T>& object) {
        const intptr_t id = m_next++;
        m_objects[id] = object;
        return id;
    }
    // The object, or null when it is gone or the id was never handed out.
    std::shared_ptr<T> Find(intptr_t id) {
        auto found = m_objects.find(id);
        if (found == m_objects.end()) return nullptr;
        std::shared_ptr<T> object = found->second.lock();
        if (!object) m_objects.erase(found);
        return object;
    }
    void Remove(intptr_t id) { m_objects.erase(id); }

private:
    intptr_t m_next = 1;
    std::unordered_map<intptr_t, std::weak_ptr<T>> m_objects;
};

}  // namespace Util
