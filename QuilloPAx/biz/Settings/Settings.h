// The settings store: mirrors the signed-in user's personal information into a tree with dotted keys ("User.",
// "Basic.", "Extend.", "Score."), keeps the seven global permission values, owns the personal settings window
// while it is open, and sends what the user changed there back to the core (profile and permissions, a new
// portrait, the away settings and custom presences) with the folder for received files. Core completions reach
// the window only through the store. UI thread.
#pragma once

#include <boost/any.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zqlib/ZqLogon.h>

#include "QuilloPAx/Main/util/Singleton.h"
#include "QuilloPAx/biz/Settings/SettingsWindow.h"

namespace ATL {
class CImage;
}
using ATL::CImage;
struct CPortraitInfo;

class Settings : public Singleton<Settings> {
public:
    using WindowMaker = std::function<std::unique_ptr<settings_window>()>;

    Settings();
    ~Settings() override;

    // Makes the window objects; registered by the page library at start-up.
    static void SetWindowMaker(WindowMaker maker);

    // Opens the window at a tab, or restores and raises the open one (its tab stays). Logged out: the error box
    // "需要先登录" and Reset.
    void ShowPage(int page);
    // Saves what the window holds; true when every step that ran succeeded.
    bool Save();
    // The window calls this when its frame is gone, as its last act; the object is deleted.
    void ReleaseWindow(settings_window* window);
    // Closes the window and forgets the user (logout, the message window's end).
    void Reset(unsigned long id, boost::any value);
    // Reloads the tree and the permissions and refills the open window.
    void OnUserInfoChanged(unsigned long id, boost::any value);
    void OnPortraitChanged(const CPortraitInfo* info);
    // Fills the open window's custom presence list from the core.
    static void RefreshCustomPresences();

    // The folder for received files, made with its parents: the profile's "Settings"/"FileTransferPath", else the
    // documents folder + "/AxQuilloFiles" (+ "/" + the service number when that is a safe folder name).
    static std::wstring GetFileTransferPath();
    static void SetFileTransferPath(const std::wstring& path);

    // Writes every key of the record into the tree.
    static void LoadPersonalInfo(const _ZqPersonalInfo& info, boost::property_tree::wptree& tree);
    bool SavePersonalInfo(const boost::property_tree::wptree& tree, const _ZqGlobalPermission& choices);
    bool UpdatePortrait(const std::wstring& path);
    bool UpdateAwayConfig(const std::vector<CustomPresenceItem>& items, const AwayStatusSettings& settings);

    const boost::property_tree::wptree& Tree() const { return m_tree; }
    const _ZqGlobalPermission& Permissions() const { return m_permissions; }
    settings_window* Window() const { return m_window.get(); }

private:
    void RefreshWindow(bool displaysOnly);
    static void OnUpdatePersonalInfoCallback(_ZqAsyncArgs args);
    static void OnUpdateAwayConfigCallback(_ZqAsyncArgs args);
    // A refused request while the window is open: its edits count as unsaved again.
    void EnableApply();

    boost::property_tree::wptree m_tree;
    _ZqGlobalPermission m_permissions{};
    boost::signals2::scoped_connection m_userInfoConnection;
    boost::signals2::scoped_connection m_resetConnection, m_logoutConnection, m_portraitConnection;
    std::unique_ptr<settings_window> m_window;
    std::shared_ptr<CImage> m_portrait;
    // Whether the core's custom presence list was read into the window; only then is it sent back unchanged.
    bool m_presencesRead = false;
};

// Opens the settings window at a tab (the menus and the control's methods).
void ShowSettingsPage(int page);
