/*
 * Uses a named event, created signalled, as a lock: a successful wait resets it, and SetEvent
 * admits the next waiter.
 */
#include "restarter/ProcessLock.h"

ProcessLock::ProcessLock(const std::wstring& name) : m_event(CreateEventW(nullptr, FALSE, TRUE, name.c_str())) {
    if (m_event) WaitForSingleObject(m_event, INFINITE);
}

ProcessLock::~ProcessLock() {
    if (m_event) {
        SetEvent(m_event);
        CloseHandle(m_event);
    }
}

ThreadLock::ThreadLock(const std::wstring& name) : ProcessLock(std::to_wstring(GetCurrentProcessId()) + name) {}
