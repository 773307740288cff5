/*
 * Keeps the UI thread's id in one atomic, so binding and asking need no lock.
 */
#include "QuilloPAx/Main/util/HostThread.h"

#include <atomic>
#include <thread>

namespace Util {

namespace {
std::atomic<std::thread::id> g_uiThread{};
}

void BindUiThread() { g_uiThread.store(std::this_thread::get_id()); }

bool OnUiThread() {
    std::thread::id none{};
    const std::thread::id self = std::this_thread::get_id();
    // On failure the exchange stores the bound id in none, which the next line compares.
    if (g_uiThread.compare_exchange_strong(none, self)) return true;
    return none == self;
}

}  // namespace Util
