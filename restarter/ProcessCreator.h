// Starts one process from a command line and owns its handles.
#pragma once

#include <string>

#include <windows.h>

class ProcessCreator {
public:
    ProcessCreator() = default;
    ~ProcessCreator() { Close(); }
    ProcessCreator(const ProcessCreator&) = delete;
    ProcessCreator& operator=(const ProcessCreator&) = delete;

    // Closes any previous handles and starts commandLine in currentFolder (the caller's folder when empty).
    bool Create(const std::wstring& commandLine, const std::wstring& currentFolder);
    void Close();
    const PROCESS_INFORMATION& Info() const { return m_info; }

private:
    PROCESS_INFORMATION m_info = {};
};
