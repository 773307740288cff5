/*
 * Fills one group's settings window from two core records and turns its buttons into asynchronous
 * requests to the core. Init builds the page, hands it the values and watches for its end, which
 * takes the settings out of the controller. The event object keeps the group id, identity and
 * invite flag from that moment, while Save reads the remaining values from the page when a button
 * is pressed. Answers arrive in one static callback that needs neither the page nor the settings
 * object, since OK closes the window right after sending.
 */
#include "QuilloPAx/biz/Cluster/ClusterSetting.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostClock.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/UiUtil.h"
#include "QuilloPAx/UI/cluster_setting_page.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"

#include <atlimage.h>

#include <zqlib/ZqPGroup.h>

#include <array>
#include <chrono>
#include <ctime>

namespace {

constexpr int kOk = 105, kCancel = 106, kApply = 107, kNicknameEdit = 216;

// Null counts as empty, so a record's text fields can be copied and compared without a check.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }
// Null for an empty text: the core then sends none.
const wchar_t* NoneWhenEmpty(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

// A null return makes the callback show the bare code instead.
const wchar_t* SaveResultText(int32_t result) {
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {50192401, L"输入有误，请重新输入！"},
        {50192403, L"用户不是管理员！"},
        {50192404, L"群组不存在！"},
        {50192406, L"高级群处于冻结期！"},
    };
    return ClusterWindows::CodeText(kTexts, result);
}

std::vector<portrait_entry> SystemPortraits() {
    std::vector<portrait_entry> portraits;
    for (const auto& [relative, name] : group_pages::kSystemPortraits)
        portraits.emplace_back(Util::ResolveInstallPath(relative), name);
    return portraits;
}

}  // namespace

CClusterSettingEvent::CClusterSettingEvent(cluster_setting_page* page, int32_t groupId, uint8_t identity,
                                           uint8_t mayInvite)
    : m_page(page), m_groupId(groupId), m_identity(identity), m_mayInvite(mayInvite) {}

void CClusterSettingEvent::on_event(unsigned message, WPARAM, LPARAM, int&, ns_quillo_ui::icontrol* control) {
    if (control == nullptr || message != ns_quillo_ui::kEventCommand) return;
    switch (control->get_id()) {
    case kOk:
        // A name that fails the check leaves the window open with nothing sent.
        if (m_page->check_name()) {
            Save();
            m_page->close();
        }
        break;
    case kCancel: m_page->close(); break;
    case kApply: Save(); break;
    default: break;
    }
}

// Sends in two stages: the user's own settings first, then, for owner and administrator, the
// group's. The query tests only that the core still has the group, so its record is freed at once;
// the rights come from the identity stored when the window was filled. Someone applying (4) or
// gone (5) sends nothing.
void CClusterSettingEvent::Save() {
    const int32_t agent = Util::CoreCurrentAgent();
    _ZqPGroupDetail* group = ZqQueryPGroupInfo(agent, m_groupId);
    if (group == nullptr) return;
    ZqFreePGroupInfo(group);
    if (m_identity == kClusterApplying || m_identity == kClusterGone) return;

    ns_quillo_ui::icontrol* edit = m_page->basic() ? m_page->basic()->control(kNicknameEdit) : nullptr;
    const std::wstring nickname = TrimChars(edit ? edit->get_text() : std::wstring(), L" \t");
    const int smsPolicy = m_page->sms() ? m_page->sms()->get_first() : 0;
    const int msgPolicy = m_page->sms() ? m_page->sms()->get_second() : 0;
    ZqUpdatePGroupPersonalInfo(_ZqAsyncArgs{agent, 0, 0}, m_groupId, 0, NoneWhenEmpty(nickname), smsPolicy,
                               static_cast<int8_t>(msgPolicy), &ZqAsyncCallback);
    // An ordinary member (3) is done here.
    if (m_identity != kClusterOwner && m_identity != kClusterAdmin) return;

    // The portrait is a request of its own, and its failure does not hold back the group's other
    // settings.
    SavePortait(m_page->basic() ? m_page->basic()->get_portrait_path() : L"");
    const std::wstring name = TrimChars(m_page->get_name(), L" \t");
    const std::wstring category = m_page->get_sub_category_code();
    const std::wstring introduction = m_page->get_introduction();
    const std::wstring bulletin = m_page->get_bulletin();
    // Byte 0 the join policy, byte 1 the group's own "members may invite" (not reset), byte 2 searchable.
    const uint32_t options = PackOptions(static_cast<uint8_t>(m_page->get_verification()), m_mayInvite,
                                         m_page->get_searchable());
    ZqUpdatePGroupInfo(_ZqAsyncArgs{agent, 0, 0}, m_groupId, name.c_str(), category.c_str(), nullptr,
                       NoneWhenEmpty(introduction), NoneWhenEmpty(bulletin), options, &ZqAsyncCallback);
}

bool CClusterSettingEvent::SavePortait(const std::wstring& path) {
    if (path.empty()) return true;
    // An empty result means no usable picture. The bytes are kept only once the core has taken the
    // request (0); the outcome of the upload itself reaches the callback later.
    const std::vector<uint8_t> bytes = ClusterWindows::PortraitBitmap(path, kSmallestSide, kLargestSide);
    if (!bytes.empty() &&
        ZqUpdatePGPortrait(_ZqAsyncArgs{Util::CoreCurrentAgent(), 0, 0}, m_groupId,
                           static_cast<int32_t>(bytes.size()), bytes.data(), &ZqAsyncCallback) == 0) {
        m_portrait = bytes;
        return true;
    }
    ZQLOG_TRACE(L"头像更新失败 CClusterSettingEvent::SavePortait");
    return false;
}

// Each byte is widened before its shift. Join policy 2, invite 1 and searchable give 0x2 | 0x100 |
// 0x10000 = 0x10102.
uint32_t CClusterSettingEvent::PackOptions(uint8_t joinPolicy, uint8_t mayInvite, bool searchable) {
    return static_cast<uint32_t>(joinPolicy) | (static_cast<uint32_t>(mayInvite) << 8) |
           (static_cast<uint32_t>(searchable ? 1 : 0) << 16);
}

// Shared by the three requests Save can send. Success is silent; a failure is shown over the main
// window, because the settings window may already be closed.
void CClusterSettingEvent::ZqAsyncCallback(_ZqAsyncArgs args) {
    ZQLOG_TRACE(L"fedback");
    if (args.result == 0) return;
    HWND owner = Util::GetVisibleMainWindow();
    if (const wchar_t* text = SaveResultText(args.result)) {
        ClusterHost::ShowBox(owner, text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
        return;
    }
    ClusterHost::ShowBox(owner, L"设置群错误,错误码：" + std::to_wstring(args.result), CCluster::kCaption,
                         MB_ICONWARNING | MB_OK);
}

// Defined here because the header only forward-declares the page, and its unique_ptr needs the
// complete type.
CClusterSetting::CClusterSetting() = default;

// Detaching comes first, or this close would report back as the window's end and call
// RemoveSetting for a group whose entry may by then belong to a newer window. Closing in the body
// also matters: m_event is destroyed before m_page, which was created with it as callback.
CClusterSetting::~CClusterSetting() {
    if (m_page && m_page->get_window()) {
        m_watch.detach(m_page->get_window());
        m_page->close();
    }
}

bool CClusterSetting::Init(int32_t groupId) {
    const int32_t agent = Util::CoreCurrentAgent();
    _ZqPGroupPersonalInfo* personal = ZqQueryPGroupPersonalInfo(agent, groupId);
    _ZqPGroupDetail* group = ZqQueryPGroupInfo(agent, groupId);
    // The lambda runs only when both records exist, and its early return still reaches the two
    // frees below.
    const bool filled = personal && group && [&] {
        const uint8_t identity = group->identity;
        auto page = std::make_unique<cluster_setting_page>();
        m_event = std::make_unique<CClusterSettingEvent>(page.get(), personal->groupHandle, identity,
                                                         group->enableMemberInvited);
        // The page stays local until it and its three parts exist. On failure it is closed before
        // its callback goes, and m_page remains null.
        if (page->create(Util::ResolveInstallPath(L"theme"),
                         Util::ResolveInstallPath(L"theme/config/cluster_setting/cluster_setting.xml"),
                         m_event.get()) != 0 ||
            !page->basic() || !page->ext() || !page->sms()) {
            ZQLOG_WARNING(L"settings window of group %d not made", groupId);
            page->close();
            m_event.reset();
            return false;
        }
        // The move leaves the page at the same address, so the event's raw pointer stays valid.
        m_page = std::move(page);
        m_page->set_portrait_choices(SystemPortraits(), Util::GetUserDataFolder() + L"/MyClusterPortraits");

        std::wstring owner;
        if (const CClusterController* controller = CClusterController::Instance()) {
            // The first member with the owner role is shown; the name stays empty when none is
            // found.
            const auto owners = controller->GetMembers(groupId, kClusterOwner);
            if (!owners.empty()) owner = owners.front()->GetSortName();
        }
        // For 5 March 2024, seen two and a half days later: 创建于2024年3月5日，已存在2天.
        const std::wstring created = FormatCreateDate(group->createTime) + L",已存在" +
                                     FormatAgeInDays(group->createTime);
        m_page->basic()->set_values(std::to_wstring(group->number), owner, Text(group->name), Text(group->bulletin),
                                    Text(personal->groupNickname), created, identity, identity < 1 || identity > 3);
        CPortraitInfo portrait;
        if (CPortraitController::Instance().LoadGroupPortraitImage(groupId, &portrait, true) && portrait.Usable()) {
            // The page receives a bare handle, so the image is held here to outlive the local
            // portrait. The empty path keeps Save from uploading a portrait that was merely
            // displayed.
            m_portrait = portrait.image;
            m_page->basic()->set_portrait_bitmap(static_cast<HBITMAP>(*m_portrait));
            m_page->basic()->set_portrait_path(L"");
        }

        std::vector<cluster_category> categories;
        _ZqPGroupCategoryList* list = ZqQueryPGroupCategories(agent);
        const auto [categoryName, subCategoryName] = FindCategoryNames(list, Text(group->category));
        for (int32_t i = 0; list && i < list->count; ++i) {
            cluster_category category{Text(list->items[i].value), {}};
            for (int32_t j = 0; j < list->items[i].childCount; ++j)
                category.children.emplace_back(Text(list->items[i].children[j].id),
                                               Text(list->items[i].children[j].value));
            categories.push_back(std::move(category));
        }
        // Owner and administrator get the list to choose from; others see just the two names set
        // below. The names and entries are copied strings, so the list can be freed next.
        if (list && (identity == kClusterOwner || identity == kClusterAdmin)) m_page->ext()->fill_categories(&categories);
        if (list) ZqFreePGroupCategories(list);
        m_page->ext()->set_values(categoryName, subCategoryName, Text(group->introduce),
                                  group->searchable != 0, group->validType, identity);
        // Someone applying or gone has no settings in the group yet or any more, so both policies
        // show as 0.
        const bool member = identity >= 1 && identity <= 3;
        m_page->sms()->set_values(member ? personal->smsPolicy : 0, member ? personal->msgPolicy : 0);
        // The group id is captured by value because the callback runs long after Init has
        // returned.
        m_watch.attach(m_page->get_window(), [groupId] {
            CClusterSettingController::Instance().RemoveSetting(groupId);
        });
        m_page->show(1, 1);
        return true;
    }();
    if (personal) ZqFreePGroupPersonalInfo(personal);
    if (group) ZqFreePGroupInfo(group);
    return filled;
}

void CClusterSetting::BringToFront() {
    if (m_page) ClusterWindows::Raise(ClusterWindows::PageWindow(m_page->get_window()));
}

void CClusterSetting::Close() {
    if (m_page) m_page->close();
}

// A category's own code ends the search, while a sub-category match leaves only the inner loop. If
// the code is found under the first category and again as the third's own, the third's name with
// 其他 is returned.
std::pair<std::wstring, std::wstring> CClusterSetting::FindCategoryNames(const _ZqPGroupCategoryList* list,
                                                                        const std::wstring& code) {
    std::pair<std::wstring, std::wstring> names;
    for (int32_t i = 0; list && i < list->count; ++i) {
        const _ZqPGroupCategory& category = list->items[i];
        if (Text(category.id) == code) {
            names = {Text(category.value), L"其他"};
            break;
        }
        // For this code only the categories' own ids are compared, not their children's.
        if (code == L"-1") continue;
        for (int32_t j = 0; j < category.childCount; ++j) {
            if (Text(category.children[j].id) != code) continue;
            names = {Text(category.value), Text(category.children[j].value)};
            break;
        }
    }
    return names;
}

std::wstring CClusterSetting::FormatCreateDate(const _ZqDateTime& created) {
    return L"创建于" + std::to_wstring(created.year) + L"年" + std::to_wstring(created.month) + L"月" +
           std::to_wstring(created.day) + L"日";
}

std::wstring CClusterSetting::FormatAgeInDays(const _ZqDateTime& created) {
    std::tm start{};
    // tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. With tm_isdst
    // at -1, mktime works out daylight saving itself; it ignores the weekday.
    start.tm_year = created.year - 1900;
    start.tm_mon = created.month - 1;
    start.tm_mday = created.day;
    start.tm_wday = created.dayOfWeek;
    start.tm_sec = 1;
    start.tm_isdst = -1;
    const std::time_t from = std::mktime(&start);
    const std::time_t now = std::chrono::system_clock::to_time_t(Util::HostNow());
    // A date mktime cannot convert counts as 0 days, as does one in the future. Otherwise the
    // fraction is dropped: from 5 March 00:00:01 to 7 March 12:00:00 is 215999 seconds, which
    // gives 2.
    const double seconds = from == static_cast<std::time_t>(-1) ? 0 : std::difftime(now, from);
    const long long days = seconds > 0 ? static_cast<long long>(seconds / 86400) : 0;
    return std::to_wstring(days) + L"天";
}
