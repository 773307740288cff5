// CFileAppender: appends each accepted record to one file as UTF-8 (no byte-order mark), written and flushed
// at once. The file is created with its first record; when it disappears while the logger runs, the next
// record creates it again.
#pragma once

#include <filesystem>
#include <fstream>

#include "zqlib/sys/log/Appender.h"

namespace zqsys::logimpl {

class CFileAppender : public CAppenderSkeleton {
public:
    explicit CFileAppender(std::filesystem::path path);
    ~CFileAppender() override;

    void Close() override;
    const std::filesystem::path& GetPath() const { return m_path; }

protected:
    // Errors drop the record for this file only.
    void Append(const CLogRecord& record) override;

private:
    bool EnsureOpen();

    std::filesystem::path m_path;
    std::filesystem::path m_openPath;  // the path the stream was opened with
    std::ofstream m_stream;
};

}  // namespace zqsys::logimpl
