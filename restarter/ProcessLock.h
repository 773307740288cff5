// Locks made of a named auto-reset event: taken at construction (waiting without limit), released at destruction.
#pragma once

#include <string>

#include <windows.h>

class ProcessLock {
public:
    explicit ProcessLock(const std::wstring& name);
    virtual ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

private:
    HANDLE m_event = nullptr;
};

// A lock among the threads of this process: the event's name starts with the process id.
class ThreadLock : public ProcessLock {
public:
    explicit ThreadLock(const std::wstring& name);
};
