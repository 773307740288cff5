// CSubscriptionDlg: the window of one contact request (core event slot 7). The registry keeps one dialog per
// requester; a second request from the same contact raises its window. Each request pops a notice. The user
// accepts (group and local name), refuses (optionally blocking the requester) or closes the window, which
// ignores the request; the answer goes back with ZqHandleContactRequest. Logout closes every window without
// answering. UI thread only.
#pragma once

#include <windows.h>

#include <atlimage.h>

#include <zqlib/ZqEvents.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>


class ISubscriptionPage;
struct CPortraitInfo;

class CSubscriptionDlg {
public:
    // The answers of ZqHandleContactRequest.
    enum Decision : int32_t { kRefuse = 0, kAccept = 1, kIgnore = 2 };

    // The registry's operations, by requester id.
    static void OnRequest(const _ZqAddBuddyApplicationArgs& request);
    static void Accept(int32_t requester);
    static void Ignore(int32_t requester);
    static void OnPageGone(int32_t requester);
    static void CloseAll();
    static void OpenAddGroup(int32_t requester);
    static void OpenRequesterInfo(int32_t requester);
    static size_t OpenCount();

    ~CSubscriptionDlg();
    CSubscriptionDlg(const CSubscriptionDlg&) = delete;
    CSubscriptionDlg& operator=(const CSubscriptionDlg&) = delete;

private:
    explicit CSubscriptionDlg(const _ZqAddBuddyApplicationArgs& request);

    bool Open();
    void FillPage();
    void FillGroups(const std::wstring& selectName);
    // Sends the answer; ok tells whether the OK button gave it.
    void Reply(bool ok);
    void ClosePage();
    void ForgetPage();

    int32_t m_agent = 0;
    std::unique_ptr<ISubscriptionPage> m_page;
    std::vector<int32_t> m_groupIds;
    int32_t m_requester = 0;
    std::wstring m_number;
    std::wstring m_name;
    int32_t m_phraseId = 0;
    bool m_typeFlag = false;
    std::shared_ptr<CImage> m_portrait;
    boost::signals2::scoped_connection m_groupAdded;
    boost::signals2::scoped_connection m_portraitChanged;
};
