// CCreateClusterDlg: the window in which the user creates a personal group. It refuses to open while the user owns
// two groups, fills the form's category lists from the core, and on the create button sends the form with the
// chosen portrait cut to a 90 x 90 bitmap in memory. Failures come back as boxes over the window; success comes as
// the core's group-created event, after which the group root closes the window. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuilloPAx/UI/GroupPageParts.h"
#include "QuilloPAx/biz/Cluster/ClusterDialogEvent.h"

#include <zqlib/ZqTypes.h>

class creategroup_page;

class CCreateClusterDlg {
public:
    static CCreateClusterDlg& Instance();

    CCreateClusterDlg();
    ~CCreateClusterDlg();
    CCreateClusterDlg(const CCreateClusterDlg&) = delete;
    CCreateClusterDlg& operator=(const CCreateClusterDlg&) = delete;

    // Opens the window or raises the open one; refuses (a box) when the user owns two groups.
    void Show();
    void FillCategories();
    // The sub-categories of the named category (else of the first) into the second list.
    void FillSubCategories(const std::wstring& categoryName);
    // The create button: reads the form and sends it; the window stays open.
    void Create();
    void Close();
    void OnWindowGone();
    // The create (19) and second step-2 (20) buttons.
    void OnControlEvent(unsigned message, int control);

    // The open window, or null.
    HWND GetWindowHandle() const;
    creategroup_page* GetPage() const { return m_page.get(); }

    static void ZqAsyncCallback(_ZqAsyncArgs args);

    static constexpr int kPortraitSide = 90;

private:
    void Init();

    std::unique_ptr<creategroup_page> m_page;
    std::shared_ptr<CCreateClusterEvent> m_event;
    group_pages::window_watch m_watch;
    boost::signals2::scoped_connection m_logout;
    std::map<std::wstring, std::wstring> m_categoryNames;
    std::map<std::wstring, std::wstring> m_categoryIds;
};
