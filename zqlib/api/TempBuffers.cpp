/*
 * Keeps one process-wide map from a record's address to the entry that owns the record and its
 * nodes. Tracking comes first and stores a fresh entry with the kind; nodes are appended after
 * that, and a release drops the whole entry. Freeing compares the address and the kind with the
 * map before it changes anything, so it never reads through the host's pointer.
 */
#include "zqlib/api/TempBuffers.h"

#include <algorithm>

#include "zqlib/sys/log/Log.h"

namespace zqheap {

namespace {

std::map<uintptr_t, std::shared_ptr<TempBufferItem>>& Registry() {
    static std::map<uintptr_t, std::shared_ptr<TempBufferItem>> registry;
    return registry;
}

}  // namespace

namespace detail {

// Replaces a whole entry under key, nodes included, so it must run before nodes are registered
// there.
void Track(uintptr_t key, std::shared_ptr<void> record, int32_t kind) {
    auto item = std::make_shared<TempBufferItem>();
    item->record = std::move(record);
    item->kind = kind;
    Registry()[key] = std::move(item);
}

}  // namespace detail

void RegisterTempBuffer(uintptr_t key, std::shared_ptr<CTempBufferNodeBase> node) {
    std::shared_ptr<TempBufferItem>& item = Registry()[key];
    if (!item) item = std::make_shared<TempBufferItem>();
    item->nodes.push_back(std::move(node));
}

void ReleaseTempBuffers(uintptr_t key) {
    auto it = Registry().find(key);
    if (it == Registry().end()) return;
    // Out of the map first: the nodes and the record go when the last reference does, after the erase.
    const std::shared_ptr<TempBufferItem> item = std::move(it->second);
    Registry().erase(it);
}

bool IsLiveRecord(uintptr_t key, std::initializer_list<int32_t> kinds) {
    auto it = Registry().find(key);
    // An entry made by a node registration alone has no record and does not count as live.
    if (it == Registry().end() || !it->second->record) return false;
    return std::find(kinds.begin(), kinds.end(), it->second->kind) != kinds.end();
}

size_t LiveRecordCount() {
    return static_cast<size_t>(std::count_if(Registry().begin(), Registry().end(),
                                             [](const auto& entry) { return entry.second->record != nullptr; }));
}

void FreeRecord(const void* record, std::initializer_list<int32_t> kinds, const wchar_t* name) {
    if (record == nullptr) return;
    const uintptr_t key = reinterpret_cast<uintptr_t>(record);
    if (!IsLiveRecord(key, kinds)) {
        zqsys::LogWrite(zqsys::LogCategoryBiz, L"ZqAPI", zqsys::LogLevelWarning, name,
                        L"Not a live record of this kind; ignored");
        return;
    }
    ReleaseTempBuffers(key);
}

}  // namespace zqheap
