// CSearchClusterDlg: drives the group search wizard. Step 1 searches personal groups by keyword (with an optional
// category and sub-category) or by group number; step 2 lists the answer ten groups a page, asks for the following
// pages, and opens the join window for the selected group. One wizard at a time; an answer that comes for a window
// closed since is dropped. UI thread only.
#pragma once

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuilloPAx/UI/GroupPageParts.h"
#include "QuilloPAx/biz/Cluster/ClusterDialogEvent.h"

#include <zqlib/ZqPGroup.h>

class group_search_main_page;

// The dialog's copy of one found group.
struct ClusterSearchItem {
    uint32_t number = 0;
    std::wstring name, category, tags;
    uint32_t activity = 0;
    uint8_t validType = 0;
    int32_t memberCount = 0, memberLimit = 0;
    std::wstring uri, portraitUrl, introduce;
};

class CSearchClusterDlg {
public:
    static CSearchClusterDlg& Instance();

    CSearchClusterDlg();
    ~CSearchClusterDlg();
    CSearchClusterDlg(const CSearchClusterDlg&) = delete;
    CSearchClusterDlg& operator=(const CSearchClusterDlg&) = delete;

    // Opens the wizard or raises the open one.
    void Show();
    // Step 1's next: the search of the criteria.
    void Search();
    // The display panel's next-page link.
    void NextPage();
    // Step 2's join: the join window for the selected group.
    void JoinSelected();
    // The back button.
    void Reset();
    void FillSubCategories(const std::wstring& categoryName);
    // The window's end: the page is forgotten.
    void OnWindowGone();
    void Close();
    // The back (7) and next/join (8) buttons.
    void OnControlEvent(unsigned message, int control);

    HWND GetWindowHandle() const;
    group_search_main_page* GetPage() const { return m_page.get(); }
    int32_t GetPageNumber() const { return m_pageNumber; }
    const std::vector<ClusterSearchItem>& GetItems() const { return m_items; }

    // The completions; args.context names the window the request was made for.
    static void OnSearchResult(_ZqAsyncArgs args, _ZqPGroupSearchResult result);
    static void OnSearchByIdResult(_ZqAsyncArgs args, const _ZqPGroupInfo* group);

    // A group number as typed: digits only, 1 to 2147483647; none otherwise.
    static std::optional<int32_t> ParseGroupNumber(const std::wstring& text);
    static std::wstring PolicyText(uint8_t validType);

    static constexpr const wchar_t* kNoChoice = L"-请选择-";

private:
    void Init();
    std::wstring CategoryId(bool firstPage) const;
    void ShowResults(const _ZqPGroupInfo* items, int32_t count, uint32_t total);
    void AddRow(const ClusterSearchItem& item);
    void ShowNone();

    std::unique_ptr<group_search_main_page> m_page;
    std::shared_ptr<CSearchClusterEvent> m_event;
    group_pages::window_watch m_watch;
    boost::signals2::scoped_connection m_logout;
    std::vector<ClusterSearchItem> m_items;
    int32_t m_pageNumber = 0;
    // Numbers the windows, so that an answer finds out whether its window still shows.
    intptr_t m_window = 0;
    std::map<std::wstring, std::wstring> m_categoryNames;
    std::map<std::wstring, std::wstring> m_categoryIds;
};
