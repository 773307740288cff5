/*
 * Carries out the group actions of the menus and reports what the core answers, all through one
 * shared object. An action refreshes the agent handle, asks the user, sends an asynchronous
 * request and returns; a static completion later receives the same agent and context together with
 * a result, where 0 means success. A request refused at once runs its completion directly, so both
 * kinds of failure reach the same code. Core events take another path: the handler reads the
 * group's current record, formats a text and passes it with its window to ShowGroupNotice, which
 * links the pop-up to that window. Login has to load the controller before the tree attaches to
 * it, and logout takes the tree down before it clears the controller.
 */
#include "QuilloPAx/biz/Cluster/Cluster.h"

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/AsyncContexts.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/biz/BuddyManage/ContactHost.h"
#include "QuilloPAx/biz/Cluster/AdminDeclarationDlg.h"
#include "QuilloPAx/biz/Cluster/ApprovalClusterDlg.h"
#include "QuilloPAx/biz/Cluster/ApprovalInviteClusterDlg.h"
#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"
#include "QuilloPAx/biz/Cluster/InviteClusterDlg.h"
#include "QuilloPAx/biz/Cluster/ClusterController.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/Cluster/ClusterPanel.h"
#include "QuilloPAx/biz/Cluster/ClusterTree.h"
#include "QuilloPAx/biz/Cluster/ClusterTreeEvent.h"
#include "QuilloPAx/biz/Cluster/ClusterWindows.h"
#include "QuilloPAx/biz/Cluster/CreateClusterDlg.h"
#include "QuilloPAx/biz/Cluster/DeleteClusterDlg.h"
#include "QuilloPAx/biz/Cluster/JoinClusterDlg.h"
#include "QuilloPAx/biz/Cluster/SearchClusterDlg.h"
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"

#include <gdiplus.h>

#include <zqlib/ZqLogon.h>
#include <zqlib/ZqPGroup.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Counted in wchar_t. It bounds the formatted notices and also the user's own sid as
// OnMemberChanged reads it.
constexpr size_t kMaxNoticeLength = 259;
constexpr int32_t kNoPopupPresence = 600;

// Strings in the core's records may be null, and constructing a std::wstring from a null pointer
// is undefined, so null becomes an empty string here.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// Statuses of the service's answers to member actions, shown as information.
const wchar_t* MemberStatusText(int32_t status) {
    // Keyed by the result code minus the base of its request. A refused permission change of
    // 50202433 less the base 50202000 gives 433, the executor's missing rights. ShowMemberResult
    // treats a null answer as an unknown status and goes on to its other texts.
    static constexpr std::pair<int32_t, const wchar_t*> kTexts[] = {
        {403, L"群组状态为禁止！！"},
        {433, L"执行者权限不足！！"},
        {434, L"被指定者不是群成员！！"},
        {435, L"该成员已经是指定角色！！"},
        {436, L"由于您指定的用户目前已经拥有两个群组，无法再指定，请重新选择其他成员指定！"},
        {437, L"管理员人数达到系统上限！！"},
        {439, L"转让超管时，被转让者会员权限不足！！"},
        {440, L"您指定的用户不具有成为超级管理员的权限，请重新选择要转让的用户！"},
        {441, L"转让超管时，被转让者已关闭服务！！"},
    };
    return ClusterWindows::CodeText(kTexts, status);
}

HWND MainWindow() { return Util::GetVisibleMainWindow(); }

// A null owner falls back to the visible main window, so completions that have no window of their
// own can call this with the text alone.
void Information(const std::wstring& text, HWND owner = nullptr) {
    ClusterHost::ShowBox(owner ? owner : MainWindow(), text, CCluster::kCaption, MB_ICONINFORMATION | MB_OK);
}

void Warning(const std::wstring& text, HWND owner = nullptr) {
    ClusterHost::ShowBox(owner ? owner : MainWindow(), text, CCluster::kCaption, MB_ICONWARNING | MB_OK);
}

// A group record of the core, freed with its scope.
struct GroupRecord {
    // The query may yield null, for instance for a group the core no longer knows. Test the object
    // with operator bool before using operator-> or Name, as neither of them checks.
    GroupRecord(int32_t agent, int32_t groupId) : record(ZqQueryPGroupInfo(agent, groupId)) {}
    ~GroupRecord() { ZqFreePGroupInfo(record); }
    // A copy would hold the same pointer, and the second destructor would free the record again.
    GroupRecord(const GroupRecord&) = delete;
    GroupRecord& operator=(const GroupRecord&) = delete;
    explicit operator bool() const { return record != nullptr; }
    const _ZqPGroupDetail* operator->() const { return record; }
    // Returns a copy, so the name stays valid after the record is freed.
    std::wstring Name() const { return Text(record->name); }
    _ZqPGroupDetail* record;
};

// Null means that no usable portrait was loaded; ShowGroupNotice passes that on and still raises
// its pop-up. The bitmap object made here belongs to the returned pointer and is deleted with its
// last holder.
std::shared_ptr<Gdiplus::Image> GroupPortrait(int32_t groupId) {
    CPortraitInfo info;
    if (!CPortraitController::Instance().LoadGroupPortraitImage(groupId, &info, true) || !info.Usable())
        return nullptr;
    return std::shared_ptr<Gdiplus::Image>(Gdiplus::Bitmap::FromHBITMAP(static_cast<HBITMAP>(*info.image), nullptr));
}

}  // namespace

// Holds the success message, built before the request is sent, because the completion receives
// only an agent, a context and a result and could not name the group from them.
struct CCluster::PendingQuit {
    std::wstring text;
};

CCluster& CCluster::Instance() {
    static CCluster cluster;
    return cluster;
}

// This handle is only a starting value. LoadData and the actions that use m_agent read the current
// agent again first, since the object outlives a single login.
CCluster::CCluster() : m_agent(Util::CoreCurrentAgent()) {}

// Defined here and not in the header, where CClusterTree is only forward declared: the unique_ptr
// needs the complete type to delete the tree.
CCluster::~CCluster() = default;

// Both handlers capture this. The connections are scoped members, so they are cut when the object
// is destroyed and a handler cannot run on a dead object.
void CCluster::ConnectSignals() {
    m_loginConnection = MsgMgr::Connect(
        LOGIN_SUCCESS_MSG, [this](unsigned long, boost::any) { LoadData(); }, -1);
    m_logoutConnection = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { Clear(); }, -1);
}

// Runs on each login success, also when no logout came between. Without a controller nothing is
// loaded; without a panel the controller's data is still loaded, but no tree is built and the
// groups remain available to the other windows.
void CCluster::LoadData() {
    m_agent = Util::CoreCurrentAgent();
    CClusterController* controller = CClusterController::Instance();
    if (!controller) return;
    controller->Load();
    if (!ClusterPanel::Get()) {
        ZQLOG_TRACE(L"no group panel: no group tree");
        return;
    }
    // A tree left from an earlier load is detached before the assignment below destroys it.
    if (m_tree) m_tree->Detach();
    m_tree = std::make_unique<CClusterTree>([] { return std::make_unique<CClusterTreeEvent>(); });
    ZQLOG_MESSAGE(L"群组树开始创建！");
    m_tree->Attach(controller);
}

// The tree goes first because it is attached to the controller that is emptied last. Clearing
// m_quits is what turns a late quit answer into a no-op: OnQuitResult looks for its request in
// that set and finds none.
void CCluster::Clear() {
    if (m_tree) {
        m_tree->Detach();
        m_tree.reset();
    }
    m_quits.clear();
    m_declaration.reset();
    CDeleteClusterDlg::Instance().ForgetRequests();
    if (CClusterController* controller = CClusterController::Instance()) controller->Clear();
}

// Flattens two levels into one table. A category "3" named "Sport" with a child "31" named "Ball"
// gives "3" -> "Sport" and "31" -> "Sport/Ball". Parents and children share the key space, and
// emplace lets the first entry of an id stand. On a null list the table is left untouched.
bool CCluster::LoadCategories(std::map<std::wstring, std::wstring>& table) {
    _ZqPGroupCategoryList* list = ZqQueryPGroupCategories(Util::CoreCurrentAgent());
    if (list == nullptr) return false;
    for (int32_t i = 0; list->items && i < list->count; ++i) {
        const _ZqPGroupCategory& category = list->items[i];
        const std::wstring name = Text(category.value);
        table.emplace(Text(category.id), name);
        for (int32_t j = 0; category.children && j < category.childCount; ++j)
            table.emplace(Text(category.children[j].id), name + L"/" + Text(category.children[j].value));
    }
    ZqFreePGroupCategories(list);
    return true;
}

// The source is walked in the string order of its ids, which decides the winner among equal names:
// with ids "10" and "9" both named "Sport", "10" sorts first and is kept. Names already in the
// target also keep their id.
bool CCluster::InvertCategories(std::map<std::wstring, std::wstring>& target,
                                const std::map<std::wstring, std::wstring>& source) {
    for (const auto& [id, name] : source) target.emplace(name, id);
    return true;
}

// Works in a single pass over the pattern, so a "%u" inside a group's name is copied as it stands
// and never replaced. "%s(%u)" with the name "A%u" and the number 7 gives "A%u(7)". A percent sign
// before another character, or at the very end, is kept as text. The cut applies to the finished
// text, so a long name can push the end of the sentence out.
std::wstring CCluster::FormatGroupText(const std::wstring& pattern, const std::wstring& name, uint32_t number) {
    std::wstring text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() && (pattern[i + 1] == L's' || pattern[i + 1] == L'u')) {
            text += pattern[i + 1] == L's' ? name : std::to_wstring(number);
            ++i;
        } else {
            text += pattern[i];
        }
    }
    if (text.size() > kMaxNoticeLength) text.resize(kMaxNoticeLength);
    return text;
}

bool CCluster::Ask(const std::wstring& question) {
    return ClusterHost::ShowBox(MainWindow(), question, kCaption, MB_ICONINFORMATION | MB_YESNO) != 2;
}

void CCluster::DeleteGroup(int32_t groupId, int32_t groupNumber, const std::wstring& name) {
    if (!Ask(L"您确实要删除群" + name + L"（" + std::to_wstring(groupNumber) + L"）吗？")) return;
    CDeleteClusterDlg::Instance().Show(MainWindow(), groupId, static_cast<uint32_t>(groupNumber), name);
}

// An unknown group ends the call silently. The owner is turned away here, before any question is
// asked, because ownership has to be handed over first.
void CCluster::QuitGroup(int32_t groupId, int32_t groupNumber, const std::wstring& name) {
    m_agent = Util::CoreCurrentAgent();
    GroupRecord group(m_agent, groupId);
    if (!group) return;
    if (group->identity == kClusterOwner) {
        Information(L"超级管理员不允许退出群，请先转让超级管理员身份，再退出群！");
        return;
    }
    const std::wstring title = name + L"（" + std::to_wstring(groupNumber) + L"）";
    auto quit = std::make_shared<PendingQuit>(PendingQuit{L"退出群: " + title + L"。"});
    if (!Ask(L"确认要退出群：" + title + L"吗？")) return;
    // Filed before the request is sent: the refusal path below calls OnQuitResult directly, and
    // that function reports only requests it finds in m_quits.
    m_quits.insert(quit);
    const _ZqAsyncArgs args{m_agent, Util::AsyncContexts::Add(quit), 0};
    // A request the core refuses at once reports its failure as its completion would.
    if (const int32_t refused = ZqQuitPGroup(args, groupId, &OnQuitResult); refused != 0)
        OnQuitResult(_ZqAsyncArgs{args.agent, args.context, refused});
}

// The context is taken out of the registry whatever the outcome, so an id is used once and a
// repeated answer finds nothing.
void CCluster::OnQuitResult(_ZqAsyncArgs args) {
    CCluster& self = Instance();
    const std::shared_ptr<void> found = Util::AsyncContexts::Find(args.context);
    Util::AsyncContexts::Remove(args.context);
    // Only this object files quits under its ids; a request forgotten at logout finds nothing.
    const auto quit = std::find_if(self.m_quits.begin(), self.m_quits.end(),
                                   [&](const std::shared_ptr<PendingQuit>& q) { return q.get() == found.get(); });
    if (!found || quit == self.m_quits.end()) return;
    // Copied before the erase, which invalidates the iterator the text is read through.
    const std::wstring text = (*quit)->text;
    self.m_quits.erase(quit);
    if (args.result == 0)
        Information(text);
    else
        Warning(L"退出群失败！");
}

// The context stays 0 because the completion needs nothing but the result code; success shows no
// box.
void CCluster::DeleteMember(const TClusterInfo& member) {
    m_agent = Util::CoreCurrentAgent();
    if (!Ask(L"确认要删除群用户" + member.GetDisplayName() + L"吗？")) return;
    const _ZqAsyncArgs args{m_agent, 0, 0};
    if (const int32_t refused = ZqDeletePGroupMember(args, member.GetMemberNumber(), &OnRemoveResult); refused != 0)
        OnRemoveResult(_ZqAsyncArgs{args.agent, args.context, refused});
}

// Shared by the three role changes, which differ in question, permission, context and completion.
// The context travels unchanged to the completion, also when the request is refused at once, so a
// completion can rely on it either way.
void CCluster::SetPermission(const TClusterInfo& member, const std::wstring& question, int32_t permission,
                             intptr_t context, void (*completion)(_ZqAsyncArgs)) {
    m_agent = Util::CoreCurrentAgent();
    if (!Ask(question)) return;
    const _ZqAsyncArgs args{m_agent, context, 0};
    if (const int32_t refused = ZqSetMemberPermission(args, member.GetMemberNumber(), permission, completion);
        refused != 0)
        completion(_ZqAsyncArgs{args.agent, args.context, refused});
}

void CCluster::SetAdmin(const TClusterInfo& member) {
    SetPermission(member, L"确认设置" + member.GetDisplayName() + L"为管理员吗？", kClusterAdmin, 0,
                  &OnPermissionResult);
}

void CCluster::CancelAdmin(const TClusterInfo& member) {
    SetPermission(member, L"确认取消" + member.GetDisplayName() + L"的管理员身份吗？", kClusterMember, 0,
                  &OnPermissionResult);
}

// Passes the group id as the context, as OnTransferResult has no other way to know which group its
// success notice is about.
void CCluster::TransferOwner(const TClusterInfo& member) {
    std::wstring question = L"是否确认" + member.GetDisplayName() + L"（" + member.GetNumber() +
                            L"）为超级管理员，如确认后，您将成为该群的普通群用户。";
    // Breaks a long question into two lines: one of 55 characters becomes 40, a line break and the
    // remaining 15. The position is fixed and may fall inside the name.
    if (question.size() > 40) question.insert(40, L"\n");
    SetPermission(member, question, kClusterOwner, member.GetGroupId(), &OnTransferResult);
}

// The order of the checks matters. A status with a text of its own wins, then the group limit,
// which is considered for transfers only, and last the general warning, which shows the full code
// and not the difference from the base.
void CCluster::ShowMemberResult(int32_t result, int32_t base, bool transfer, HWND owner) {
    if (const wchar_t* text = MemberStatusText(result - base)) {
        Information(text, owner);
        return;
    }
    const CClusterController* controller = CClusterController::Instance();
    // Groups the user belongs to without owning them. Of 13 groups with 3 owned, 10 remain, which
    // reaches the limit below. Without a controller the count is 0, so the limit text is not
    // chosen.
    const int joined = controller ? static_cast<int>(controller->GetGroupList().size()) - controller->CountOwnedGroups()
                                  : 0;
    if (transfer && joined >= 10) {
        Warning(L"你目前加入群组的数量已达到上限，不能进行群组转让操作。您需要\n退出一个群组后，方可进行转让。", owner);
        return;
    }
    Warning(L"群成员操作失败，错误码：" + std::to_wstring(result), owner);
}

void CCluster::OnRemoveResult(_ZqAsyncArgs args) {
    if (args.result != 0) ShowMemberResult(args.result, kRemoveMemberBase, false);
}

void CCluster::OnPermissionResult(_ZqAsyncArgs args) {
    if (args.result != 0) ShowMemberResult(args.result, kPermissionBase, false);
}

// A failure is measured against the same base as the other role changes, because the transfer is
// sent as a permission change too. On success the context is read back as the group id; if that
// group has no record, a plain success box replaces the notice with name and number.
void CCluster::OnTransferResult(_ZqAsyncArgs args) {
    if (args.result != 0) {
        ShowMemberResult(args.result, kPermissionBase, true);
        return;
    }
    const auto groupId = static_cast<int32_t>(args.context);
    GroupRecord group(args.agent, groupId);
    if (!group) {
        Information(L"成功！");
        return;
    }
    Instance().Notice(groupId, L"您的群%s(%u)超级管理员转让成功！", group.Name(), group->number);
}

// Commands fall into two sets: those handled before the selection is looked at, and those that act
// on the first selected node only. Command 13 is in both: with nothing selected it opens an empty
// add-friend window, with a member it fills in that member's service number.
void CCluster::OnMenuCommand(int command, const std::vector<TreeItem>& selection) {
    // The blank area's commands need no node.
    if (command == 10) {
        CCreateClusterDlg::Instance().Show();
        return;
    }
    if (command == 11) {
        CSearchClusterDlg::Instance().Show();
        return;
    }
    if (command == 16) {
        UiModules::MainPanel().ShowSettingsPage(0);
        return;
    }
    if (command == 18) {
        UiModules::SmsHistory().ShowHistory(0);
        return;
    }
    if (command == 13 && selection.empty()) {
        UiModules::Contacts().ShowAddFriend(-1, L"", L"");
        return;
    }
    if (selection.empty()) {
        ZQLOG_TRACE(L"group command %d without a node", command);
        return;
    }
    const TreeItem& item = selection.front();
    // Both casts yield null when the node lacks that part or holds another type. The cases below
    // test the pointer they need, so a command on the wrong kind of node does nothing.
    const auto* group = dynamic_cast<const TClusterList*>(item.group.get());
    const auto* member = dynamic_cast<const TClusterInfo*>(item.contact.get());
    switch (command) {
    case 0:
        if (group) {
            const TClusterList::Counters& counters = group->GetCounters();
            JoinClusterInfo card;
            card.owner = MainWindow();
            card.uri = group->GetAddress();
            card.number = std::to_wstring(group->GetGroupNumber());
            card.name = *group->GetName();
            card.category = group->GetCategory();
            // Shown as two numbers with a slash; counters of 5 and 20 give "5/20".
            card.memberCount = std::to_wstring(counters[1]) + L"/" + std::to_wstring(counters[3]);
            card.note = CJoinClusterDlg::PolicyNote(group->GetJoinApproval());
            card.introduce = group->GetIntroduce();
            card.groupId = group->GetGroupId();
            card.policy = group->GetJoinApproval();
            CJoinClusterDlg::Instance().Show(card);
        }
        break;
    case 2:
    case 3:
        // The group chat, for a group SMS in SMS mode.
        if (group) Biz::CClusterChatController::Instance().OpenClusterChat(group->GetGroupId(), command == 3, false);
        break;
    case 4:
        if (group) CInviteClusterMessage::Instance().ShowInviteDlg(group->GetGroupId());
        break;
    case 5:
        if (group) OpenGroupWebsite(group->GetGroupId());
        break;
    case 6:
        if (group) UiModules::SmsHistory().ShowGroupHistory(group->GetGroupId());
        break;
    case 7:
        if (group) ShowGroupSettings(group->GetGroupId());
        break;
    // Deleting, and quitting in the next case, demand that the selected row is itself a group. The
    // other group commands are content with a node that carries one.
    case 8:
        if (group && item.kind == TreeItem::kGroup)
            DeleteGroup(group->GetGroupId(), group->GetGroupNumber(), *group->GetName());
        break;
    case 9:
        if (group && item.kind == TreeItem::kGroup)
            QuitGroup(group->GetGroupId(), group->GetGroupNumber(), *group->GetName());
        break;
    // Asks the core for the contact directly, while commands 14 and 15 go through
    // GetMemberContact, which first checks that the member is known. A contact of 0 opens nothing
    // in either case.
    case 12:
        if (member)
            if (const int32_t contact = ZqFindOrCreateContactByPGMember(Util::CoreCurrentAgent(),
                                                                        member->GetMemberNumber()))
                UiModules::Conversations().OpenChatDialog(contact, false, false, false, L"");
        break;
    case 13:
        if (member) UiModules::Contacts().ShowAddFriend(-1, member->GetServiceNo(), L"");
        break;
    case 14:
    case 15:
        // A member the core does not know has no contact: nothing opens.
        if (member)
            if (const int32_t contact = GetMemberContact(member->GetMemberNumber())) {
                if (command == 14) UiModules::Contacts().ShowPersonalInfo(contact);
                else UiModules::SmsHistory().ShowHistory(contact);
            }
        break;
    case 17: BeginEditNickname(item); break;
    case 21:
        if (member) SetAdmin(*member);
        break;
    case 22:
        if (member) CancelAdmin(*member);
        break;
    case 23:
        if (member) TransferOwner(*member);
        break;
    case 24:
        if (member) DeleteMember(*member);
        break;
    default: ZQLOG_TRACE(L"group command %d: no window for it yet", command); break;
    }
}

// Does nothing while no tree exists, as before login, after logout or without a panel.
void CCluster::BeginEditNickname(const TreeItem& item) {
    if (m_tree) m_tree->BeginEdit(item);
}

void CCluster::ShowGroupSettings(int32_t groupId) { CClusterSettingController::Instance().OpenSetting(groupId); }

// The record is freed also when its text is null or empty and no browser is opened.
void CCluster::OpenGroupWebsite(int32_t groupId) {
    m_agent = Util::CoreCurrentAgent();
    _ZqSingleText* url = GetGroupWebsiteUrl(m_agent, groupId);
    if (url == nullptr) return;
    if (url->text && *url->text) Util::OpenUrlInBrowser(url->text, SW_SHOWNORMAL);
    ZqFreeGroupWebsiteUrl(url);
}

// The first query only proves that the member exists, and its record is freed at once. The check
// has to come before the second call, because that one may create a contact.
int32_t CCluster::GetMemberContact(int32_t memberNumber) {
    m_agent = Util::CoreCurrentAgent();
    _ZqPGroupMember* member = ZqQueryPGroupMemberInfo(m_agent, memberNumber);
    if (member == nullptr) return 0;
    ZqFreePGroupMemberInfo(member);
    return ZqFindOrCreateContactByPGMember(m_agent, memberNumber);
}

// The box is an argument of the call, so it is already open when ShowGroupNotice starts and its
// window handle can be tied to the pop-up.
void CCluster::Notice(int32_t groupId, const std::wstring& pattern, const std::wstring& name, uint32_t number) {
    const std::wstring text = FormatGroupText(pattern, name, number);
    ShowGroupNotice(groupId, text, ClusterHost::ShowNotice(text, kCaption));
}

// Only results 1 (approved) and 2 (refused) are announced; other values pass without a notice.
void CCluster::OnJoinResult(const _ZqApproveResultArgs& args) {
    GroupRecord group(Util::CoreCurrentAgent(), args.group);
    if (!group) return;
    if (args.result == 1)
        Notice(args.group, L"您的请求已被批准，欢迎加入群%s(%u)!", group.Name(), group->number);
    else if (args.result == 2)
        Notice(args.group, L"您加入群%s(%u)的请求被拒绝!", group.Name(), group->number);
}

// The notices need name and number from the group's record, so an event for a group without one is
// dropped, even when it reports a deletion.
void CCluster::OnGroupModified(const _ZqPGroupModifyArgs& args) {
    GroupRecord group(Util::CoreCurrentAgent(), args.group);
    if (!group) return;
    switch (args.type) {
    case 1:
        // The welcome goes to ordinary members only; an owner or administrator identity gets no
        // text for this type.
        if (group->identity == kClusterMember) Notice(args.group, L"欢迎您加入群%s（%u）！", group.Name(), group->number);
        break;
    case 2:
        Notice(args.group, L"您所在的群%s(%u)已经被超级管理员删除！", group.Name(), group->number);
        break;
    case 4:
        Notice(args.group, L"您已被从群%s(%u)中删除！", group.Name(), group->number);
        break;
    case 5: {
        // The box is owned by the create window, so it is shown first and the window is closed
        // afterwards.
        CCreateClusterDlg& create = CCreateClusterDlg::Instance();
        ClusterHost::ShowBox(create.GetWindowHandle(),
                             FormatGroupText(L"您已经成功创建群：%s，您的群号码为%u！", group.Name(), group->number),
                             kCaption, MB_ICONINFORMATION | MB_OK);
        create.Close();
        break;
    }
    default:
        break;
    }
}

void CCluster::OnGroupInfoChanged(const _ZqPGroupChangedArgs& args) {
    GroupRecord group(Util::CoreCurrentAgent(), args.group);
    if (!group) return;
    // Compares the whole value and does not test a single bit: a record with 32 and further bits
    // set gives no welcome.
    if (args.bits == 32 && group->identity == kClusterMember)
        Notice(args.group, L"欢迎您加入群%s（%u）！", group.Name(), group->number);
}

// Finds the user among the changed members by comparing sids. The event says only that something
// changed; the new role is read from the member's present record. An ordinary member's identity is
// therefore announced as the loss of the administrator role, while the two higher roles bring up a
// declaration window in place of the plain box.
void CCluster::OnMemberChanged(const _ZqPGroupMemberChangedArgs& args) {
    const int32_t agent = Util::CoreCurrentAgent();
    std::wstring own;
    if (_ZqPersonalInfo* personal = ZqQueryPersonalInfo(agent)) {
        own = Text(personal->sid).substr(0, kMaxNoticeLength);
        ZqFreePersonalInfo(personal);
    }
    if (own.empty() || args.items == nullptr) return;
    // The event may list several members; only the change of the user's own membership is announced.
    for (int32_t i = 0; i < args.count; ++i) {
        _ZqPGroupMember* member = ZqQueryPGroupMemberInfo(agent, args.items[i].member);
        if (member == nullptr) continue;
        if (Text(member->sid) != own) {
            ZqFreePGroupMemberInfo(member);
            continue;
        }
        // Both values are copied out because the record is freed before they are used.
        const int32_t groupId = member->groupHandle;
        const uint8_t identity = member->identity;
        ZqFreePGroupMemberInfo(member);
        GroupRecord group(agent, groupId);
        // Ends the whole call, not just this round: once the user's own entry is found, the rest
        // of the list is not read.
        if (!group || args.items[i].bits != 1) return;
        if (identity == kClusterOwner || identity == kClusterAdmin) {
            const HWND declaration = ShowAdminDeclaration(std::to_wstring(group->number), group.Name(), identity);
            ShowGroupNotice(groupId,
                            FormatGroupText(identity == kClusterOwner ? L"您被指定为群%s(%u)的超级管理员！"
                                                                      : L"您被指定为群%s(%u)的管理员！",
                                            group.Name(), group->number),
                            declaration);
        } else if (identity == kClusterMember)
            Notice(groupId, L"您被取消群%s(%u)的管理员！", group.Name(), group->number);
        return;
    }
}

// Kept in a member so that the dialog object lives on after this call; assigning a new one
// releases the object's hold on the previous declaration. With a null result ShowGroupNotice still
// raises the pop-up, but no window is recorded for its click.
HWND CCluster::ShowAdminDeclaration(const std::wstring& number, const std::wstring& name, uint8_t identity) {
    m_declaration = std::make_shared<CAdminDeclarationDlg>();
    m_declaration->Show(number, name, identity);
    if (!m_declaration->get_window()) return nullptr;
    ClusterWindows::ShowUnasked(m_declaration->get_window());
    return m_declaration->get_window()->get_hwnd();
}

// The note may be null and then arrives as an empty text.
void CCluster::OnJoinApplication(const _ZqApplyJoinPGroupArgs& args) {
    CApprovalClusterMessage::Instance().AddApplication(args.group, args.member, Text(args.note));
}

void CCluster::OnInvitation(const _ZqIviteJoinPGroupArgs& args) {
    CApprovalInviteClusterMessage::Instance().AddInvitation(args.group, args.inviterContactId);
}

// The box has been opened by the caller, so what is decided here is only the pop-up and its link
// back to the box.
void CCluster::ShowGroupNotice(int32_t groupId, const std::wstring& text, HWND box) {
    // The counter in front tells apart two notices with the same words, such as "4/text" and
    // "5/text". It runs from 0 to 999 and starts over, and it advances even when the presence
    // check below stops the pop-up.
    const std::wstring value = std::to_wstring(m_noticeCounter) + L"/" + text;
    m_noticeCounter = (m_noticeCounter + 1) % 1000;
    // Stays 0 when the core has no presence record, and the pop-up is then shown.
    int32_t presence = 0;
    if (_ZqMyPresence* record = ZqQueryPresence(Util::CoreCurrentAgent())) {
        presence = record->value;
        ZqFreePresence(record);
    }
    if (presence == kNoPopupPresence) return;
    ContactHost::PopupLadderWindow(1, text, kCaption, GroupPortrait(groupId), value);
    if (!IsWindow(box)) return;
    // Connected when the first notice with a live window arrives, and once only: a second handler
    // would raise the same box twice for one click.
    if (!m_noticeClicks.connected())
        m_noticeClicks = ClusterHost::ConnectNoticeClicks([this](const std::wstring& clicked) {
            ShowRelativeWindow(clicked);
        });
    // Drops entries of closed windows before adding another, so the map does not grow with every
    // notice of a long session.
    ForgetClosedNotices();
    m_noticeWindows.emplace(box, value);
}

// The map's erase returns the next valid iterator, which allows removal during the walk; advancing
// an erased iterator would be undefined.
void CCluster::ForgetClosedNotices() {
    for (auto it = m_noticeWindows.begin(); it != m_noticeWindows.end();)
        it = IsWindow(it->first) ? std::next(it) : m_noticeWindows.erase(it);
}

// The value must match in full, counter included, so a click leads to its own box and not to
// another with the same text. If that box has been closed, nothing is raised.
void CCluster::ShowRelativeWindow(const std::wstring& eventValue) {
    ZQLOG_TRACE(L"收到群爬梯窗口事件");
    ForgetClosedNotices();
    for (const auto& [window, value] : m_noticeWindows) {
        if (value == eventValue) ClusterWindows::Raise(window);
    }
}
