#include "QuilloPAx/Main/QuilloMain.h"

#include <fcntl.h>
#include <oleauto.h>
#include <rpc.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/tuple/tuple.hpp>
#include <zqlib/zqlib.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <quilloui.h>
#include <string>

#include "QuilloPAx/Main/CertiCode.h"
#include "QuilloPAx/Main/GCallBackAdapter.h"
#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/SyswatchHelper.h"
#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostSettings.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/search/PinyinTable.h"

namespace {

constexpr uint32_t kFeatureFlags = 0x2010001;
constexpr size_t kMaxKeyFileBytes = 4096;
constexpr size_t kMaxMachineIdChars = 64;
constexpr wchar_t kNoMachineId[] = L"00000000-0000-0000-000000000000";

// The SysMsg document of a pushed system message; the log's copy shows "***" for the address, which may carry
// the user's credential.
std::wstring SysMsgDocument(const _ZqSystemMessageArgs& m, bool maskUrl) {
    auto text = [](const wchar_t* value) { return value ? std::wstring(value) : std::wstring(); };
    CXmlDoc doc;
    doc.AddElem(L"SysMsg");
    doc.AddChildElem(L"Id", text(m.id).c_str());
    doc.AddChildElem(L"Type", std::to_wstring(m.type).c_str());
    doc.AddChildElem(L"Content", text(m.content).c_str());
    doc.AddChildElem(L"MsgUrl", maskUrl ? L"***" : text(m.link).c_str());
    doc.AddChildElem(L"MiniShow", std::to_wstring(m.mini).c_str());
    doc.AddChildElem(L"AutoShow", std::to_wstring(m.autoShow).c_str());
    doc.AddChildElem(L"Height", std::to_wstring(m.secondSize).c_str());
    doc.AddChildElem(L"Width", std::to_wstring(m.firstSize).c_str());
    return doc.GetDoc();
}

// zqlib's post hook over the message manager's.
int32_t PostHook(int32_t message, intptr_t wparam, intptr_t lparam) {
    return QuilloSdkPostHook(message, static_cast<int>(wparam), static_cast<int>(lparam));
}

// A text of the signed-in user's profile; empty when the core has none yet.
std::wstring PersonalText(int agent, const wchar_t* _ZqPersonalInfo::*field) {
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(agent);
    if (info == nullptr) return std::wstring();
    std::wstring text = info->*field ? info->*field : L"";
    ZqFreePersonalInfo(info);
    return text;
}

// The first word of key.dat when it is 1 to 64 printable ASCII characters; empty otherwise.
std::wstring ReadMachineId(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::wstring();
    char bytes[kMaxKeyFileBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    size_t start = 0;
    while (start < got && (bytes[start] == ' ' || (bytes[start] >= '\t' && bytes[start] <= '\r'))) ++start;
    size_t end = start;
    while (end < got && bytes[end] > ' ' && bytes[end] < 0x7F) ++end;
    const bool wordEnds = end == got || bytes[end] == ' ' || (bytes[end] >= '\t' && bytes[end] <= '\r');
    if (end == start || end - start > kMaxMachineIdChars || !wordEnds) return std::wstring();
    return std::wstring(bytes + start, bytes + end);
}

void WriteMachineId(const std::string& path, const std::wstring& id) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    const std::string bytes(id.begin(), id.end());  // ASCII only
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ZQLOG_WARNING(L"key.dat not written");
    ::close(fd);
}

void NotYet(const char* operation) { ZQLOG_TRACE(L"%hs: not available in this build", operation); }

// The contact a container's id text names (a service number); 0 when the core knows none.
int32_t ContactOfId(const std::wstring& id) {
    const zq_contact_t contact = ZqFindOrCreateContact(Login::Instance().GetAgent(), 1, id.c_str());
    return contact > 0 ? contact : 0;
}

}  // namespace

CQuilloMain::CQuilloMain()
    : m_eventHandlers(GCallBackAdapter::SessionHandlers()), m_groupHandlers(GCallBackAdapter::PGroupHandlers()) {}

CQuilloMain::~CQuilloMain() = default;

int CQuilloMain::PreCreate(IQuilloMainEventsProxy* proxy) {
    if (m_eventsProxy != nullptr && m_eventsProxy != proxy) {
        // One control per process: a second one would take the first one's events.
        ZQLOG_ERROR(L"A second control was refused: one is running in this process");
        return 1;
    }
    RegisterUiModules();
    Util::CoreLink link;
    link.processMessage = [](int message, int wparam, int lparam) {
        return ZqProcessMessage(message, wparam, lparam);
    };
    link.currentAgent = [] { return Login::Instance().GetAgent(); };
    link.loggedIn = [] { return Login::Instance().IsLoggedIn(); };
    link.serviceId = [](int agent) { return PersonalText(agent, &_ZqPersonalInfo::sid); };
    link.mobile = [](int agent) { return PersonalText(agent, &_ZqPersonalInfo::mobileNo); };
    Util::SetCoreLink(link);

    const std::wstring skin = LoadLocalConfig(m_localConfig);
    if (!skin.empty()) {
        m_resourceFolder = skin;
        Util::SetInstallPath(skin);
    }
    ConnectLoginProfiles();
    m_richEdit = LoadLibraryW(L"RICHED20.DLL");
    m_eventsProxy = proxy;
    Util::EnsureGifviewRegistered(Util::GetModuleFolder());
    return 0;
}

int CQuilloMain::Create(HWND window) {
    m_controlWindow = window;
    // Received files and folders open with the same program as web addresses.
    qwin32::SetShellOpener(Util::GetHostSettings().browserOpener);
    MsgMgr::Instance().Attach(window);
    InitQuilloSDK();
    UiModules::RichText().CreateImages();
    if (!UiModules::MainPanel().Create(L"", GetInstallPath(), window)) return 0;
    Login::Instance().ConnectMessages();
    CertiCode::Instance();
    UiModules::Contacts().RegisterHandlers();
    UiModules::Groups().ConnectSignals();
    UiModules::Conversations().Start();
    UiModules::Groups().StartChat();
    CSyswatchHelper::Instance().Create(window);
    m_preLogout = MsgMgr::Connect(
        PRE_LOGOUT_MSG, [this](unsigned long id, boost::any value) { OnPreLogout(id, std::move(value)); }, -2);
    return 0;
}

bool CQuilloMain::InitQuilloSDK() {
    ZQLOG_MESSAGE(L"初始化SDK库");
    const std::wstring data = Util::GetBaseDataFolder() + L"/";
    const std::wstring module = Util::GetModuleFolder() + L"/";
    PinyinTable::Init();
    const std::wstring machine = GetMachineId();
    const std::wstring logs = data + L"ZqLog/";
    return ZqInit((module + L"Client.config").c_str(), (module + L"ClientFixed.config").c_str(), data.c_str(),
                  machine.c_str(), logs.c_str(), L"", 255, 20, 1, nullptr, kFeatureFlags, &PostHook) == 0;
}

std::wstring CQuilloMain::GetMachineId() {
    const std::wstring folder = Util::GetCommonAppDataFolder() + L"/Quillo";
    Util::CreateDirectoryRecursive(folder);
    const std::string path = Util::WideToUtf8(folder + L"/key.dat");
    std::wstring id = ReadMachineId(path);
    if (!id.empty()) return id;
    UUID uuid{};
    if (UuidCreate(&uuid) == RPC_S_OK) {
        RPC_WSTR text = nullptr;
        if (UuidToStringW(&uuid, &text) == RPC_S_OK) {
            id = text;
            RpcStringFreeW(&text);
        }
    }
    WriteMachineId(path, id);
    return id.empty() ? std::wstring(kNoMachineId) : id;
}

void CQuilloMain::Initialize(int, std::wstring) {
    ZQLOG_MESSAGE(L"Initialize！");
    UiModules::MainPanel().ShowLoginPanel();
}

void CQuilloMain::Uninitialize() {
    UiModules::Conversations().CloseAllDialogs();
    UiModules::Groups().CloseAllChatDialogs();
    UiModules::Contacts().DestroyTrees();
    UiModules::Groups().Clear();
    CertiCode::Instance();
    Login::Instance().TryLogout();
    FreeSharedImages();
    UiModules::RichText().DeleteImages();
    Login::Instance().DeleteAllAgents();
    ZqClean();
    if (m_richEdit) {
        FreeLibrary(m_richEdit);
        m_richEdit = nullptr;
    }
    SaveAllProfiles();
}

bool CQuilloMain::Login() {
    ZQLOG_MESSAGE(L"开始登录！");
    return ::Login::Instance().DoLogin(m_userId, m_password);
}

void CQuilloMain::SetLoginInfo(std::wstring userId, std::wstring password) {
    m_userId = std::move(userId);
    std::fill(m_password.begin(), m_password.end(), L'\0');
    m_password = std::move(password);
}

void CQuilloMain::Logout(int type, std::wstring) {
    ZQLOG_MESSAGE(L"CQuilloMain::Logout: type %d", type);
    UiModules::Contacts().CloseSelectionFrames();
    Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
    UiModules::Conversations().CloseAllDialogs();
    UiModules::Groups().CloseAllChatDialogs();
    if (type == 1) {
        // The session ends in the core too (its registration is withdrawn), and is announced at once.
        const int32_t agent = ::Login::Instance().GetAgent();
        if (::Login::Instance().IsLoggedIn()) ::Login::Instance().Logout();
        ZQLOG_MESSAGE(L"MsgMgr::Notify : PRE_LOGOUT_MSG");
        if (agent == 0 || ::Login::Instance().ClaimPreLogout(agent))
            MsgMgr::Notify(PRE_LOGOUT_MSG, boost::tuple<int, int>(4, 0), false);
    } else {
        ZQLOG_MESSAGE(L"开始注销! ");
        ::Login::Instance().Logout();
    }
}

void CQuilloMain::OnPreLogout(unsigned long, boost::any) {
    UiModules::Contacts().CloseSelectionFrames();
    Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
    UiModules::Groups().CloseJoinDialog();
    UiModules::Groups().CloseDeleteDialog();
}

std::wstring CQuilloMain::GetInstallPath() {
    if (m_resourceFolder.empty()) ResolveResourceFolder();
    return m_resourceFolder;
}

void CQuilloMain::ResolveResourceFolder() {
    BSTR path = nullptr;
    GetEventsProxy().Fire_GetSkinPath(&path);
    if (path != nullptr) m_resourceFolder = path;
    if (m_resourceFolder.empty()) m_resourceFolder = Util::GetModuleFolder();
    if (!m_resourceFolder.empty() && (m_resourceFolder.back() == L'\\' || m_resourceFolder.back() == L'/'))
        m_resourceFolder.pop_back();
    SysFreeString(path);
    Util::SetInstallPath(m_resourceFolder);
}

IQuilloMainEventsProxy& CQuilloMain::GetEventsProxy() {
    static CNullEventsProxy none;
    return m_eventsProxy ? *m_eventsProxy : none;
}

void CQuilloMain::WithdrawEventsProxy(IQuilloMainEventsProxy* proxy) {
    if (m_eventsProxy == proxy) m_eventsProxy = nullptr;
}

void CQuilloMain::OnSystemMessage(const _ZqSystemMessageArgs* message) {
    ZQLOG_MESSAGE(L"%ls", SysMsgDocument(*message, true));
    GetEventsProxy().Fire_OnComSystemMsg(SysMsgDocument(*message, false).c_str());
}

bool CQuilloMain::HasWindowsOpened() {
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    const int count = factory ? factory->get_window_count() : 0;
    ZQLOG_MESSAGE(L"get_window_count: %d .", count);
    return count > 1;
}

bool CQuilloMain::PreTranslateAccelerator(MSG* message, HRESULT&) {
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    return factory && message && factory->pre_translate(message) != 0;
}

void CQuilloMain::OnLadderWindowAction(int type, std::wstring text) {
    ZQLOG_MESSAGE(L"收到爬梯窗口事件：nLType:%d Param:%ls", type, text);
    MsgMgr::Notify(LADDER_WINDOW_ACTION_MSG, boost::tuple<int, std::wstring>(type, text), true);
}

// The operations below belong to the control's remaining features, which this build does not carry yet: each
// answers its empty value.
std::wstring CQuilloMain::GetMyPortrait() { NotYet(__func__); return std::wstring(); }
std::wstring CQuilloMain::GetMyNickName() { NotYet(__func__); return std::wstring(); }
std::wstring CQuilloMain::GetCustomStatusList() { NotYet(__func__); return std::wstring(); }
void CQuilloMain::SettingCurrentStatus(int, std::wstring) { NotYet(__func__); }
std::wstring CQuilloMain::GetRecvSmsAbility() { NotYet(__func__); return std::wstring(); }
void CQuilloMain::SetRecvSmsAbility(std::wstring) { NotYet(__func__); }
std::wstring CQuilloMain::GetComMoodPhrase() { NotYet(__func__); return std::wstring(); }
void CQuilloMain::SettingComMoodPhrase(std::wstring) { NotYet(__func__); }
void CQuilloMain::ComAddBuddyDlg(std::wstring) { NotYet(__func__); }
void CQuilloMain::ComMultiChat() { NotYet(__func__); }
void CQuilloMain::ComMultiIVR() {}
void CQuilloMain::ComMultiSendSMS() { UiModules::SmsHistory().OpenGroupSms({}); }
void CQuilloMain::ComMultiSendFile() { NotYet(__func__); }
std::wstring CQuilloMain::GetComSoundSetting(int) { NotYet(__func__); return std::wstring(); }
void CQuilloMain::SettingScreenStatusChange(int status) { CSyswatchHelper::Instance().OnFullScreenRunning(status); }
void CQuilloMain::ShowSetting() { UiModules::MainPanel().ShowSettingsPage(0); }
void CQuilloMain::OpenSettingDlg(int page) { UiModules::MainPanel().ShowSettingsPage(page); }
void CQuilloMain::OpenHistoryDlg(std::wstring) {
    // The history window opens on the SMS sent to oneself.
    UiModules::SmsHistory().ShowHistory(0);
}
std::wstring CQuilloMain::GetUserInfo() { NotYet(__func__); return std::wstring(); }
std::wstring CQuilloMain::GetMoodPhraseList() { NotYet(__func__); return std::wstring(); }
void CQuilloMain::UserIsNotKRVN(std::wstring) { UiModules::MainPanel().ShowNotKrvnPanel(); }
void CQuilloMain::AddGroup(std::wstring) { NotYet(__func__); }
std::wstring CQuilloMain::GetContactPortrait(std::wstring) { NotYet(__func__); return std::wstring(); }
void CQuilloMain::UpdateHttpProxy(std::wstring) { NotYet(__func__); }
int CQuilloMain::TestHttpProxy() { NotYet(__func__); return 0; }
void CQuilloMain::StopTestHttpProxy() {}
void CQuilloMain::OpenContactInfoDlg(std::wstring) { NotYet(__func__); }
void CQuilloMain::SendSMSToYourself() { UiModules::SmsHistory().SendSmsToSelf(); }
void CQuilloMain::CreateCluster() { UiModules::Groups().ShowCreateCluster(); }
void CQuilloMain::SearchCluster() { UiModules::Groups().ShowSearchCluster(); }
void CQuilloMain::SetSendMsgHotKey(int) { NotYet(__func__); }
bool CQuilloMain::FindContact(std::wstring) { NotYet(__func__); return false; }
void CQuilloMain::DeleteCache(std::wstring, int) { NotYet(__func__); }
std::wstring CQuilloMain::EncryptPassword(std::wstring, int) { NotYet(__func__); return std::wstring(); }
void CQuilloMain::SetLogPath(std::wstring) { NotYet(__func__); }
void CQuilloMain::SetOnlineNotifyType(int) { NotYet(__func__); }
void CQuilloMain::ChangeTheme(std::wstring, std::wstring, std::wstring, std::wstring, std::wstring) {
    NotYet(__func__);
}

bool CQuilloMain::ComOpenChatDialog(std::wstring id, int type) {
    if (type == 1 || type == 2) {
        const int32_t contact = ContactOfId(id);
        if (contact == 0) return false;
        UiModules::Conversations().OpenChatDialog(contact, false, false, false, std::wstring());
        return true;
    }
    if (type == 3 || type == 4) {
        // The "MultiChatIndentify" of a message event; what is no number raises nothing.
        std::wistringstream in(id);
        unsigned long identity = 0;
        if (!(in >> identity)) identity = 0;
        ZQLOG_TRACE(L"Multiindentify = %lu", identity);
        UiModules::Conversations().ShowMultiChatDialog(static_cast<int>(identity));
        return true;
    }
    return false;
}

void CQuilloMain::OpenChatDialog(std::wstring id, int type, bool smsMode, std::wstring text) {
    if (type != 1) return;
    if (const int32_t contact = ContactOfId(id))
        UiModules::Conversations().OpenChatDialog(contact, smsMode, false, false, text);
}

void CQuilloMain::AcceptFile(std::wstring id, int, bool accept, std::wstring) {
    const int32_t contact = ContactOfId(id);
    if (contact == 0) return;
    const int chat = UiModules::Conversations().FindByContact(contact);
    if (chat == 0) return;
    UiModules::Conversations().ShowMultiChatDialog(chat);
    UiModules::Conversations().FileLinkCommand(chat, accept);
}

void CQuilloMain::OnMenuEvent(int command, const std::vector<TreeItem>* items, int groupId, int value) {
    const std::vector<TreeItem> selection = items ? *items : std::vector<TreeItem>();
    const TreeItem* first = selection.empty() ? nullptr : &selection.front();
    ZQLOG_TRACE(L"OnMenuEvent:\t  %d !", command);
    switch (command) {
    case 0:
    case 1:
    case 2:
        // Send a message, an SMS or a file: the chat with the first selected contact.
        if (first && first->contact)
            UiModules::Conversations().OpenChatDialog(first->contact->GetId(), command == 1, command == 2, false,
                                                      std::wstring());
        break;
    case 23:
    case 25: {
        // A multi-party chat, or files to all of them, with the selected contacts; one alone opens nothing.
        std::vector<int32_t> contacts;
        for (const TreeItem& item : selection)
            if (item.contact) contacts.push_back(item.contact->GetId());
        if (contacts.size() >= 2) UiModules::Conversations().OpenMultiChatDialog(contacts, command == 25);
        break;
    }
    case 16:
    case 18: {
        // A chat (16) or files (18) with the group's contacts that can answer now: the selection frame opens
        // with them ticked, and the chosen ones get a multi-party chat, or a plain one when only one is left.
        const bool files = command == 18;
        if (!first || !first->group) break;
        std::vector<int32_t> candidates;
        if (const auto* members = first->group->GetMembers()) {
            for (const auto& member : *members) {
                if (!member || member->IsBlocked()) continue;
                int32_t code = kStatusNone;
                UiModules::Contacts().GetContactStatus(member->GetId(), code);
                if (code == kStatusAway || code == kStatusOnline || code == kStatusBusy)
                    candidates.push_back(member->GetId());
            }
        }
        if (candidates.size() >= 32)
            ShowStyledMessageBox(GetMainWnd(), L"您最多能选择31个联系人", L"", MB_ICONINFORMATION | MB_OK);
        std::vector<int32_t> chosen;
        if (!UiModules::Contacts().SelectContactsWith(files, GetMainWnd(), candidates, chosen)) break;
        if (chosen.size() >= 2)
            UiModules::Conversations().OpenMultiChatDialog(chosen, files);
        else if (chosen.size() == 1)
            UiModules::Conversations().OpenChatDialog(chosen.front(), false, files, false, std::wstring());
        break;
    }
    case 3:
    case 17:
    case 24: {
        // A scheduled SMS (3) or a group SMS to the selected contacts, or to all of a selected group.
        std::vector<int32_t> contacts;
        for (const TreeItem& item : selection) {
            if (item.contact) {
                contacts.push_back(item.contact->GetId());
            } else if (item.kind == TreeItem::kGroup && item.group && item.group->GetMembers()) {
                for (const auto& member : *item.group->GetMembers())
                    if (member) contacts.push_back(member->GetId());
            }
        }
        if (command == 3) UiModules::SmsHistory().ShowScheduleSms(contacts);
        else UiModules::SmsHistory().OpenGroupSms(contacts);
        break;
    }
    case 4:
        if (first && first->contact) UiModules::Contacts().ShowPersonalInfo(first->contact->GetId());
        break;
    case 5:
        if (first && first->contact) UiModules::SmsHistory().ShowHistory(first->contact->GetId());
        break;
    case 6:
    case 19:
        // The rename starts in the main tree for a non-zero low byte, else in the search results.
        if (first) UiModules::Contacts().BeginEdit(*first, (value & 0xFF) != 0);
        break;
    case 8:
        if (first) UiModules::Contacts().CopyContactToGroup(*first, groupId);
        break;
    case 9:
        if (first) UiModules::Contacts().MoveContactToGroup(*first, groupId);
        break;
    case 10:
        if (first && first->group) UiModules::Contacts().DeleteContactFromGroup(*first, first->group->GetId());
        break;
    case 11:
        if (UiModules::Groups().HasGroup(groupId)) InviteToGroup(groupId, selection);
        break;
    case 12:
        if (first && first->contact) UiModules::Contacts().ShowInviteFriend(first->contact->GetMobileNo());
        break;
    case 13:
    case 20:
        // The confirmation window asks and deletes: a contact (kind 1) or a contact group (kind 2).
        if (first) UiModules::Contacts().DeleteWithConfirmation(command == 13 ? 1 : 2, *first, m_controlWindow);
        break;
    case 14:
    case 22: {
        // A contact item brings its numbers; the target group is the given one, else the item's own.
        int32_t group = -1;
        std::wstring number, mobile;
        if (first) {
            group = groupId != -1 || !first->group ? groupId : first->group->GetId();
            if (first->kind != TreeItem::kGroup && first->contact) {
                number = first->contact->GetServiceNo();
                mobile = first->contact->GetMobileNo();
            }
        }
        UiModules::Contacts().ShowAddFriend(group, number, mobile);
        break;
    }
    case 15:
        UiModules::Contacts().ShowAddGroup(m_controlWindow);
        break;
    case 21:
        UiModules::Contacts().CollapseAllGroups();
        break;
    default: break;  // 7 opens a sub-menu; 26 and unknown numbers do nothing
    }
}

// Invites the selection's contacts, or a selected contact group's, to a group: those that can answer an
// invitation and are not blocked, at most 32 (a box tells the user when more were selected).
void CQuilloMain::InviteToGroup(int groupId, const std::vector<TreeItem>& selection) {
    constexpr size_t kMaxInvitees = 32;
    std::vector<TBaseContactDataPtr> candidates;
    if (!selection.empty() && selection.front().kind == TreeItem::kGroup && selection.front().group) {
        if (const auto* members = selection.front().group->GetMembers()) candidates = *members;
    } else {
        for (const TreeItem& item : selection)
            if (item.contact) candidates.push_back(item.contact);
    }
    std::vector<int32_t> invitees;
    for (const TBaseContactDataPtr& contact : candidates) {
        if (!contact || contact->IsBlocked()) continue;
        int32_t code = kStatusNone;
        UiModules::Contacts().GetContactStatus(contact->GetId(), code);
        constexpr int32_t kStatusUnanswerable = 16384;  // a code the invitation filter leaves out as well
        if (code == kStatusOffline || code == kStatusPending || code == kStatusRefused || code == kStatusUnanswerable ||
            code == kStatusNone)
            continue;
        if (invitees.size() == kMaxInvitees) {
            ShowStyledMessageBox(GetMainWnd(), L"您最多只能邀请32位好友 ！", L"Quillo企业版", MB_ICONINFORMATION | MB_OK);
            break;
        }
        invitees.push_back(contact->GetId());
    }
    UiModules::Groups().InviteContacts(groupId, invitees);
}
void CQuilloMain::OnMenuCommand(int command, const std::vector<TreeItem>* items) {
    const std::vector<TreeItem> selection = items ? *items : std::vector<TreeItem>();
    std::wclog << L"OnMenuEvent:\t" << command << std::endl;
    UiModules::Groups().OnMenuCommand(command, selection);
}
