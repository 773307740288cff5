// Global memory blocks: fixed ones (the handle is the address) and moveable ones (an opaque handle, never reused,
// with a lock count).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "qwin32memory.h"
#include "winbase.h"

namespace {

struct Block {
    void* data = nullptr;
    SIZE_T size = 0;
    bool moveable = false;
    LONG locks = 0;
};

struct Blocks {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Block> live;
    // Moveable handles count up from far above any user-space address, so they never meet a fixed block's address.
    uintptr_t next = uintptr_t(1) << 48;
};

Blocks& Table() {
    static auto* table = new Blocks;  // outlives the static destructors of other objects
    return *table;
}

// Never zero bytes: a zero-sized block still has a unique address.
void* Allocate(SIZE_T bytes, bool zero) { return zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1); }

Block* FindLocked(Blocks& t, HGLOBAL memory) {
    auto it = t.live.find(reinterpret_cast<uintptr_t>(memory));
    if (it == t.live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes > (SIZE_T(1) << 40)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block block;
    block.data = Allocate(bytes, flags & GMEM_ZEROINIT);
    if (!block.data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block.size = bytes;
    block.moveable = flags & GMEM_MOVEABLE;
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t handle = reinterpret_cast<uintptr_t>(block.data);
    if (block.moveable) {
        handle = t.next;
        t.next += 8;
    }
    t.live.emplace(handle, block);
    return reinterpret_cast<HGLOBAL>(handle);
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = FindLocked(t, memory);
    if (!block) return nullptr;
    if (flags & GMEM_MODIFY) return memory;  // no attributes to change here
    if (bytes > (SIZE_T(1) << 40)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool mayMove = flags & GMEM_MOVEABLE;
    // A block moves when its address is in use by the caller: a fixed one always, a moveable one while locked.
    const bool pinned = !block->moveable || block->locks > 0;
    if (bytes > block->size && pinned && !mayMove) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes <= block->size) {
        block->size = bytes;  // shrinks in place
        return memory;
    }
    void* data = Allocate(bytes, false);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(data, block->data, block->size);
    if (flags & GMEM_ZEROINIT) std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
    std::free(block->data);
    block->data = data;
    block->size = bytes;
    if (block->moveable) return memory;
    Block moved = *block;
    t.live.erase(reinterpret_cast<uintptr_t>(memory));
    t.live.emplace(reinterpret_cast<uintptr_t>(data), moved);
    return reinterpret_cast<HGLOBAL>(data);
}

LPVOID GlobalLock(HGLOBAL memory) {
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = FindLocked(t, memory);
    if (!block) return nullptr;
    if (block->moveable) ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = FindLocked(t, memory);
    if (!block) return FALSE;
    if (block->locks == 0) {
        SetLastError(block->moveable ? ERROR_NOT_LOCKED : NO_ERROR);
        return FALSE;
    }
    if (--block->locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = FindLocked(t, memory);
    return block ? block->size : 0;
}

size_t qwin32::LiveGlobalBlocks() {
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.live.size();
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    Blocks& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Block* block = FindLocked(t, memory);
    if (!block) return memory;
    std::free(block->data);
    t.live.erase(reinterpret_cast<uintptr_t>(memory));
    return nullptr;
}
