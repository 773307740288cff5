// Ids for the context word of asynchronous core calls. An object that starts a call registers itself (an
// AsyncContext member) and passes the id; the completion looks the id up and gets null once the object is gone
// or has registered anew, so a late result is dropped instead of reaching a dead or newer object. Ids count from
// 1 and are never reused within a process. UI thread (the table is locked all the same).
#pragma once

#include <cstdint>
#include <memory>

namespace Util {

namespace AsyncContexts {
// Records a weak reference under a new id.
intptr_t Add(std::weak_ptr<void> target);
// The object while it lives and its id is recorded; null otherwise (0 and unknown ids too).
std::shared_ptr<void> Find(intptr_t id);
void Remove(intptr_t id);
// Find for an id whose object the caller recorded as a T.
template <class T>
std::shared_ptr<T> FindAs(intptr_t id) {
    return std::static_pointer_cast<T>(Find(id));
}
// Ids recorded now (tests).
size_t Count();
}  // namespace AsyncContexts

// The registration of one object, for as long as this member lives; Renew gives the object a new id (a new
// window generation), after which results for the old one are dropped.
template <class T>
class AsyncContext {
public:
    explicit AsyncContext(T* target) : m_alive(target, [](T*) {}), m_id(AsyncContexts::Add(m_alive)) {}
    ~AsyncContext() { AsyncContexts::Remove(m_id); }
    AsyncContext(const AsyncContext&) = delete;
    AsyncContext& operator=(const AsyncContext&) = delete;

    intptr_t Id() const { return m_id; }
    void Renew() {
        AsyncContexts::Remove(m_id);
        m_id = AsyncContexts::Add(m_alive);
    }
    // The object that the id names, or null.
    static T* Find(intptr_t id) { return static_cast<T*>(AsyncContexts::Find(id).get()); }

private:
    std::shared_ptr<T> m_alive;
    intptr_t m_id;
};

}  // namespace Util
