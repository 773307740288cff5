/*
 * These filters answer only 0 or 1, so a chain of them works as an AND: one mismatch rejects the
 * record, and none accepts early.
 */
#include "zqlib/sys/log/Filter.h"

namespace zqsys::logimpl {

int CLevelMatchFilter::Decide(const CLogRecord& record) const {
    return (record.GetLevel() & m_levelMask) ? 1 : 0;
}

int CCategoryMatchFilter::Decide(const CLogRecord& record) const {
    return record.GetCategory() == m_category ? 1 : 0;
}

int CSubCategoryMatchFilter::Decide(const CLogRecord& record) const {
    const std::wstring& sub = record.GetSubCategory();
    return (m_text.empty() || sub.empty() || sub.find(m_text) != std::wstring::npos) ? 1 : 0;
}

}  // namespace zqsys::logimpl
