/*
 * Starts a process with CreateProcessW and keeps its two handles until the next Create, Close or
 * destruction.
 */
#include "restarter/ProcessCreator.h"

#include <vector>

bool ProcessCreator::Create(const std::wstring& commandLine, const std::wstring& currentFolder) {
    Close();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // CreateProcessW may write into its command line, so it gets a writable, null-terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &m_info) != FALSE;
}

void ProcessCreator::Close() {
    if (m_info.hThread) CloseHandle(m_info.hThread);
    if (m_info.hProcess) CloseHandle(m_info.hProcess);
    m_info = {};
}
