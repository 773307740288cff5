/*
 * Keeps one process-wide, mutex-guarded map from counted ids to weak references, so an id held by
 * a pending call does not keep its object alive.
 */
#include "AsyncContexts.h"

#include <mutex>
#include <unordered_map>

namespace Util::AsyncContexts {
namespace {

struct Table {
    std::mutex lock;
    intptr_t next = 1;
    std::unordered_map<intptr_t, std::weak_ptr<void>> entries;
};

Table& TheTable() {
    static Table table;
    return table;
}

}  // namespace

intptr_t Add(std::weak_ptr<void> target) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    const intptr_t id = t.next++;
    t.entries.emplace(id, std::move(target));
    return id;
}

std::shared_ptr<void> Find(intptr_t id) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto found = t.entries.find(id);
    // lock() yields null for an expired object, so an entry that outlives its object reads the
    // same as an unknown id.
    return found == t.entries.end() ? nullptr : found->second.lock();
}

void Remove(intptr_t id) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    t.entries.erase(id);
}

size_t Count() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.entries.size();
}

}  // namespace Util::AsyncContexts
