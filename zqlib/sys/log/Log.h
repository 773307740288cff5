// The logging facade: the one way zqlib writes to its log. A log call copies its texts and the current time
// into a record and queues it for the log writer's thread; it never waits for output, never throws, and does
// nothing while no writer runs (before InitLogger, after ShutdownLogger).
//
//   zqsys::LogBizError3(L"Config.LoadUserConfig", L"Load", e.ToString());
//   zqsys::LogWrite(zqsys::LogCategoryComm, L"Qlp", zqsys::LogLevelInfo, L"Connected", L"");
#pragma once

#include <string>

#include "zqlib/sys/log/LogRecord.h"
#include "zqlib/sys/log/LoggerArgs.h"

namespace zqsys {

// Starts the log writer. folder: the log root (a separator is appended when missing; empty: no log files);
// filter: text a sub-category must contain to reach the category files; levelMask: levels the category files
// take; maxFolders: per-start folders kept (below 1 counts as 1); loggerType: 1 files, 2 host callback, 3
// both. False, and no writer, when the type is exactly 2 without a callback. A writer already running is
// stopped first.
bool InitLogger(const wchar_t* folder, const wchar_t* filter, int levelMask, int maxFolders, int loggerType,
                LogCallback callback);

// Stops the writer (records still queued are written within a short time limit) and forgets it.
void ShutdownLogger();

// -5 when the type is exactly 2 without a callback; otherwise 0, and the writer switches its outputs before
// its next batch. Without a writer nothing happens.
int ChangeLoggerType(int loggerType, LogCallback callback);

void LogWrite(int category, const std::wstring& subCategory, int level, const std::wstring& summary,
              const std::wstring& detail);

// Short forms with a fixed category and level.
void LogBizInfo3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail);
void LogBizError3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail);
// The detail is "Error Code:<code>".
void LogBizErrorCode(const std::wstring& subCategory, const std::wstring& summary, int code);
void LogCommInfo3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail);
void LogCommError3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail);
void LogBizDebug(const std::wstring& summary);
void LogBizDebug2(const std::wstring& summary, const std::wstring& detail);
void LogBizInfo(const std::wstring& summary);
void LogBizInfo2(const std::wstring& summary, const std::wstring& detail);
void LogBizError(const std::wstring& summary);
void LogBizError2(const std::wstring& summary, const std::wstring& detail);

}  // namespace zqsys
