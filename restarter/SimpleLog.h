// The restarter's log: lines of "[date time ms] [thread] message" in the ANSI code page, copied to the debugger,
// to standard output and appended to upgrade.log next to the program. One instance per process.
#pragma once

#include <string>

#include <windows.h>

class SimpleLog {
public:
    // The logger, without starting a line (for its settings).
    static SimpleLog& Get();
    // Starts a line: appends the UTC time and thread prefixes and returns the logger.
    static SimpleLog& Instance();

    SimpleLog& AppendText(const std::string& text, UINT codePage = CP_UTF8);
    SimpleLog& AppendWide(const std::wstring& text);
    SimpleLog& AppendNumber(long long number);
    // Appends the line feed and flushes.
    void EndLine();

    // Converts text from its code page to the ANSI code page and appends it; flushes at 64 pending bytes.
    void Append_string_cp(const std::string& text, UINT codePage);
    void Flush();

    // The log file (ANSI code page); empty writes no file.
    void SetLogFilePath(const std::string& path);
    void SetCopyToStdout(bool on) { m_toStdout = on; }
    void SetCopyToDebugger(bool on) { m_toDebugger = on; }

private:
    SimpleLog();

    std::string m_pending;
    bool m_toStdout = true;
    bool m_toDebugger = true;
    std::string m_path;
};
