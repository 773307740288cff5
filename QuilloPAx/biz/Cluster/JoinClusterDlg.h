// CJoinClusterDlg: the window in which the user applies to join one personal group: the group's card, a
// verification message when the group's join policy asks for one, the application and its answer in a box. One
// join window at a time: the same group raises it, another group's card replaces it. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "QuilloPAx/UI/GroupPageParts.h"
#include "QuilloPAx/biz/Cluster/ClusterDialogEvent.h"

#include <zqlib/ZqTypes.h>

class group_search_join_page;

// The card of a group to join.
struct JoinClusterInfo {
    HWND owner = nullptr;
    std::wstring uri;
    std::wstring number;
    std::wstring name;
    std::wstring category;
    std::wstring memberCount;  // "count/limit"
    std::wstring note;         // "注: " and the join policy's text
    std::wstring introduce;
    std::wstring portraitUrl;
    int32_t groupId = 0;
    uint8_t policy = 0;  // 1 anyone may join, 2 nobody may, other values ask for verification
};

class CJoinClusterDlg {
public:
    static CJoinClusterDlg& Instance();

    CJoinClusterDlg();
    ~CJoinClusterDlg();
    CJoinClusterDlg(const CJoinClusterDlg&) = delete;
    CJoinClusterDlg& operator=(const CJoinClusterDlg&) = delete;

    void Show(const JoinClusterInfo& info);
    // The join button: sends the application and closes the window.
    void Apply();
    void Close();
    void OnWindowGone();
    // The cancel (16) and join (18) buttons.
    void OnControlEvent(unsigned message, int control);

    group_search_join_page* GetPage() const { return m_page.get(); }
    const std::wstring& GetUri() const { return m_uri; }

    // The card's note of a join policy ("注: " and its text).
    static std::wstring PolicyNote(uint8_t policy);
    static void ZqAsyncCallback(_ZqAsyncArgs args);

private:
    void FillInfo(const JoinClusterInfo& info);

    std::unique_ptr<group_search_join_page> m_page;
    std::shared_ptr<CJoinClusterEvent> m_event;
    group_pages::window_watch m_watch;
    boost::signals2::scoped_connection m_logout;
    boost::signals2::scoped_connection m_portrait;
    std::wstring m_uri;
    std::wstring m_name;
    int32_t m_groupId = 0;
    std::wstring m_portraitUrl;
};
