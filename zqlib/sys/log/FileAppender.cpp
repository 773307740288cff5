#include "zqlib/sys/log/FileAppender.h"

#include <system_error>
#include <utility>

#include "zqlib/sys/util/StringUtil.h"

namespace zqsys::logimpl {

CFileAppender::CFileAppender(std::filesystem::path path) : m_path(std::move(path)) {}

CFileAppender::~CFileAppender() {
    CFileAppender::Close();
    MarkClosed();
}

void CFileAppender::Close() {
    if (m_stream.is_open()) {
        m_stream.close();
    }
    m_stream.clear();
}

bool CFileAppender::EnsureOpen() {
    std::error_code ec;
    if (m_stream.is_open() && std::filesystem::exists(m_openPath, ec)) {
        return true;
    }
    Close();
    m_openPath = m_path;
    // Append mode creates a missing file and keeps what an earlier run wrote.
    m_stream.open(m_openPath, std::ios::out | std::ios::app | std::ios::binary);
    return m_stream.is_open();
}

void CFileAppender::Append(const CLogRecord& record) {
    try {
        if (!EnsureOpen()) {
            return;
        }
        // Lines already end in CRLF; the bytes go out untranslated.
        const std::string bytes = WideToUtf8(Layout().Format(record));
        m_stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        m_stream.flush();
        if (!m_stream) {
            Close();  // reopen with the next record
        }
    } catch (...) {
        // Text that has no UTF-8 form, or a failing stream: this file skips the record.
    }
}

}  // namespace zqsys::logimpl
