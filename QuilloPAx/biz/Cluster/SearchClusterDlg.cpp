/*
 * Runs the group search window from the criteria to the join card. Show builds the page, wires its
 * callbacks and calls Init, which loads the category tables; a search then goes out
 * asynchronously, and its completion fills m_items and the result rows together. Each request
 * carries m_window as its context, and a completion returns without effect when no page is open or
 * the numbers differ. m_pageNumber is the zero-based page last asked for, or -1 once the last page
 * has been shown. Rows refer to m_items by position, so the two must be replaced together.
 */
#include "QuilloPAx/biz/Cluster/SearchClusterDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/group_search_join_page.h"
#include "QuilloPAx/UI/group_search_main_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"

#include <cwctype>

namespace {

constexpr int kNextPageControl = 5, kBackButton = 7, kNextButton = 8;
constexpr int kPageSize = 10;
// From this total on, the status line stops giving the exact number: 59 is printed as 59, 60 is
// reported as more than 60.
constexpr uint32_t kCountedResults = 60;

// Building a std::wstring from a null pointer is undefined, so a missing text becomes an empty one
// here.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// JoinSelected reads the items long after the completion has returned, so the texts are copied
// instead of keeping the pointers in info.
ClusterSearchItem ItemOf(const _ZqPGroupInfo& info) {
    ClusterSearchItem item;
    item.number = info.number;
    item.name = Text(info.name);
    item.category = Text(info.category);
    item.tags = Text(info.tags);
    item.activity = info.activity;
    item.validType = info.validType;
    item.memberCount = info.currentMemberCount;
    item.memberLimit = info.limitMemberCount;
    item.uri = Text(info.uri);
    item.introduce = Text(info.introduce);
    item.portraitUrl = Text(info.portraitUrl);
    return item;
}

// Text made only of blanks leaves begin equal to end and gives an empty string.
std::wstring Trimmed(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

CSearchClusterDlg& CSearchClusterDlg::Instance() {
    static CSearchClusterDlg dialog;
    return dialog;
}

CSearchClusterDlg::CSearchClusterDlg() = default;

CSearchClusterDlg::~CSearchClusterDlg() = default;

HWND CSearchClusterDlg::GetWindowHandle() const {
    return ClusterWindows::PageWindow(m_page ? m_page->get_window() : nullptr);
}

void CSearchClusterDlg::Show() {
    if (m_page) {
        ClusterWindows::Raise(GetWindowHandle());
        return;
    }
    // Assigning to the scoped_connection drops the one from an earlier window, so reopening leaves
    // a single logout handler.
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { Close(); }, -1);
    // Made before the page because create takes a raw pointer to it; m_event keeps the object
    // alive while the page uses it.
    m_event = std::make_shared<CSearchClusterEvent>(this);
    auto page = std::make_unique<group_search_main_page>();
    const std::wstring theme = Util::ResolveInstallPath(L"theme");
    if (page->create(theme, Util::ResolveInstallPath(L"theme/config/group_search/group_search_main.xml"),
                     m_event.get()) != 0) {
        ZQLOG_WARNING(L"group search window not made");
        return;
    }
    m_page = std::move(page);
    // A new number for each window: an answer asked for by window 3 is dropped once window 4 is
    // open.
    ++m_window;
    m_watch.attach(m_page->get_window(), [this] { OnWindowGone(); });
    m_page->set_text_changed([this](const std::wstring& name) { FillSubCategories(name); });
    if (group_search_display_page* display = m_page->display_page()) {
        display->set_button_callback([this] { NextPage(); });
        display->set_list_callback([this] { JoinSelected(); });
    }
    Init();
}

void CSearchClusterDlg::Close() {
    m_pageNumber = 0;
    if (!m_page) return;
    // m_page is emptied before the window is destroyed, so a call that comes back meanwhile finds
    // no page and returns. The local pointer keeps the page object alive until after
    // destroy_window.
    std::unique_ptr<group_search_main_page> page = std::move(m_page);
    if (ns_quillo_ui::iwindow* window = page->get_window()) {
        m_watch.detach(window);
        get_factory(nullptr)->destroy_window(window, ns_quillo_ui::kDestroyNow);
    }
}

void CSearchClusterDlg::OnControlEvent(unsigned message, int control) {
    if (message != ns_quillo_ui::kEventCommand || !m_page) return;
    if (control == kBackButton) {
        Reset();
    } else if (control == kNextButton) {
        // The wizard has moved on already: from step 1 only when the criteria were accepted.
        if (m_page->get_previous_step() == 1 && m_page->get_step() == 2)
            Search();
        else if (m_page->get_previous_step() == 2)
            JoinSelected();
    }
}

// The window has ended by itself here, so unlike Close this only drops the page and destroys no
// window.
void CSearchClusterDlg::OnWindowGone() {
    m_page.reset();
    m_pageNumber = 0;
}

// Fills the two category lists and loads the tables behind them, then resets the result step. When
// the category query returns nothing, the list holds just the "please choose" entry.
void CSearchClusterDlg::Init() {
    m_categoryNames.clear();
    m_categoryIds.clear();
    std::vector<std::wstring> names{kNoChoice};
    if (_ZqPGroupCategoryList* list = ZqQueryPGroupCategories(Util::CoreCurrentAgent())) {
        for (int32_t i = 0; list->items && i < list->count; ++i) names.push_back(Text(list->items[i].value));
        ZqFreePGroupCategories(list);
    }
    m_page->fill_categories(names, 0);
    m_page->fill_sub_categories({kNoChoice}, 0);
    // m_categoryNames leads from a category id to its name for the result rows; m_categoryIds is
    // its inverse and gives CategoryId the id to search with.
    CCluster::Instance().LoadCategories(m_categoryNames);
    CCluster::InvertCategories(m_categoryIds, m_categoryNames);
    Reset();
}

void CSearchClusterDlg::FillSubCategories(const std::wstring& categoryName) {
    if (!m_page) return;
    std::vector<std::wstring> names{kNoChoice};
    if (categoryName != kNoChoice) {
        if (_ZqPGroupCategoryList* list = ZqQueryPGroupCategories(Util::CoreCurrentAgent())) {
            // The first category stands in when no name matches, so its children are listed then.
            // The names are copied out before the list is freed.
            const _ZqPGroupCategory* chosen = list->items && list->count > 0 ? &list->items[0] : nullptr;
            for (int32_t i = 0; list->items && i < list->count; ++i)
                if (Text(list->items[i].value) == categoryName) {
                    chosen = &list->items[i];
                    break;
                }
            for (int32_t j = 0; chosen && chosen->children && j < chosen->childCount; ++j)
                names.push_back(Text(chosen->children[j].value));
            ZqFreePGroupCategories(list);
        }
    }
    m_page->fill_sub_categories(names, 0);
}

// Gives the id to search in, the sub-category taking precedence over the category. With nothing
// chosen the first page sends "-1" and later pages send an empty string; a chosen name missing
// from the table gives "-1".
std::wstring CSearchClusterDlg::CategoryId(bool firstPage) const {
    std::wstring id = firstPage ? L"-1" : L"";
    const std::wstring category = m_page->get_category_text();
    const std::wstring sub = m_page->get_sub_category_text();
    auto lookup = [this](const std::wstring& name) {
        const auto found = m_categoryIds.find(name);
        return found == m_categoryIds.end() ? std::wstring(L"-1") : found->second;
    };
    if (category != kNoChoice && !category.empty()) id = lookup(category);
    // Sub-categories are keyed by their full path, so "A" with sub-category "B" is looked up as
    // "A/B".
    if (sub != kNoChoice && !sub.empty()) id = lookup(category + L"/" + sub);
    return id;
}

std::optional<int32_t> CSearchClusterDlg::ParseGroupNumber(const std::wstring& text) {
    // Ten digits at most keep the sum far inside int64_t, so the loop cannot overflow and the
    // range is tested once at the end: "2147483647" passes, "2147483648" and "0" do not. Leading
    // zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    if (value <= 0 || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Mode 1 searches by keyword and category and asks for page 0; mode 2 looks up one group by its
// number. The answers arrive in OnSearchResult and OnSearchByIdResult.
void CSearchClusterDlg::Search() {
    if (!m_page) return;
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_window, 0};
    switch (m_page->get_search_mode()) {
    case 1: {
        const std::wstring keyword = m_page->get_search_text();
        ZqSearchPGroup(args, CategoryId(true).c_str(), 0, keyword.c_str(), 0, &OnSearchResult);
        break;
    }
    case 2: {
        const std::wstring text = Trimmed(m_page->get_search_text());
        if (text.empty()) return;
        // A number the service cannot hold finds nothing: it is not sent.
        const std::optional<int32_t> number = ParseGroupNumber(text);
        if (!number) {
            ShowNone();
            return;
        }
        ZqSearchPGroupById(args, *number, &OnSearchByIdResult);
        break;
    }
    default:
        ClusterHost::ShowBox(GetWindowHandle(), L"搜索群界面错误！！", CCluster::kCaption, MB_ICONWARNING | MB_OK);
        break;
    }
}

void CSearchClusterDlg::NextPage() {
    if (!m_page) return;
    // Counting up comes first: after the last page m_pageNumber is -1, so this asks for page 0 and
    // the list starts over. Keyword and category are read from the page's controls again, not from
    // a saved search.
    ++m_pageNumber;
    const std::wstring keyword = m_page->get_search_text();
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), m_window, 0};
    ZqSearchPGroup(args, CategoryId(false).c_str(), 0, keyword.c_str(), m_pageNumber, &OnSearchResult);
    if (group_search_display_page* display = m_page->display_page()) display->remove_all_rows();
}

void CSearchClusterDlg::OnSearchResult(_ZqAsyncArgs args, _ZqPGroupSearchResult result) {
    CSearchClusterDlg& self = Instance();
    // The page is tested before the number, because m_window keeps its value after the window has
    // closed.
    if (!self.m_page || args.context != self.m_window) return;
    self.ShowResults(result.items, result.count, static_cast<uint32_t>(result.totalGroupCount));
}

void CSearchClusterDlg::ShowResults(const _ZqPGroupInfo* items, int32_t count, uint32_t total) {
    group_search_display_page* display = m_page->display_page();
    if (!display) return;
    display->set_status(total < kCountedResults ? L"搜索结果中符合你的条件共" + std::to_wstring(total) + L"个！"
                                                : std::wstring(L"搜索结果中符合你的条件超过60个！"));
    // (total - 1) / kPageSize is the index of the last page: 25 groups give 2, and 20 give 1, not
    // 2. Reaching it sets -1, which NextPage turns into 0. The total > 0 test keeps the unsigned
    // subtraction from wrapping.
    if (total > 0 && static_cast<uint32_t>(m_pageNumber) == (total - 1) / kPageSize) m_pageNumber = -1;
    display->enable_button(total > kPageSize);
    display->show_second_control(total > 0);
    // With no row to select there is nothing to join, so the join button is turned off until Reset
    // turns it on again.
    if (total == 0) m_page->enable_next(false);
    display->remove_all_rows();
    m_items.clear();
    for (int32_t i = 0; items && i < count; ++i) {
        m_items.push_back(ItemOf(items[i]));
        // The item must be in m_items already, since AddRow takes the row's value from the
        // vector's size.
        AddRow(m_items.back());
    }
}

void CSearchClusterDlg::OnSearchByIdResult(_ZqAsyncArgs args, const _ZqPGroupInfo* group) {
    CSearchClusterDlg& self = Instance();
    if (!self.m_page || args.context != self.m_window) return;
    if (!group) {
        self.ShowNone();
        return;
    }
    group_search_display_page* display = self.m_page->display_page();
    if (!display) return;
    display->show_second_control(true);
    display->set_status(L"搜索结果中符合你的条件共1个！");
    display->enable_button(false);
    display->remove_all_rows();
    // A lookup by number finds one group at most, so the list is replaced by a single item and the
    // next-page link stays off.
    self.m_items.assign(1, ItemOf(*group));
    self.AddRow(self.m_items.back());
}

// Serves both a number that ParseGroupNumber refuses and a lookup that finds no group.
void CSearchClusterDlg::ShowNone() {
    group_search_display_page* display = m_page ? m_page->display_page() : nullptr;
    if (!display) return;
    display->set_status(L"搜索结果中符合你的条件共0个！");
    display->enable_button(false);
    display->show_second_control(false);
    display->remove_all_rows();
    m_items.clear();
    m_page->enable_next(false);
}

// Answers whether joining needs verification: 1 gives no, 2 says that all are refused, any other
// value gives yes.
std::wstring CSearchClusterDlg::PolicyText(uint8_t validType) {
    return validType == 1 ? L"否" : validType == 2 ? L"全部拒绝" : L"是";
}

void CSearchClusterDlg::AddRow(const ClusterSearchItem& item) {
    const auto found = m_categoryNames.find(item.category);
    std::wstring category = found == m_categoryNames.end() ? L"其他/其他" : found->second;
    // The column always shows two levels, so a top-level name such as "A" becomes "A/其他".
    if (category.find(L'/') == std::wstring::npos) category += L"/其他";
    // The row's value is its item's position + 1 (0 is no selection).
    m_page->display_page()->add_row({PolicyText(item.validType),
                                     std::to_wstring(item.memberCount) + L"/" + std::to_wstring(item.memberLimit),
                                     std::to_wstring(item.number), item.name, category},
                                    -1, static_cast<INT_PTR>(m_items.size()));
}

void CSearchClusterDlg::JoinSelected() {
    if (!m_page || !m_page->display_page()) return;
    const INT_PTR row = m_page->display_page()->get_selected_value();
    // Row values start at 1, so value 3 means m_items[2]. Zero, a negative value or one past the
    // end opens nothing.
    if (row <= 0 || static_cast<size_t>(row) > m_items.size()) return;
    const ClusterSearchItem& item = m_items[static_cast<size_t>(row) - 1];
    JoinClusterInfo card;
    card.owner = GetWindowHandle();
    card.uri = item.uri;
    card.number = std::to_wstring(item.number);
    card.name = item.name;
    card.category = item.category;
    card.memberCount = std::to_wstring(item.memberCount) + L"/" + std::to_wstring(item.memberLimit);
    card.note = CJoinClusterDlg::PolicyNote(item.validType);
    card.introduce = item.introduce;
    card.portraitUrl = item.portraitUrl;
    card.policy = item.validType;
    CJoinClusterDlg::Instance().Show(card);
}

// Returns the result step to its waiting state. Setting the page number to 0 matters: a search
// ending on its last page left -1, and ShowResults compares this number with the last page of the
// new search.
void CSearchClusterDlg::Reset() {
    if (!m_page) return;
    if (group_search_display_page* display = m_page->display_page()) {
        display->remove_all_rows();
        display->set_status(L"搜索结果正在获取中！");
        display->enable_button(false);
        display->show_second_control(false);
    }
    m_pageNumber = 0;
    m_page->enable_next(true);
}
