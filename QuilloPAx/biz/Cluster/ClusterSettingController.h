// CClusterSettingController: the open group settings windows, one per group id. Opening a group's settings again
// raises its window; a window that could not be filled leaves no entry. A window's end releases its settings on
// the next turn of the loop (the window's own call is still running); logout closes them all. UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>

class CClusterSetting;

class CClusterSettingController {
public:
    static CClusterSettingController& Instance();

    // The group's settings, raised when open; null when the window cannot be made.
    std::shared_ptr<CClusterSetting> OpenSetting(int32_t groupId);
    void RemoveSetting(int32_t groupId);
    // Destroys every open settings window.
    void CloseAll();
    std::shared_ptr<CClusterSetting> Find(int32_t groupId) const;
    size_t Count() const { return m_settings.size(); }

private:
    CClusterSettingController();

    std::map<int32_t, std::shared_ptr<CClusterSetting>> m_settings;
    boost::signals2::scoped_connection m_logout;
};
