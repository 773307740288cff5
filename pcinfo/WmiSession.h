// The WMI connection shared by the collectors of one GetSysInfo call: opened by the first collector that needs
// it, closed at the end of the call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wmi.h>

namespace pcinfo {

class WmiSession {
public:
    // How long WmiNext waits for the next object before it ends the list (default 5000 ms).
    static void SetTimeout(unsigned milliseconds);

    // Connects on first use; false when WMI cannot be reached (every WMI record is then missing).
    bool Open();
    void Close();
    bool WmiQuery(const std::string& query);
    // Moves to the next object; false ends the list (no object, an error or the time-out).
    bool WmiNext();
    // Reads the named properties of the current object in order, as ANSI text; the first property that cannot be
    // read stops the reading, leaving it and the later ones empty.
    std::vector<std::string> WmiGetProperties(const std::vector<std::string>& names) const;

private:
    bool m_tried = false;
    std::unique_ptr<wmi::Services> m_services;
    std::unique_ptr<wmi::Enumerator> m_enumerator;
    wmi::Object m_current;
    bool m_haveCurrent = false;
};

}  // namespace pcinfo
