#include "zqlib/sys/log/LoggerAPIImpl.h"

namespace zqsys::logimpl {

void CAPIAppender::Append(const CLogRecord& record) {
    if (m_callback == nullptr) {
        return;
    }
    const std::wstring text = record.ToXml();
    try {
        m_callback(text.c_str());
    } catch (...) {
        // The host's failure is its own; the log goes on with the next record.
    }
}

}  // namespace zqsys::logimpl
