// Bound procedures: procedure values that stand for an object. Each is an address in a range reserved without
// access (a direct call faults at once) whose offset indexes a table of entries. Entries live in chunks that are
// never moved or freed, so a lookup takes no lock; values are handed out once.
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <mutex>

#include "qwin32.h"
#include "qwin32bind.h"

namespace {

constexpr uintptr_t kStep = 16;                  // one value every 16 bytes, aligned as code addresses are
constexpr size_t kChunkEntries = 4096;
constexpr size_t kChunks = 16384;                // 64M values
constexpr size_t kRange = kChunks * kChunkEntries * kStep;

struct Entry {
    std::atomic<qwin32::BoundCall> call{nullptr};  // null once released
    void* context = nullptr;
    WNDPROC fallback = nullptr;
};

struct Table {
    uintptr_t base = 0;
    std::array<std::atomic<Entry*>, kChunks> chunks{};
    std::mutex mutex;  // hands out indexes and chunks
    size_t next = 0;

    Table() {
        void* range = mmap(nullptr, kRange, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range != MAP_FAILED) base = reinterpret_cast<uintptr_t>(range);
    }
};

Table& T() {
    static auto* table = new Table;
    return *table;
}

Entry* Lookup(WNDPROC procedure) {
    Table& t = T();
    const uintptr_t offset = reinterpret_cast<uintptr_t>(procedure) - t.base;
    if (!t.base || offset >= kRange || offset % kStep) return nullptr;
    const size_t index = offset / kStep;
    Entry* chunk = t.chunks[index / kChunkEntries].load(std::memory_order_acquire);
    return chunk ? &chunk[index % kChunkEntries] : nullptr;
}

}  // namespace

namespace qwin32 {

WNDPROC BindProcedure(BoundCall call, void* context, WNDPROC fallback) {
    Table& t = T();
    if (!call || !t.base) return nullptr;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.next >= kChunks * kChunkEntries) return nullptr;
    const size_t index = t.next++;
    auto& slot = t.chunks[index / kChunkEntries];
    Entry* chunk = slot.load(std::memory_order_relaxed);
    if (!chunk) {
        chunk = new Entry[kChunkEntries];
        slot.store(chunk, std::memory_order_release);
    }
    Entry& e = chunk[index % kChunkEntries];
    e.context = context;
    e.fallback = fallback;
    e.call.store(call, std::memory_order_release);
    return reinterpret_cast<WNDPROC>(t.base + index * kStep);
}

void ReleaseProcedure(WNDPROC bound) {
    if (Entry* e = Lookup(bound)) e->call.store(nullptr, std::memory_order_release);
}

bool IsBoundProcedure(WNDPROC procedure) { return procedure && Lookup(procedure) != nullptr; }

LRESULT CallProcedure(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A released value may fall back to another bound one; follow the chain without recursion.
    while (procedure) {
        Entry* e = Lookup(procedure);
        if (!e) return procedure(window, message, wParam, lParam);
        if (BoundCall call = e->call.load(std::memory_order_acquire)) return call(e->context, window, message, wParam, lParam);
        procedure = e->fallback;
    }
    return 0;
}

}  // namespace qwin32
