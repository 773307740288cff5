// QuilloPAx's diagnostic log: UTF-16 HTML pages "Ax_<start stamp>_<n>.html" in the folder AxLog under the base
// data folder, six files of 2 MiB in rotation per run, the newest runs kept (HostSettings). Lines below the message
// level are discarded; every line is flushed at once. Messages pass the credential mask and are HTML-escaped.
// Any thread may log (a mutex serialises the writes); the logger is never destroyed, so destructors of other
// singletons may still log at exit. Code logs through the ZQLOG_* macros, which write the source prefix line first.
#pragma once

#include <array>
#include <initializer_list>
#include <cstddef>
#include <mutex>
#include <string>

#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/LogFormat.h"
#include "QuilloPAx/Main/util/Singleton.h"

namespace Util {

enum LogLevel { kLogDebug = 0, kLogTrace = 1, kLogMessage = 2, kLogWarning = 3, kLogError = 4 };

// The file side of the log: naming, rotation, heads and line layout. Not locked; CZQLog serialises it.
class LogWriter {
public:
    static constexpr size_t kMaxText = 5120;

    struct Options {
        int fileCount = 6;
        long long sizeLimit = 2097152;
        int minimumLevel = kLogMessage;
        bool html = true;
    };

    // folder: the log folder; namePart: "Ax_" + start stamp.
    LogWriter(const std::wstring& folder, const std::wstring& namePart, Options options);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Writes one line per message (already formatted, masked and cut) with one write call; 0 when written, -1
    // otherwise. A rollover happens before the lines, never between them.
    int Write(int level, std::initializer_list<std::wstring_view> messages, unsigned long threadId,
              const LocalStamp& when);
    // Moves the log (an empty name keeps the name part); the current file is copied to the new place.
    void SetLogPath(const std::wstring& folder, const std::wstring& name);
    // Deletes the Ax_ files of all but the newest keepRuns runs (this run counted) in the log folder.
    void PruneRuns(int keepRuns) const;
    // Writes a line without allocating, into the file already open (a crash handler's last words).
    bool WriteNoAlloc(int level, const wchar_t* message, unsigned long threadId, const LocalStamp& when);

    std::wstring CurrentFile() const { return m_currentFile; }
    std::wstring BasePath() const { return m_basePath; }

private:
    bool OpenLogFile(bool restart);
    void CloseFile();
    size_t BuildLine(int level, std::wstring_view message, unsigned long threadId, const LocalStamp& when,
                     char16_t* out);
    bool WriteUnits(const char16_t* units, size_t count);

    std::wstring m_folder;
    std::wstring m_namePart;
    std::wstring m_basePath;
    std::wstring m_currentFile;
    Options m_options;
    int m_index = 0;
    int m_fd = -1;
    std::array<char16_t, (kMaxText + 8) * 2> m_line{};
    std::array<unsigned char, (kMaxText + 8) * 4> m_bytes{};
};

// Where a ZQLOG_* macro stands: the source file relative to the repository and the qualified function name,
// worked out once per place.
struct LogSite {
    LogSite(const char* file, const char* prettyFunction);
    std::wstring file;
    std::wstring function;
};

// The repository-relative path of a source file and the qualified name of a function from the compiler's text.
std::wstring LogSourceFile(const char* file);
std::wstring LogFunctionName(const char* prettyFunction);

class CZQLog : public Singleton<CZQLog> {
public:
    // The process-wide logger, made at first use and never destroyed.
    static CZQLog& Instance();

    template <class... A>
    int LogTrace(const wchar_t* format, const A&... args) { return Log(kLogTrace, format, args...); }
    template <class... A>
    int LogMessage(const wchar_t* format, const A&... args) { return Log(kLogMessage, format, args...); }
    template <class... A>
    int LogWarning(const wchar_t* format, const A&... args) { return Log(kLogWarning, format, args...); }
    template <class... A>
    int LogError(const wchar_t* format, const A&... args) { return Log(kLogError, format, args...); }

    // The source prefix line, then the message line, both at the level.
    template <class... A>
    void LogAt(int level, const LogSite& site, int line, const wchar_t* format, const A&... args) {
        if (level < kLogMessage || format == nullptr || format[0] == 0) return;
        WritePair(level, Prefix(site, line), logfmt::FormatChecked(LogWriter::kMaxText, format, args...));
    }

    // Writes one line of formatted text; 0 when written, -1 below the minimum level or without a file.
    int Write(int level, const std::wstring& message);
    void SetLogPath(const std::wstring& folder, const std::wstring& name);
    // For a crash handler: waits at most 1 s for the lock, allocates nothing.
    bool WriteFromCrash(int level, const wchar_t* message);
    // The file lines go to now (empty before the first line).
    std::wstring CurrentFile();

private:
    CZQLog();
    ~CZQLog() override;
    friend class Singleton<CZQLog>;

    template <class... A>
    int Log(int level, const wchar_t* format, const A&... args) {
        if (format == nullptr || format[0] == 0 || level < kLogMessage) return -1;
        return Write(level, logfmt::FormatChecked(LogWriter::kMaxText, format, args...));
    }
    static std::wstring Prefix(const LogSite& site, int line);
    void WritePair(int level, const std::wstring& prefix, const std::wstring& message);

    std::timed_mutex m_mutex;
    LogWriter* m_writer;
};

}  // namespace Util

#define ZQLOG_AT(level, ...)                                                                      \
    do {                                                                                          \
        static const ::Util::LogSite quillo_log_site_(__FILE__, __PRETTY_FUNCTION__);             \
        ::Util::CZQLog::Instance().LogAt((level), quillo_log_site_, __LINE__, __VA_ARGS__);      \
    } while (0)
#define ZQLOG_TRACE(...) ZQLOG_AT(::Util::kLogTrace, __VA_ARGS__)
#define ZQLOG_MESSAGE(...) ZQLOG_AT(::Util::kLogMessage, __VA_ARGS__)
#define ZQLOG_WARNING(...) ZQLOG_AT(::Util::kLogWarning, __VA_ARGS__)
#define ZQLOG_ERROR(...) ZQLOG_AT(::Util::kLogError, __VA_ARGS__)
