// CMessageHistoryManager: the history window's logic. Its tree lists the SMS sent to oneself, the contacts in
// their groups, the personal groups (also those known only from the history) and the other record kinds;
// choosing one shows its records thirty to a page, newest page first, read from the core page by page. It
// searches, deletes (with a question first and the outcome shown) and starts the export wizard. Queries carry
// the id of a request that holds the manager weakly and a serial: a late answer, or one for an older query, is
// dropped. There is at most one manager; Show opens or raises it. UI thread only.
#pragma once

#include <atlimage.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuilloPAx/UI/MessageHistory/history_export_page.h"
#include "QuilloPAx/UI/MessageHistory/history_manager_page.h"
#include "QuilloPAx/biz/MessageHistory/HistoryPaging.h"

// One displayed record.
struct HistoryRow {
    int32_t kind = 0;
    std::wstring id, text, extra, sender, receivers, number, groupNumber, date, time;
};

class CMessageHistoryManager : public history_manager_page {
public:
    enum Category { kSelf = 0, kContact, kGroup, kSystem, kAddBuddy, kFiles, kInvite, kNone = -1 };

    // Opens or raises the window: id 0 on "我自己", else a contact id, or a group id when isGroup.
    static void Show(int32_t id, bool isGroup);
    // The open manager, or null.
    static CMessageHistoryManager* Current();

    ~CMessageHistoryManager() override;

    void on_first_page() override;
    void on_last_page() override;
    void on_prev_page() override;
    void on_next_page() override;
    void on_page_selected() override;
    void on_button_search_click() override;
    void on_delete() override;
    void on_reload() override;
    void on_export() override;
    void on_tree_sel_changed(HTREEITEM item, LPARAM data) override;
    void on_tree_rclick(WPARAM wparam, tagNMHDR* header, bool& handled) override;
    void on_tree_expanding(HTREEITEM item) override;
    void on_list_select(WPARAM row, LPARAM second) override;
    void on_list_rclick(WPARAM row, LPARAM second) override;
    void on_list_resize(int width) override;

    // The menus' commands (also reached by tests).
    void OnHistoryMenuCommand(const std::wstring& command);

    // What the window shows, for tests and the benchmarks.
    int32_t category() const { return m_category; }
    int64_t row_count() const { return m_total; }
    const std::vector<HistoryRow>& page_rows() const { return m_rows; }
    HTREEITEM self_item() const { return m_selfItem; }
    HTREEITEM groups_item() const { return m_groupsItem; }
    HTREEITEM system_item() const { return m_systemItem; }
    HTREEITEM add_buddy_item() const { return m_addBuddyItem; }
    HTREEITEM file_item() const { return m_fileItem; }
    HTREEITEM invite_item() const { return m_inviteItem; }
    HTREEITEM contact_item(int32_t contactId) const;
    HTREEITEM group_item(int32_t groupId) const;
    HTREEITEM history_group_item(int32_t number) const;
    bool is_no_message(HTREEITEM item) const { return m_noMessage.count(item) != 0; }
    std::wstring menu_key() const { return m_menuKey; }
    const std::wstring& nickname() const { return m_nickname; }

    // Used by the completions.
    struct Request;
    void OnCount(const Request& request, int64_t rows);
    void OnPage(const Request& request, int32_t corePage, std::vector<HistoryRow> rows);
    void OnFailed(const Request& request, int32_t error);
    void OnHistoryGroups(int32_t count, const struct _ZqHistoryGroupInfoArgs* items);
    void OnMenuCheck(const Request& request, int64_t rows, bool failed);

private:
    CMessageHistoryManager();
    int Build(const std::wstring& theme, const std::wstring& layout);
    void BuildTree();
    // Adds the picture scaled to 16 x 16 to the tree's images: its index, or -1.
    int AddImage(const std::shared_ptr<CImage>& source);
    HTREEITEM Insert(HTREEITEM parent, const std::wstring& text, LPARAM data, int image, int selectedImage);
    std::wstring ItemText(HTREEITEM item) const;
    LPARAM ItemData(HTREEITEM item) const;
    void SetColumns(Category category, int width = 0);
    // Starts reading the category: its row count, then the newest page.
    void Query(Category category, int32_t subject, const std::wstring* search);
    void ShowPage(int32_t page);
    void ShowResult();
    void FillPage();
    void ShowDetail(const HistoryRow& row, bool allParts);
    void ClearView();
    void ShowBox(const std::wstring& text, bool warning);
    bool Ask(const std::wstring& text);
    int32_t GroupNumberOf(HTREEITEM item, LPARAM data) const;
    void AfterDeletion(int32_t failure);
    history_export_source ExportSource() const;
    void StartExport(const history_export_request& request);
    std::shared_ptr<Request> NewRequest(int role, int32_t corePage);
    // Drops a request that ended or was refused, with its context id.
    void ForgetRequest(intptr_t id);

    struct Token;
    std::shared_ptr<Token> m_token;
    int32_t m_agent = 0;
    int32_t m_category = kNone;
    std::wstring m_userId, m_nickname;
    int32_t m_contactId = 0;
    std::wstring m_itemText;
    int32_t m_groupNumber = 0;
    // The query the view shows: its category, subject, search text and serial.
    int32_t m_querySubject = 0;
    bool m_searching = false;
    std::wstring m_searchText;
    uint64_t m_serial = 0;
    int64_t m_total = 0;
    int32_t m_wantedPage = 0;
    std::map<int32_t, std::vector<HistoryRow>> m_corePages;  // pages read for the wanted view page
    std::vector<HistoryRow> m_rows;                          // the rows shown
    std::map<intptr_t, std::shared_ptr<Request>> m_requests;

    std::map<int32_t, HTREEITEM> m_contactItems;
    std::set<HTREEITEM> m_contactItemSet, m_noMessage;
    std::map<int32_t, HTREEITEM> m_groupItems;
    std::set<HTREEITEM> m_controllerGroups;
    std::map<HTREEITEM, int32_t> m_historyGroups;  // item to group number
    // Rows whose portrait is decoded when their parent first expands: (is a group, its id).
    std::map<HTREEITEM, std::pair<bool, int32_t>> m_portraitsToLoad;
    std::set<uint32_t> m_knownNumbers;
    HTREEITEM m_selfItem = nullptr, m_contactsItem = nullptr, m_groupsItem = nullptr, m_otherItem = nullptr;
    HTREEITEM m_systemItem = nullptr, m_addBuddyItem = nullptr, m_fileItem = nullptr, m_inviteItem = nullptr;
    HTREEITEM m_rclickItem = nullptr, m_beforeMenu = nullptr;
    int m_rclickRow = -1;
    bool m_filling = false;  // FillPage selects the page's last row
    bool m_suppress = false;
    std::wstring m_menuKey;
    std::map<int32_t, int> m_typeIcons;
    int m_systemIcon = -1, m_smsIcon = -1;
    void* m_images = nullptr;
};
