/*
 * Steps through WMI results with one connection, one enumerator and one current object at a time.
 * WmiQuery connects when needed and starts a list, WmiNext moves to the next object, and
 * WmiGetProperties reads from it.
 */
#include "pcinfo/WmiSession.h"

#include <atomic>

#include "pcinfo/AnsiText.h"

namespace pcinfo {
namespace {
// Shared by all sessions.
std::atomic<unsigned> g_timeoutMs{5000};
}  // namespace

void WmiSession::SetTimeout(unsigned milliseconds) { g_timeoutMs = milliseconds; }

bool WmiSession::Open() {
    // A failed connection is remembered too, so later queries fail at once until Close allows
    // another try.
    if (m_tried) return m_services != nullptr;
    m_tried = true;
    if (FAILED(wmi::ConnectServer("ROOT\\CIMV2", &m_services))) m_services.reset();
    return m_services != nullptr;
}

void WmiSession::Close() {
    m_enumerator.reset();
    m_services.reset();
    m_haveCurrent = false;
    m_tried = false;
}

bool WmiSession::WmiQuery(const std::string& query) {
    m_enumerator.reset();
    m_haveCurrent = false;
    if (!Open()) return false;
    return SUCCEEDED(m_services->ExecQuery("WQL", query, &m_enumerator)) && m_enumerator;
}

bool WmiSession::WmiNext() {
    m_haveCurrent = false;
    if (!m_enumerator) return false;
    ULONG returned = 0;
    // Bounded: a provider that does not answer ends the list instead of blocking the caller.
    const HRESULT hr = m_enumerator->Next(g_timeoutMs.load(), &m_current, &returned);
    // A timeout is a success code in WMI, so SUCCEEDED would not tell it from an object.
    m_haveCurrent = hr == WBEM_S_NO_ERROR && returned == 1;
    if (!m_haveCurrent) m_enumerator.reset();
    return m_haveCurrent;
}

std::vector<std::string> WmiSession::WmiGetProperties(const std::vector<std::string>& names) const {
    std::vector<std::string> values(names.size());
    if (!m_haveCurrent) return values;
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = m_current.find(names[i]);
        // The first missing name ends the reading; it and the names after it stay empty.
        if (it == m_current.end()) break;
        values[i] = AnsiFromUtf8(it->second.AsText());
    }
    return values;
}

}  // namespace pcinfo
