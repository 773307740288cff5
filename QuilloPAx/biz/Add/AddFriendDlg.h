// CAddFriendDlg: the add-contact window's logic. The user adds a contact by mobile or service number; while the
// number is typed it is looked up and the page shows whose it is (portrait, nickname, a line of explanation). OK
// validates the input, refuses numbers already on the list and the user's own, sends ZqAddBuddy and closes the
// window; the core's answer later shows as a box. A lookup's answer carries its serial and is dropped once the
// number changed or the window closed; the page has one portrait connection, replaced by each lookup.
// UI thread only.
#pragma once

#include <windows.h>

#include <zqlib/ZqContacts.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IAddFriendPage;
struct CPortraitInfo;

class CAddFriendDlg {
public:
    enum Kind : int32_t { kServiceNumber = 1, kMobile = 2 };

    static CAddFriendDlg& Instance();

    // Opens the window (or fills the open one again and raises it) on a group (-1: none) with a number.
    void Show(int32_t groupId, const std::wstring& serviceNumber, const std::wstring& mobileNumber);
    // The page's events.
    void onOK();
    void Close();
    void OnPageGone();
    void SetMode(int choice);
    void OnMobileTextChanged();
    void OnServiceNumberTextChanged();
    void OpenAddGroup();
    void OpenContactInfo();

    HWND GetParentWindow() const;
    bool IsOpen() const { return m_page != nullptr; }
    int32_t FoundContactId() const { return m_foundContactId; }
    int32_t SelectedGroupId() const { return m_selectedGroupId; }

    // The core's answers: the lookup (context: its serial) and the add request.
    static void OnContactInfo(_ZqAsyncArgs args);
    static void ZQ_CALL fedback(_ZqAsyncArgs args, _ZqAddBuddiesResult results);

private:
    CAddFriendDlg() = default;

    void FillGroups(int32_t groupId, const std::wstring& groupName);
    void OnGroupAdded(const std::wstring& name);
    void OnNumberEdited(const std::wstring& text);
    void update_info();
    void Reset();
    void FillNames(int32_t contactId);
    void set_portrait(int32_t contactId);
    void OnPortraitChanged(int32_t contactId, const CPortraitInfo* info);
    void Forget();
    void Box(const std::wstring& text, const std::wstring& caption = L"Quillo企业版") const;
    std::wstring DuplicateText(int32_t contactId) const;

    std::unique_ptr<IAddFriendPage> m_page;
    int32_t m_agent = 0;
    int32_t m_selectedGroupIndex = -1;
    int32_t m_selectedGroupId = -1;
    std::wstring m_enteredNumber;
    bool m_lookupShown = false;
    int32_t m_foundContactId = -1;
    int32_t m_kind = kServiceNumber;
    std::wstring m_previousNumber;
    std::vector<int32_t> m_groupIds;
    // The serial of the lookup whose answer the page waits for, and that lookup's kind.
    intptr_t m_lookupSerial = 0;
    int32_t m_lookupKind = kMobile;
    boost::signals2::scoped_connection m_groupAdded;
    boost::signals2::scoped_connection m_portrait;
};
