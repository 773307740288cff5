/*
 * Builds a record from each log call and posts it to the current writer, which is held in an
 * atomic shared pointer. Starting publishes a new writer there, and stopping takes it out before
 * ending it; a null pointer is what turns a log call into a no-op. The short forms end in
 * LogWrite, so the check for a writer sits in one place.
 */
#include "zqlib/sys/log/Log.h"

#include <atomic>
#include <cwchar>
#include <memory>

#include "zqlib/sys/log/LogWriting.h"
#include "zqlib/sys/log/ThreadLogger.h"

namespace zqsys {

namespace {

// A log call holds its own reference while it posts, so a concurrent shut-down never destroys the writer
// under it.
std::atomic<std::shared_ptr<CThreadLogger>> g_writer;

// Shared by the short forms, so they need no temporary string for a missing text.
const std::wstring kEmpty;

bool IsSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

}  // namespace

bool InitLogger(const wchar_t* folder, const wchar_t* filter, int levelMask, int maxFolders, int loggerType,
                LogCallback callback) {
    logimpl::CLoggerArgs args;
    // This check comes before ShutdownLogger, so a refused call leaves a running writer untouched.
    if (loggerType == logimpl::LoggerTypeHost && callback == nullptr) {
        return false;
    }
    args.folder = folder != nullptr ? folder : L"";
    // Both separators end a folder; the stored root always ends in the platform's one.
    if (!args.folder.empty()) {
        // Only the last character is looked at: "logs" becomes "logs/", and a final backslash is
        // replaced by a slash, while separators inside the path stay as given.
        if (IsSeparator(args.folder.back())) {
            args.folder.back() = L'/';
        } else {
            args.folder += L'/';
        }
    }
    args.callback = callback;
    args.loggerType = loggerType;
    args.subCategoryFilter = filter != nullptr ? filter : L"";
    args.maxFolders = maxFolders;
    args.levelMask = levelMask;

    // The old writer is stopped before the new one is built, so their outputs do not overlap.
    // Records logged between the two steps find no writer and are dropped.
    ShutdownLogger();
    g_writer.store(std::make_shared<CThreadLogger>(args));
    return true;
}

void ShutdownLogger() {
    // The exchange empties the pointer first, so new log calls stop at once and, of two concurrent
    // shutdowns, just one gets the writer to stop.
    if (std::shared_ptr<CThreadLogger> writer = g_writer.exchange(nullptr)) {
        writer->Stop();
    }
}

int ChangeLoggerType(int loggerType, LogCallback callback) {
    // The test is for equality, not for the bit: type 3 (1 | 2) with a null callback is let
    // through, and the host output then ignores its records.
    if (loggerType == logimpl::LoggerTypeHost && callback == nullptr) {
        return -5;
    }
    if (std::shared_ptr<CThreadLogger> writer = g_writer.load()) {
        writer->ChangeType(loggerType, callback);
    }
    return 0;
}

void LogWrite(int category, const std::wstring& subCategory, int level, const std::wstring& summary,
              const std::wstring& detail) {
    // The try also covers building the record, since copying the texts can run out of memory.
    try {
        std::shared_ptr<CThreadLogger> writer = g_writer.load();
        if (!writer) {
            return;
        }
        writer->Post(CLogRecord(level, category, subCategory, summary, detail, GetTickCountMs()));
    } catch (...) {
        // Logging never fails towards its caller.
    }
}

bool LogIsWriting() {
    return g_writer.load() != nullptr;
}

void LogBizInfo3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryBiz, subCategory, LogLevelInfo, summary, detail);
}

void LogBizError3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryBiz, subCategory, LogLevelError, summary, detail);
}

void LogBizErrorCode(const std::wstring& subCategory, const std::wstring& summary, int code) {
    // 256 characters are ample: the prefix takes 11 and a 32-bit int at most 11 more, as in
    // -2147483648.
    wchar_t detail[256];
    std::swprintf(detail, sizeof detail / sizeof detail[0], L"Error Code:%d", code);
    LogWrite(LogCategoryBiz, subCategory, LogLevelError, summary, detail);
}

void LogCommInfo3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryComm, subCategory, LogLevelInfo, summary, detail);
}

void LogCommError3(const std::wstring& subCategory, const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryComm, subCategory, LogLevelError, summary, detail);
}

void LogBizDebug(const std::wstring& summary) {
    LogWrite(LogCategoryBiz, kEmpty, LogLevelDebug, summary, kEmpty);
}

void LogBizDebug2(const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryBiz, kEmpty, LogLevelDebug, summary, detail);
}

void LogBizInfo(const std::wstring& summary) {
    LogWrite(LogCategoryBiz, kEmpty, LogLevelInfo, summary, kEmpty);
}

void LogBizInfo2(const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryBiz, kEmpty, LogLevelInfo, summary, detail);
}

void LogBizError(const std::wstring& summary) {
    LogWrite(LogCategoryBiz, kEmpty, LogLevelError, summary, kEmpty);
}

void LogBizError2(const std::wstring& summary, const std::wstring& detail) {
    LogWrite(LogCategoryBiz, kEmpty, LogLevelError, summary, detail);
}

}  // namespace zqsys
