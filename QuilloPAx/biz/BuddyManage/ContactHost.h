// What the contacts UI needs of the rest of the client, as callables that their owners set: the control shell's
// main object fills the menu handler, the container event and the pop-up notices at registration; the groups
// UI the titles of the personal groups open to invitations; the contacts UI's dialogs the closers run at logout
// and the portraits of notices. A call of an unset one writes a log line and does nothing. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TreeItem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class Image;
}

struct ContactHost {
    // The main object's menu handler: (command, selection, group id, value); value 1 for the main contact tree.
    std::function<void(int, const std::vector<TreeItem>*, int, int)> onMenuEvent;
    // The container's OnContactStateChange (kind, document).
    std::function<void(int, const std::wstring&)> onContactStateChange;
    // CLadderWindowController::PopupLadderWindow (window type, info, title, image, event value).
    std::function<void(int, const std::wstring&, const std::wstring&, const std::shared_ptr<Gdiplus::Image>&,
                       const std::wstring&)>
        popupLadderWindow;
    // The personal groups the user may invite into, each "name/group id".
    std::function<std::vector<std::wstring>()> ownedGroupTitles;
    // The portrait a notice about the contact shows; null for none.
    std::function<std::shared_ptr<Gdiplus::Image>(int32_t contactId)> noticePortrait;

    // The process's seam.
    static ContactHost& Get();

    // Calls of the callables above; unset ones log and do nothing (no titles, no portrait).
    static void MenuEvent(int command, const std::vector<TreeItem>* items, int groupId, int value);
    static void ContactStateChange(int kind, const std::wstring& document);
    static void PopupLadderWindow(int type, const std::wstring& info, const std::wstring& title,
                                  const std::shared_ptr<Gdiplus::Image>& image, const std::wstring& eventValue);
    static std::vector<std::wstring> OwnedGroupTitles();
    static std::shared_ptr<Gdiplus::Image> NoticePortrait(int32_t contactId);

    // Closers of the contact dialogs that a logout or failed login closes, in the order added.
    static void AddLogoutCloser(std::function<void()> closer);
    static void RunLogoutClosers();

    // The groups UI reloads its group tree at its next group-list load while this is set: set at start and at
    // every logout, cleared by the group controller.
    static bool& GroupsReloadFlag();
};
