/*
 * Collects log text in one shared buffer and writes it to the enabled outputs. Instance begins a
 * line with its prefix, the Append methods all pass through Append_string_cp, and EndLine
 * completes the line and flushes. A long line can be flushed before its end, so it may reach the
 * outputs in several pieces. Appending and writing take separate locks, so slow output does not
 * hold the lock that guards the buffer.
 */
#include "restarter/SimpleLog.h"

#include <cstdio>

#include "restarter/PathUtil.h"
#include "restarter/ProcessLock.h"

namespace {

// The first call only measures; empty input returns early because the conversion call rejects a
// length of zero.
std::wstring FromCodePage(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string ToCodePage(const std::wstring& text, UINT codePage) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

}  // namespace

SimpleLog::SimpleLog() : m_path(ToCodePage(LogFilePath(), CP_ACP)) {}

SimpleLog& SimpleLog::Get() {
    static SimpleLog log;
    return log;
}

SimpleLog& SimpleLog::Instance() {
    SimpleLog& log = Get();
    SYSTEMTIME now;
    GetSystemTime(&now);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%4d-%02d-%02d %02d:%02d:%02d %03d] [%06d] ", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, static_cast<int>(GetCurrentThreadId()));
    log.Append_string_cp(prefix, CP_ACP);
    return log;
}

SimpleLog& SimpleLog::AppendText(const std::string& text, UINT codePage) {
    Append_string_cp(text, codePage);
    return *this;
}

SimpleLog& SimpleLog::AppendWide(const std::wstring& text) {
    Append_string_cp(ToCodePage(text, CP_UTF8), CP_UTF8);
    return *this;
}

SimpleLog& SimpleLog::AppendNumber(long long number) {
    Append_string_cp(std::to_string(number), CP_ACP);
    return *this;
}

void SimpleLog::EndLine() {
    Append_string_cp("\n", CP_ACP);
    Flush();
}

void SimpleLog::Append_string_cp(const std::string& text, UINT codePage) {
    const UINT ansi = GetACP();
    // CP_ACP is an alias for the number GetACP returns, so text given under either name needs no
    // conversion.
    const bool same = codePage == CP_ACP || codePage == ansi;
    // There is no direct conversion between two code pages, so the text goes through UTF-16.
    const std::string converted = same ? text : ToCodePage(FromCodePage(text, codePage), CP_ACP);
    bool full;
    {
        ThreadLock lock(L"SimpleLog::Append_string_cp");
        m_pending += converted;
        full = m_pending.size() >= 64;
    }
    // Must stay outside the scope above: Flush takes the same lock, which is not re-entrant, so
    // calling it while the lock is held would wait forever.
    if (full) Flush();
}

void SimpleLog::Flush() {
    std::string text;
    {
        // The pending text is taken under the lock its appends use, then written under the flush lock.
        ThreadLock lock(L"SimpleLog::Append_string_cp");
        text.swap(m_pending);
    }
    {
        ThreadLock lock(L"SimpleLog::Flush");
        if (m_toDebugger) OutputDebugStringA(text.c_str());
        if (m_toStdout) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
        if (!m_path.empty()) {
            // The path is stored in the ANSI code page but handed to fopen as UTF-8.
            const std::string path = ToCodePage(FromCodePage(m_path, CP_ACP), CP_UTF8);
            if (FILE* file = std::fopen(path.c_str(), "a")) {
                std::fwrite(text.data(), 1, text.size(), file);
                std::fclose(file);
            }
        }
    }
}

void SimpleLog::SetLogFilePath(const std::string& path) { m_path = path; }
