/*
 * Keeps the data behind one group's chat window and puts it on the page. Load reads the group's
 * record and members, shows them and connects the group's events; each event then calls Refresh,
 * which reads everything again instead of applying the single change. Members and search hits are
 * each held in a vector for display order and a map for lookup by member number, both sharing the
 * same objects. The commands that change a member, the own nickname or the bulletin send
 * asynchronous requests. Their completions use no chat object, just the window handle carried in
 * the request's context.
 */
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatData.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/Images.h"
#include "QuilloPAx/UI/SharedTexts.h"
#include "QuilloPAx/biz/Cluster/Cluster.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterSetting.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatEvent.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterSearchEngine.h"

#include <zqlib/ZqPGroup.h>

namespace Biz {
namespace {

constexpr const wchar_t* kPresenceOnline = L"xresource\\PresenceIcon\\PresenceIcon_01.png";
constexpr const wchar_t* kPresenceOffline = L"xresource\\PresenceIcon\\PresenceIcon_09.png";
constexpr const wchar_t* kOwnerIcon = L"xresource\\clustertreeowner.png";
constexpr const wchar_t* kAdminIcon = L"xresource\\clustertreeadmin.png";
// The image store's group portrait, for a group without any picture.
constexpr UINT kGroupPortraitImage = 17005;

// May return null, so each user of it tests the pointer first.
CClusterController* Groups() { return CClusterController::Instance(); }

// The window a completion's box belongs to: the chat's, or the main window once the chat is gone.
HWND OwnerOf(intptr_t context) {
    // Args stored the chat's handle as an integer. The chat can close before the answer arrives,
    // hence the IsWindow test before the handle is used as an owner.
    auto window = reinterpret_cast<HWND>(context);
    return window && IsWindow(window) ? window : Util::GetVisibleMainWindow();
}

// The user's record of a group, freed with its scope.
struct PersonalRecord {
    PersonalRecord(int32_t agent, int32_t groupId) : record(ZqQueryPGroupPersonalInfo(agent, groupId)) {}
    ~PersonalRecord() { ZqFreePGroupPersonalInfo(record); }
    // A copy would free the same record twice, so copying is ruled out.
    PersonalRecord(const PersonalRecord&) = delete;
    PersonalRecord& operator=(const PersonalRecord&) = delete;
    // Null when the query finds no record; test it before reading a field.
    _ZqPGroupPersonalInfo* record;
};

}  // namespace

ClusterChatData::ClusterChatData(ClusterChatDialog* chat) : m_chat(chat) {}

// The event handlers capture this and call Refresh, so they are disconnected before the containers
// they would refill are cleared.
ClusterChatData::~ClusterChatData() {
    m_memberEvents.disconnect();
    m_groupEvents.disconnect();
    m_results.clear();
    m_resultMap.clear();
    m_members.clear();
    m_memberMap.clear();
}

HWND ClusterChatData::Window() const { return m_chat ? m_chat->GetWindowHandle() : nullptr; }

// The context carries the chat's window for OwnerOf; the result starts at 0, which the completions
// take as success.
_ZqAsyncArgs ClusterChatData::Args() const {
    return _ZqAsyncArgs{Util::CoreCurrentAgent(), reinterpret_cast<intptr_t>(Window()), 0};
}

// The order matters: LoadGroupInfo supplies the group number that ConnectGroupEvents needs and the
// own member number that marks the user's row. Members are loaded even when the group is not
// found, but then nothing is shown and no events are connected.
void ClusterChatData::Load(int32_t groupId) {
    m_groupId = groupId;
    const bool ok = LoadGroupInfo(groupId);
    LoadMembers(groupId);
    if (!ok) return;
    LoadPortrait();
    ShowHeader();
    FillMemberList();
    ConnectGroupEvents();
}

// Needs LoadMembers to have run, as the user's role is looked up among the members. If the user is
// not found there, the notice flag is cleared, while the owner controls stay as they were.
void ClusterChatData::ShowHeader() {
    if (!m_chat) return;
    m_chat->SetTitle(GetCaption());
    m_chat->SetBulletinText(m_bulletin);
    group_chat_page* page = m_chat->GetPage();
    const GroupMemberPtr me = GetMyMember();
    if (page) page->set_notice_flag(me && (me->identity == kClusterOwner || me->identity == kClusterAdmin));
    UpdateOwnerControls();
}

// When the group can no longer be found, this stops before touching the members, so the last state
// stays on the page.
void ClusterChatData::Refresh() {
    if (!LoadGroupInfo(m_groupId)) return;
    LoadMembers(m_groupId);
    ShowHeader();
    FillMemberList();
    RefreshSearch();
}

// Returns false before changing any field when the group is unknown. A missing website record
// likewise keeps the earlier address.
bool ClusterChatData::LoadGroupInfo(int32_t groupId) {
    const TClusterListPtr group = Groups() ? Groups()->FindGroupById(groupId) : nullptr;
    if (!group) return false;
    m_groupId = group->GetGroupId();
    m_groupNumber = group->GetGroupNumber();
    m_name = *group->GetName();
    m_bulletin = group->GetBulletin();
    // Counter 1 is the number of members and counter 2 the number online, as GetCaption shows
    // them.
    m_memberCount = group->GetCounters()[1];
    m_onlineCount = group->GetCounters()[2];
    const int32_t agent = Util::CoreCurrentAgent();
    // Without the user's record the own member number stays as it was (0 at first).
    PersonalRecord personal(agent, groupId);
    if (personal.record) m_myMember = personal.record->myMemberHandle;
    if (_ZqSingleText* url = GetGroupWebsiteUrl(agent, groupId)) {
        m_website = url->text ? url->text : L"";
        ZqFreeGroupWebsiteUrl(url);
    }
    m_loaded = true;
    return true;
}

// Name "A", number 123, 5 online of 20 members give "A - 123|群在线5/20".
std::wstring ClusterChatData::GetCaption() const {
    return m_name + L" - " + std::to_wstring(m_groupNumber) + L"|群在线" + std::to_wstring(m_onlineCount) + L"/" +
           std::to_wstring(m_memberCount);
}

// Takes a snapshot of the item; later changes to the item show after the next Refresh or Search.
GroupMemberPtr ClusterChatData::MakeMember(const TClusterInfo& item) {
    auto member = std::make_shared<Group_member_data>();
    member->member = item.GetMemberNumber();
    member->contactId = item.GetContactId();
    member->identity = item.GetIdentity();
    member->online = item.IsOnline() ? 1 : 0;
    member->name = item.GetDisplayName();
    member->number = item.GetNumber();
    return member;
}

void ClusterChatData::LoadMembers(int32_t groupId) {
    m_members.clear();
    m_memberMap.clear();
    if (!Groups()) return;
    for (const TClusterInfoPtr& item : Groups()->GetAllMembers(groupId)) {
        GroupMemberPtr member = MakeMember(*item);
        // The map entry comes first because the move on the next line empties the local pointer.
        // If a member number came twice, the map would keep the later object and the vector both.
        m_memberMap[member->member] = member;
        m_members.push_back(std::move(member));
    }
}

// Rebuilds a tree from members, with rows owning the data its items point to. Used for both the
// member list and the search results, each with its own rows vector.
void ClusterChatData::Fill(ns_quillo_ui::itree* list, const std::vector<GroupMemberPtr>& members,
                           std::vector<std::shared_ptr<CltsterTreeLParamdata>>& rows) {
    if (!list) return;
    // The rows go first: they point at the row data.
    list->delete_all();
    rows.clear();
    int online = -1, offline = -1, owner = -1, admin = -1;
    // Adds a picture to the list on first use and returns the same index afterwards, so ten online
    // members add the online picture once, and a role nobody holds adds none.
    auto image = [list](int& index, const wchar_t* path) {
        if (index < 0) index = list->add_image(path, 16, 16);
        return index;
    };
    for (const GroupMemberPtr& member : members) {
        auto row = std::make_shared<CltsterTreeLParamdata>();
        row->member = member->member;
        row->identity = member->identity;
        // Depends on m_myMember, which LoadGroupInfo sets before the lists are filled.
        row->self = member->member == m_myMember ? 1 : 0;
        row->roleIcon = member->identity == kClusterOwner   ? image(owner, kOwnerIcon)
                        : member->identity == kClusterAdmin ? image(admin, kAdminIcon)
                                                            : -1;
        ns_quillo_ui::tree_insert insert;
        insert.text = member->name.c_str();
        insert.image = member->online ? image(online, kPresenceOnline) : image(offline, kPresenceOffline);
        insert.selected_image = -1;
        // The tree gets a raw pointer and rows keeps the owner. The pointer stays good when the
        // vector grows, since just the shared_ptr moves, not the object it points to.
        insert.item_data = reinterpret_cast<INT_PTR>(row.get());
        list->insert_item(insert, TVI_ROOT, TVI_LAST);
        rows.push_back(std::move(row));
    }
    list->get_control()->redraw();
}

void ClusterChatData::FillMemberList() {
    group_chat_page* page = m_chat ? m_chat->GetPage() : nullptr;
    if (page) Fill(page->member_list(), m_members, m_memberRows);
}

void ClusterChatData::FillSearchList() {
    group_chat_page* page = m_chat ? m_chat->GetPage() : nullptr;
    if (page) Fill(page->result_list(), m_results, m_resultRows);
}

// Replaces the earlier results and tells whether there are any; showing them is left to
// FillSearchList. The engine stays in scope for the whole loop because matches is a reference to
// what it returned.
bool ClusterChatData::Search(const std::wstring& key) {
    CClusterSearchEngine engine;
    const std::vector<TBaseContactDataPtr>& matches = engine.SearchInGroup(key, m_groupId);
    m_resultMap.clear();
    m_results.clear();
    const int32_t agent = Util::CoreCurrentAgent();
    for (const TBaseContactDataPtr& match : matches) {
        const auto* item = dynamic_cast<const TClusterInfo*>(match.get());
        // Matches that are not group members are skipped, so there can be fewer results than
        // matches.
        if (!item) continue;
        GroupMemberPtr member = MakeMember(*item);
        // The core's online byte is the latest; without its record the item's stays.
        if (_ZqPGroupMember* record = ZqQueryPGroupMemberInfo(agent, member->member)) {
            member->online = record->stateFlag ? 1 : 0;
            ZqFreePGroupMemberInfo(record);
        }
        m_resultMap[member->member] = member;
        m_results.push_back(std::move(member));
    }
    return !m_results.empty();
}

// Repeats the search with the text now in the box, so that the hits follow a changed member list.
// Does nothing unless the search list is showing.
void ClusterChatData::RefreshSearch() {
    group_chat_page* page = m_chat ? m_chat->GetPage() : nullptr;
    ClusterChatEvent* events = m_chat ? m_chat->GetEvent() : nullptr;
    if (!page || !events || !page->is_search_list_shown()) return;
    if (Search(events->GetSearchText())) {
        FillSearchList();
        page->show_member_panels(true, false, false);
    } else {
        // The result tree is not refilled here, so its items and the row data they point to both
        // stay as they were.
        page->show_member_panels(false, false, true);
    }
}

void ClusterChatData::UpdateOwnerControls() {
    group_chat_page* page = m_chat ? m_chat->GetPage() : nullptr;
    if (const GroupMemberPtr me = GetMyMember(); me && page) page->show_owner_controls(me->identity == kClusterOwner);
}

void ClusterChatData::LoadPortrait() {
    group_chat_page* page = m_chat ? m_chat->GetPage() : nullptr;
    if (!page) return;
    // An unusable portrait leaves the present picture in place. A usable one is copied to
    // m_portrait first, and the page gets the bitmap held there rather than the one in the
    // caller's info.
    auto show = [this, page](const CPortraitInfo* info) {
        if (!info || !info->Usable()) return;
        m_portrait = *info;
        page->set_portrait(static_cast<HBITMAP>(*m_portrait.image));
    };
    CPortraitInfo info;
    // The handler holds its own copy of show, so later changes of the portrait take the same path
    // as the first one.
    const bool got = CPortraitController::Instance().ConnectGroupPortrait(
        m_groupId, &info, [show](int, const CPortraitInfo* changed) { show(changed); }, m_portraitConnection);
    if (got) {
        show(&info);
    } else if (ResourcesCtrl::IImages* images = GetImages()) {
        if (ns_quillo_ui::icontrol* portrait = page->control(group_chat_page::kPortrait))
            portrait->set_image(images->GetImagePath(kGroupPortraitImage).c_str(), ns_quillo_ui::kImageFitCentred);
    }
}

// Events are connected by group number, not by group id, so LoadGroupInfo must have filled
// m_groupNumber. Both handlers ignore what changed and reload everything.
void ClusterChatData::ConnectGroupEvents() {
    if (!Groups()) return;
    m_memberEvents = Groups()->ConnectEvent(m_groupNumber, [this](int, const CSignalSlot::ContactChanges&) {
        Refresh();
    });
    m_groupEvents = Groups()->ConnectEventEx(m_groupNumber, [this](int, const CSignalSlot::GroupChanges&) {
        Refresh();
    });
}

// An unknown member gives kNoIdentity; the lookups below answer -1 or an empty string in the same
// case.
uint8_t ClusterChatData::GetMemberIdentity(int32_t member) const {
    const auto found = m_memberMap.find(member);
    return found == m_memberMap.end() ? kNoIdentity : found->second->identity;
}

int32_t ClusterChatData::GetMemberContactId(int32_t member) const {
    const auto found = m_memberMap.find(member);
    return found == m_memberMap.end() ? -1 : found->second->contactId;
}

std::wstring ClusterChatData::GetMemberName(int32_t member) const {
    const auto found = m_memberMap.find(member);
    return found == m_memberMap.end() ? std::wstring() : found->second->name;
}

std::wstring ClusterChatData::GetMemberDisplayName(int32_t member) const {
    const auto found = m_memberMap.find(member);
    if (found == m_memberMap.end()) return std::wstring();
    const Group_member_data& data = *found->second;
    // A member without a name shows the number in its place: number 123 gives "123 (123) ",
    // trailing space included.
    return (data.name.empty() ? data.number : data.name) + L" (" + data.number + L") ";
}

// Null when the members hold no entry for m_myMember, for instance before the user's record has
// been read; callers must test it.
GroupMemberPtr ClusterChatData::GetMyMember() const {
    const auto found = m_memberMap.find(m_myMember);
    return found == m_memberMap.end() ? nullptr : found->second;
}

bool ClusterChatData::Ask(const std::wstring& question) const {
    return ClusterHost::ShowBox(Window(), question, CCluster::kCaption, MB_ICONINFORMATION | MB_YESNO) != 2;
}

void ClusterChatData::DeleteMember(int32_t member) {
    if (!Ask(L"确认要删除群用户" + GetMemberName(member) + L"吗？")) return;
    const _ZqAsyncArgs args = Args();
    // A non-zero return means the request was refused at once. The completion is then called by
    // hand with that code, so both kinds of failure end in the same box. The member list itself is
    // not changed here.
    if (const int32_t refused = ZqDeletePGroupMember(args, member, &OnRemoveResult); refused != 0)
        OnRemoveResult(_ZqAsyncArgs{args.agent, args.context, refused});
}

void ClusterChatData::SetMemberPermission(int32_t member, int kind) {
    const auto found = m_memberMap.find(member);
    // Name and number are copied because a Refresh while the question is open would clear
    // m_memberMap and leave found invalid.
    const std::wstring name = found == m_memberMap.end() ? std::wstring() : found->second->name;
    const std::wstring number = found == m_memberMap.end() ? std::wstring() : found->second->number;
    std::wstring question;
    switch (kind) {
    case kClusterOwner:
        question = L"是否确认" + name + L"（" + number + L"）为超级管理员，如确认后，您将成为该群的普通群用户。";
        break;
    case kClusterAdmin: question = L"确认设置" + name + L"为管理员吗？"; break;
    case kClusterMember: question = L"确认取消" + name + L"的管理员身份吗？"; break;
    // Any other kind stops here, before a request is sent.
    default: return;
    }
    if (!Ask(question)) return;
    const _ZqAsyncArgs args = Args();
    // Handing over ownership has its own completion because its failures are reported with a
    // different flag.
    const ZqAsyncCompletion completion = kind == kClusterOwner ? &OnTransferResult : &OnPermissionResult;
    if (const int32_t refused = ZqSetMemberPermission(args, member, kind, completion); refused != 0)
        completion(_ZqAsyncArgs{args.agent, args.context, refused});
}

// The update call takes the two message policies along with the nickname, so the current ones are
// read and sent back unchanged. Without that record nothing is sent. An empty nickname goes out as
// null.
void ClusterChatData::SetMyNickname(const std::wstring& text) {
    const int32_t agent = Util::CoreCurrentAgent();
    PersonalRecord personal(agent, m_groupId);
    if (!personal.record) {
        ZQLOG_WARNING(L"no own record of group %d: the nickname is not sent", m_groupId);
        return;
    }
    const _ZqAsyncArgs args = Args();
    if (const int32_t refused =
            ZqUpdatePGroupPersonalInfo(args, m_groupId, m_myMember, text.empty() ? nullptr : text.c_str(),
                                       personal.record->smsPolicy, static_cast<int8_t>(personal.record->msgPolicy),
                                       &OnUpdateResult);
        refused != 0)
        OnUpdateResult(_ZqAsyncArgs{args.agent, args.context, refused});
}

// The update call carries the group's whole card, so every other field is filled from the current
// item and only the bulletin is new. Without the item nothing is sent.
void ClusterChatData::SaveBulletin(const std::wstring& text) {
    const TClusterListPtr group = Groups() ? Groups()->FindGroupById(m_groupId) : nullptr;
    if (!group) {
        ZQLOG_WARNING(L"no item of group %d: the bulletin is not sent", m_groupId);
        return;
    }
    // Turns an empty text into null. The pointer leads into the argument itself, which must
    // therefore live until the request call returns.
    const auto none = [](const std::wstring& value) { return value.empty() ? nullptr : value.c_str(); };
    const std::wstring category = group->GetCategory();
    const std::wstring introduce = group->GetIntroduce();
    const uint32_t options = CClusterSettingEvent::PackOptions(group->GetJoinApproval(), group->GetMayInvite(),
                                                               group->GetSearchable() != 0);
    const _ZqAsyncArgs args = Args();
    if (const int32_t refused = ZqUpdatePGroupInfo(args, m_groupId, none(*group->GetName()), none(category),
                                                   none(group->GetTags()), none(introduce), none(text), options,
                                                   &OnUpdateResult);
        refused != 0)
        OnUpdateResult(_ZqAsyncArgs{args.agent, args.context, refused});
}

// Success shows no box; only a non-zero result is reported.
void ClusterChatData::OnRemoveResult(_ZqAsyncArgs args) {
    if (args.result != 0)
        CCluster::ShowMemberResult(args.result, CCluster::kRemoveMemberBase, false, OwnerOf(args.context));
}

void ClusterChatData::OnPermissionResult(_ZqAsyncArgs args) {
    if (args.result != 0)
        CCluster::ShowMemberResult(args.result, CCluster::kPermissionBase, false, OwnerOf(args.context));
}

// Shares its base code with OnPermissionResult; the true flag is what marks the failure as one of
// a transfer.
void ClusterChatData::OnTransferResult(_ZqAsyncArgs args) {
    if (args.result != 0)
        CCluster::ShowMemberResult(args.result, CCluster::kPermissionBase, true, OwnerOf(args.context));
}

// Serves both the nickname and the bulletin, and shows the same text whatever the error code is.
void ClusterChatData::OnUpdateResult(_ZqAsyncArgs args) {
    if (args.result == 0) return;
    ClusterHost::ShowBox(OwnerOf(args.context), kTextWrongInput, CCluster::kCaption, MB_ICONERROR | MB_OK);
}

}  // namespace Biz
