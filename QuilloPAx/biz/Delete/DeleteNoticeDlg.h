// CDeleteNoticeDlg: confirms the deletion of a contact or a contact group chosen in a contact tree's menu, then
// asks the core to delete it. The main object's menu handler makes one per command, calls SetKind, SetItem and
// Show, and destroys it when Show returns. Each request carries its own entry (kind and id) to the completion,
// so several deletions may be in flight; a finished contact deletion is announced as notification 6020 with the
// contact id. Failures, also a start the core refuses, show a box with the code. UI thread only.
#pragma once

#include <windows.h>

#include <zqlib/ZqTypes.h>

#include <cstdint>
#include <memory>
#include <string>

struct TreeItem;
class msgbox_dlg;

class CDeleteNoticeDlg {
public:
    enum Kind : int { kContact = 1, kGroup = 2 };

    CDeleteNoticeDlg();
    ~CDeleteNoticeDlg();
    CDeleteNoticeDlg(const CDeleteNoticeDlg&) = delete;
    CDeleteNoticeDlg& operator=(const CDeleteNoticeDlg&) = delete;

    void SetKind(int kind, HWND owner);
    // Takes the contact (kind 1) or the group (kind 2) of the node.
    void SetItem(const TreeItem& item);
    // Asks for confirmation and, on OK, starts the deletion.
    void Show();
    void onOk();
    // Drops the box object SetKind made.
    void DestroyBox();

    // The core's answer to either deletion; the context names the request's entry.
    static void OnDeleteCompleted(_ZqAsyncArgs args);
    // Requests still waiting for their answer.
    static size_t PendingCount();

private:
    HWND ErrorOwner() const;

    int32_t m_agent = 0;
    std::unique_ptr<msgbox_dlg> m_box;
    int m_kind = kContact;
    int32_t m_contactId = -1;
    int32_t m_groupId = -1;
    HWND m_owner = nullptr;
    std::wstring m_layoutPath;
    std::wstring m_themePath;
};
