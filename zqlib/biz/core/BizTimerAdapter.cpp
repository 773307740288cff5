/*
 * Keeps a list of timers and runs the due ones from Tick, on the caller's thread. Intervals are in
 * microseconds but the clock is read in whole seconds, so no timer is finer than that.
 */
#include "zqlib/biz/core/BizTimerAdapter.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/Exception.h"

namespace zqbiz {

int64_t CBizTimerAdapter::NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(zqprotocol::qlp::QlpNow().time_since_epoch()).count();
}

uint32_t CBizTimerAdapter::AddTimer(const Callback& callback, int64_t intervalUs, bool repeating) {
    if (!callback) {
        zqsys::LogBizError3(L"Timer", L"AddTimer", L"Empty callback refused");
        // 0 is the refusal value, which RemoveTimer ignores.
        return 0;
    }
    auto item = std::make_shared<InnerTimerFuncItem>();
    item->repeating = repeating;
    item->interval = intervalUs;
    item->start = NowSeconds();
    item->callback = callback;
    item->id = ++m_lastId;
    m_items.push_back(item);
    return item->id;
}

void CBizTimerAdapter::RemoveTimer(uint32_t id) {
    if (id == 0) return;
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [id](const auto& item) { return item->id == id; }),
                  m_items.end());
}

void CBizTimerAdapter::Tick() {
    const int64_t now = NowSeconds();
    // Due timers are collected before any runs, so a callback may add or remove timers without
    // upsetting this loop. The shared pointers keep a removed item alive until its call is over.
    std::vector<std::shared_ptr<InnerTimerFuncItem>> due;
    for (const auto& item : m_items) {
        if (item->done) continue;
        const int64_t elapsedUs = (now - item->start) * 1000000;
        // The comparison is strict: a 5000000 interval started at second 100 is not due at 105 but
        // at 106.
        if (item->interval < elapsedUs) {
            due.push_back(item);
            if (item->repeating) {
                // Counting restarts from now, so a late tick makes one call and does not catch up
                // on missed periods.
                item->start = now;
            } else {
                // Marked before the callback runs, so a throwing one-shot timer is still removed
                // below.
                item->done = true;
            }
        }
    }
    for (const auto& item : due) {
        try {
            item->callback();
        } catch (const std::exception& e) {
            zqsys::LogBizError3(L"Timer", L"Tick",
                                L"Timer " + std::to_wstring(item->id) + L" threw: " + zqsys::DescribeException(e));
        } catch (...) {
            zqsys::LogBizError3(L"Timer", L"Tick", L"Timer " + std::to_wstring(item->id) + L" threw");
        }
    }
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [](const auto& item) { return item->done; }),
                  m_items.end());
}

}  // namespace zqbiz
