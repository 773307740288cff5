/*
 * Takes each record through the filter chain to the derived class's Append, all under one mutex
 * that also guards the layout, the filter list and the closed flag. Nothing here clears that flag
 * once it is set.
 */
#include "zqlib/sys/log/Appender.h"

#include <utility>

namespace zqsys::logimpl {

CAppenderSkeleton::CAppenderSkeleton() : m_layout(std::make_shared<CSimpleLayout>()) {}

void CAppenderSkeleton::DoAppend(const CLogRecord& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) {
        return;
    }
    for (const std::shared_ptr<IFilter>& filter : m_filters) {
        const int decision = filter->Decide(record);
        if (decision == 0) {
            return;
        }
        if (decision != 1) {
            break;
        }
    }
    Append(record);
}

void CAppenderSkeleton::SetLayout(std::shared_ptr<ILayout> layout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null layout is ignored and the old one stays, because Layout() dereferences the pointer
    // without a check.
    if (layout) {
        m_layout = std::move(layout);
    }
}

std::shared_ptr<ILayout> CAppenderSkeleton::GetLayout() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layout;
}

void CAppenderSkeleton::AddFilter(std::shared_ptr<IFilter> filter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filters.push_back(std::move(filter));
}

void CAppenderSkeleton::MarkClosed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
}

}  // namespace zqsys::logimpl
