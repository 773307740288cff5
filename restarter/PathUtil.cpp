/*
 * Works out where the program and its log file lie, and joins path pieces as plain text without
 * asking whether anything exists. The getters build on one another: the log path needs the folder,
 * which needs the module path. Each keeps its result in a function-local static, set on first use.
 */
#include "restarter/PathUtil.h"

#include <windows.h>

namespace {
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
}  // namespace

const std::wstring& ModulePath() {
    static const std::wstring path = [] {
        WCHAR buffer[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        // A return of MAX_PATH means the path was cut short, so it yields an empty string just as
        // a failure (0) does.
        return std::wstring(buffer, n < MAX_PATH ? n : 0);
    }();
    return path;
}

const std::wstring& ModuleDirectory() {
    static const std::wstring folder = [] {
        const std::wstring& path = ModulePath();
        const size_t last = path.find_last_of(L"/\\");
        return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
    }();
    return folder;
}

const std::wstring& LogFilePath() {
    static const std::wstring path = JoinPath({ModuleDirectory(), L"upgrade.log"});
    return path;
}

std::wstring TrimSeparators(const std::wstring& part) {
    size_t begin = 0, end = part.size();
    while (begin < end && IsSeparator(part[begin])) ++begin;
    while (end > begin && IsSeparator(part[end - 1])) --end;
    return part.substr(begin, end - begin);
}

std::wstring JoinPath(std::initializer_list<std::wstring> parts) {
    std::wstring joined;
    int count = 0;
    for (const std::wstring& part : parts) {
        if (++count > 10) break;
        const std::wstring trimmed = TrimSeparators(part);
        if (trimmed.empty()) continue;
        // For example, "/opt/q/" and "x.exe" trim to "opt/q" and "x.exe" and give "/opt/q/x.exe".
        if (joined.empty()) joined = (IsSeparator(part[0]) ? L"/" : L"") + trimmed;
        else joined += L"/" + trimmed;
    }
    return joined;
}

std::wstring BackupName(const std::wstring& path) { return path + L".bak"; }
