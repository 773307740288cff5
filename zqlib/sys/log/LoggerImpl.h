// CLoggerImpl: the log files. Each construction is a start: it removes the oldest per-start folders of the
// log root beyond the configured count, creates a folder named after the local time ("%Y-%m-%d %H.%M.%S") and
// files every record into the file of its category and into "Quillo.log" there; "Uxpr.log" stays in the root
// across starts. Runs on the log writer's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/sys/log/Appender.h"
#include "zqlib/sys/log/Logger.h"

namespace zqsys::logimpl {

class CLoggerImpl : public ILogger {
public:
    // Creates the log root when missing, then Init.
    explicit CLoggerImpl(const CLoggerArgs& args);

    void Write(const CLogRecord& record) override;
    // Rotates the per-start folders, creates this start's folder and its appenders. Nothing when the folder
    // of the settings is empty.
    void Init(const CLoggerArgs& args) override;
    int GetType() const override { return LoggerTypeFile; }

    void AddAppenders(const CLoggerArgs& args, const std::filesystem::path& startFolder);

    // The folder of this start; empty when the logger writes no files.
    const std::filesystem::path& GetStartFolder() const { return m_startFolder; }

    // True for names of the form "2010-09-05 08.03.07": the only folders that rotation removes.
    static bool IsStartFolderName(const std::string& name);

private:
    std::vector<std::shared_ptr<IAppender>> m_appenders;
    std::filesystem::path m_startFolder;
};

}  // namespace zqsys::logimpl
