/*
 * Runs the create-group window from its opening to the core's answer. Show builds the page, hooks
 * its events and fills the form; Create reads the form back, turns the chosen category names into
 * an id and sends the request. m_page doubles as the sign that the window is open, and the methods
 * that work on the form return early without it. The answer reaches a static callback, which finds
 * the window through the singleton.
 */
#include "QuilloPAx/biz/Cluster/CreateClusterDlg.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/UI/creategroup_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <atlimage.h>

#include <zqlib/ZqPGroup.h>

#include <array>
#include <utility>

namespace {

constexpr int kCreateButton = 19, kSecondButton = 20;
// The category whose children fill the second list when the window opens. If the core's list has
// no such name, FillSubCategories falls back on the first entry.
constexpr const wchar_t* kFirstSubCategories = L"金融理财";
const wchar_t kWhiteSpace[] = L" \t\r\n";

// Turns null into an empty string, since a std::wstring must not be built from a null pointer.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// The callback takes null to mean a code without a text of its own and shows its general message
// instead. Code 50062522, for example, gives the text about the daily limit.
const wchar_t* CreateResultText(int32_t result) {
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {50062401, L"输入有误，请重新输入！"},
        {50062403, L"该用户不是Quillo用户！！"},
        {50062409, L"由于您指定的用户目前已经拥有两个群组，无法再指定，请重新选择其他成员指定！"},
        {50062440, L"非KRVN用户等级不足，不能创建群！！"},
        {50062522, L"今天您已经超过创建群次数的上限！"},
    };
    return ClusterWindows::CodeText(kTexts, result);
}

}  // namespace

CCreateClusterDlg& CCreateClusterDlg::Instance() {
    static CCreateClusterDlg dialog;
    return dialog;
}

CCreateClusterDlg::CCreateClusterDlg() = default;

CCreateClusterDlg::~CCreateClusterDlg() = default;

HWND CCreateClusterDlg::GetWindowHandle() const {
    return ClusterWindows::PageWindow(m_page ? m_page->get_window() : nullptr);
}

void CCreateClusterDlg::Show() {
    // Checked first, also while the window is open.
    if (const CClusterController* controller = CClusterController::Instance();
        controller && controller->CountOwnedGroups() >= 2) {
        ClusterHost::ShowBox(GetWindowHandle(), L"您目前已经是2个群的超级管理员，无法再继续创建群。", CCluster::kCaption,
                             MB_ICONINFORMATION | MB_OK);
        return;
    }
    if (m_page) {
        ClusterWindows::Raise(GetWindowHandle());
        return;
    }
    // Assigning to the scoped connection drops the one from an earlier opening, so repeated
    // openings leave a single logout handler.
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { Close(); }, -1);
    // The page gets only the raw pointer, so this member has to keep the sink alive for as long as
    // the page uses it.
    m_event = std::make_shared<CCreateClusterEvent>(this);
    auto page = std::make_unique<creategroup_page>();
    // The page stays in a local until it is made: on failure m_page remains null and the next Show
    // tries again.
    if (page->create(Util::ResolveInstallPath(L"theme"),
                     Util::ResolveInstallPath(L"theme/config/create_group/creategroup.xml"), m_event.get(),
                     Util::GetUserDataFolder() + L"/MyClusterPortraits") != 0) {
        ZQLOG_WARNING(L"create-group window not made");
        return;
    }
    m_page = std::move(page);
    // Hears the window end by itself, without Close, so that m_page doesn't outlive it as a false
    // sign of an open window.
    m_watch.attach(m_page->get_window(), [this] { OnWindowGone(); });
    m_page->set_category_handler([this](const std::wstring& name) { FillSubCategories(name); });
    Init();
}

void CCreateClusterDlg::Init() {
    if (!m_page) return;
    m_page->set_check(true);
    m_page->set_option16(true);
    FillCategories();
    FillSubCategories(kFirstSubCategories);
    // The maps are rebuilt at each opening. The root loads m_categoryNames, and its inversion,
    // m_categoryIds, is what Create searches by name.
    m_categoryNames.clear();
    m_categoryIds.clear();
    CCluster::Instance().LoadCategories(m_categoryNames);
    CCluster::InvertCategories(m_categoryIds, m_categoryNames);
}

void CCreateClusterDlg::FillCategories() {
    if (!m_page) return;
    // The list belongs to this method until it is freed; the names are copied into strings before
    // that. A null list leaves the page's first list as it was.
    _ZqPGroupCategoryList* list = ZqQueryPGroupCategories(Util::CoreCurrentAgent());
    if (list == nullptr) return;
    std::vector<std::wstring> names;
    for (int32_t i = 0; list->items && i < list->count; ++i) names.push_back(Text(list->items[i].value));
    ZqFreePGroupCategories(list);
    m_page->fill_category1(names, 0);
}

void CCreateClusterDlg::FillSubCategories(const std::wstring& categoryName) {
    if (!m_page) return;
    std::vector<std::wstring> names;
    if (_ZqPGroupCategoryList* list = ZqQueryPGroupCategories(Util::CoreCurrentAgent())) {
        // The first category is the fallback when no name matches. With an empty list chosen stays
        // null, and the loop over the children doesn't run.
        const _ZqPGroupCategory* chosen = list->items && list->count > 0 ? &list->items[0] : nullptr;
        for (int32_t i = 0; list->items && i < list->count; ++i)
            if (Text(list->items[i].value) == categoryName) {
                chosen = &list->items[i];
                break;
            }
        for (int32_t j = 0; chosen && chosen->children && j < chosen->childCount; ++j)
            names.push_back(Text(chosen->children[j].value));
        // chosen points into this list, so it may be freed only after the children's names are
        // copied.
        ZqFreePGroupCategories(list);
    }
    // Runs also without names, so a failed query or a category without children hands the page an
    // empty list.
    m_page->fill_category2(names, 0);
}

void CCreateClusterDlg::Create() {
    if (!m_page) return;
    const std::wstring name = TrimChars(m_page->get_name(), kWhiteSpace);
    // The page shows its own balloon for an empty name.
    if (name.empty()) return;
    // The most exact match wins: "-1" when nothing is known, then the id of the first name, then
    // that of the pair. With A and B chosen the keys are "A" and "A/B"; if only "A" is in the map,
    // its id is sent.
    std::wstring category = L"-1";
    const std::wstring category1 = m_page->get_category1_text();
    if (const auto found = m_categoryIds.find(category1); found != m_categoryIds.end()) category = found->second;
    if (const auto found = m_categoryIds.find(category1 + L"/" + m_page->get_category2_text());
        found != m_categoryIds.end())
        category = found->second;
    const std::wstring introduce = TrimChars(m_page->get_description(), kWhiteSpace);
    // Option 17 gives 1 and option 18 gives 2. With neither ticked the value is 3; option 16,
    // which Init sets, isn't read.
    const int8_t policy = m_page->is_option17_ticked() ? 1 : m_page->is_option18_ticked() ? 2 : 3;
    // Stays empty when no picture is chosen; the request then carries length 0 and a null pointer.
    std::vector<uint8_t> portrait;
    if (const std::wstring path = m_page->get_portrait_path(); !path.empty())
        portrait = ClusterWindows::PortraitBitmap(path, kPortraitSide, kPortraitSide);

    // The braces zero the fields that aren't set below. The struct only points into this method's
    // strings and portrait buffer, so these must stay alive and unchanged until the call returns.
    _ZqCreatePGroupInput input{};
    input.name = name.c_str();
    input.category = category.c_str();
    input.tags = L"";
    // An introduction of nothing but white space is trimmed to empty and sent as null, not as an
    // empty string.
    input.introduce = introduce.empty() ? nullptr : introduce.c_str();
    input.bulletin = nullptr;
    input.reserved3 = 1;
    input.joinApprovedType = policy;
    input.reserved4 = 1;
    input.enableSearched = m_page->is_check_ticked() ? 1 : 0;
    input.portraitLength = static_cast<int32_t>(portrait.size());
    input.portraitData = portrait.empty() ? nullptr : portrait.data();
    const _ZqAsyncArgs args{Util::CoreCurrentAgent(), 0, 0};
    // A request the core refuses at once reports its failure as its completion would.
    if (const int32_t refused = ZqCreatePGroup(args, input, &ZqAsyncCallback); refused != 0)
        ZqAsyncCallback(_ZqAsyncArgs{args.agent, args.context, refused});
}

void CCreateClusterDlg::OnControlEvent(unsigned message, int control) {
    if (message != ns_quillo_ui::kEventCommand) return;
    if (control == kCreateButton) Create();
    if (control == kSecondButton) Close();
}

void CCreateClusterDlg::Close() {
    if (!m_page) return;
    // The page leaves the member first, so the dialog already counts as closed while the window is
    // taken down, and a nested Close returns at the test above. The watch is detached before
    // close() so that OnWindowGone isn't run for this ending too.
    std::unique_ptr<creategroup_page> page = std::move(m_page);
    m_watch.detach(page->get_window());
    page->close();
}

// The other way out, when the window ends without Close: dropping the page lets the next Show
// build a new one.
void CCreateClusterDlg::OnWindowGone() { m_page.reset(); }

void CCreateClusterDlg::ZqAsyncCallback(_ZqAsyncArgs args) {
    if (args.result == 0) return;
    // Looked up when the answer comes, not when the request was sent, as the user may have closed
    // the window in between.
    HWND owner = Instance().GetWindowHandle();
    if (const wchar_t* text = CreateResultText(args.result)) {
        ClusterHost::ShowBox(owner, text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    ClusterHost::ShowBox(owner, L"创建群错误！！", CCluster::kCaption, MB_ICONWARNING | MB_OK);
}
