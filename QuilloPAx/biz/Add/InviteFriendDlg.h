// CInviteFriendDlg: the window that invites a person without the service, by mobile number, with ZqInviteUser.
// The contact menu's invite command opens it with the contact's number; a second Show raises the open window.
// The window closes only once the invitation is on its way: an empty name, an empty number or a start the core
// refuses keeps it open with a box. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class IInviteFriendPage;

class CInviteFriendDlg {
public:
    static CInviteFriendDlg& Instance();

    void Show(const std::wstring& mobileNumber);
    // The page's OK with its two fields, its Cancel and its window's end.
    void OnOK(const std::wstring& number, const std::wstring& name);
    void Close();
    void OnPageGone();
    bool IsOpen() const { return m_page != nullptr; }

private:
    CInviteFriendDlg() = default;
    HWND PageWindow() const;

    std::unique_ptr<IInviteFriendPage> m_page;
    std::wstring m_number;
};

// The user's own name for a request or an invitation: the personal record's name, else its nickname, cut to
// 10 width units.
std::wstring OwnNameForRequests(int32_t agent);
