// What the settings store asks of the personal settings window, and the two records that carry the presence
// configuration between them. The window implements settings_window; the store owns it while it is open.
// UI thread.
#pragma once

#include <windows.h>

#include <boost/property_tree/ptree.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <zqlib/ZqConfig.h>
#include <zqlib/ZqLogon.h>

namespace ATL {
class CImage;
}
using ATL::CImage;

// One custom presence: a name the user gives to a base presence (kind 0 online, 1 busy, 2 away).
struct CustomPresenceItem {
    int32_t kind = 0;
    std::wstring text;
};

// The away and automatic-reply values as the window returns them.
struct AwayStatusSettings {
    uint8_t awayOnScreenSaver = 0;
    uint8_t busyOnFullScreen = 0;
    uint8_t messageToSms = 0;
    uint8_t autoReplyEnabled = 0;
    std::array<std::wstring, 5> autoReplies;
    int32_t autoReplyIndex = 0;
    uint8_t awayOnIdle = 0;
    int32_t awayOnIdleMinutes = 0;
};

// The core's presence code of a kind and back: kind 1 is 600 (busy), 2 is 100 (away), anything else 400 (online).
int32_t PresenceOfKind(int32_t kind);
int32_t KindOfPresence(int32_t presence);

class settings_window {
public:
    virtual ~settings_window() = default;

    // Builds the frame at a tab (another number: tab 0) with the folder of the user's portrait pictures; 0 when
    // the frame and its tabs exist.
    virtual int create(int page, const std::wstring& portraitFolder) = 0;
    virtual void show() = 0;
    // Restores a minimised frame and raises it.
    virtual void bring_to_front() = 0;
    // Destroys the frame; the window then calls Settings::ReleaseWindow.
    virtual void destroy_window() = 0;
    // Asked when the store lets go of the object: true when one of its handlers is still in a modal loop, and
    // the object then deletes itself once that loop has returned.
    virtual bool deletes_itself() { return false; }

    // Apply disabled marks that nothing is unsaved.
    virtual bool apply_disabled() const = 0;
    virtual void set_apply_disabled(bool disabled) = 0;
    // False while the store fills the tabs.
    virtual void set_filled(bool filled) = 0;

    // The basic tab from the store's tree; load_basic_displays updates only its read-only displays (service
    // number, region, score, level), so that unsaved edits stay.
    virtual void load_basic_tab(const boost::property_tree::wptree& tree) = 0;
    virtual void load_basic_displays(const boost::property_tree::wptree& tree) = 0;
    virtual boost::property_tree::wptree read_basic_tab() = 0;
    // The permission controls; read_permissions starts from the stored values and takes a control's value only
    // when the user changed it.
    virtual void load_permissions(const _ZqGlobalPermission& permissions) = 0;
    virtual _ZqGlobalPermission read_permissions(const _ZqGlobalPermission& stored) = 0;
    virtual void set_portrait(const std::shared_ptr<CImage>& image) = 0;
    // A portrait file the user chose since the last save; empty when none.
    virtual std::wstring new_portrait_path() = 0;
    virtual void set_file_folder(const std::wstring& folder) = 0;
    virtual std::wstring file_folder() = 0;

    // The state tab: the custom presence list (fill_states keeps a list the user changed), whether the user
    // changed it, and the away settings.
    virtual void fill_states(const std::vector<CustomPresenceItem>& items) = 0;
    virtual std::vector<CustomPresenceItem> read_states() = 0;
    virtual bool states_changed() const = 0;
    virtual void load_away_settings(const _ZqAwayStatusConfig& config) = 0;
    virtual AwayStatusSettings read_away_settings() = 0;
};
