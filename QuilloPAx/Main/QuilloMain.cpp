/*
 * Carries a container's calls to the zqlib core and the UI modules, and hands events back through
 * one proxy. PreCreate takes that proxy, links the helpers to the core and reads the local
 * settings; Create then attaches the message manager, starts the core and builds the panel and
 * modules on top of both. Credentials stored by SetLoginInfo wait in members until Login uses
 * them, while Logout and Uninitialize close windows before they end the session. Profile, status
 * and mood getters query the core for a record, copy it into text or XML, and free it with the
 * matching call. Requests naming a contact by text are first resolved to a core contact number,
 * and contact menu commands meet in OnMenuEvent, which shares its chat and invitation steps with
 * other methods.
 */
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
#include <cerrno>
#include <iostream>
#include <iterator>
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
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "QuilloPAx/UI/SharedControls.h"
#include "QuilloPAx/search/PinyinTable.h"

namespace {

constexpr uint32_t kFeatureFlags = 0x2010001;
// Bytes beyond this limit are not read, so the id has to stand within the first 4096 bytes of the
// file.
constexpr size_t kMaxKeyFileBytes = 4096;
constexpr size_t kMaxMachineIdChars = 64;
// Handed to the core when no UUID could be made. It is not stored, so a later start tries again to
// get a real one.
constexpr wchar_t kNoMachineId[] = L"00000000-0000-0000-000000000000";

// The SysMsg document of a pushed system message; the log's copy shows "***" for the address, which may carry
// the user's credential.
std::wstring SysMsgDocument(const _ZqSystemMessageArgs& m, bool maskUrl) {
    // Constructing a std::wstring from a null pointer is undefined, so a missing text becomes an
    // empty element instead.
    auto text = [](const wchar_t* value) { return value ? std::wstring(value) : std::wstring(); };
    CXmlDoc doc;
    doc.AddElem(L"SysMsg");
    doc.AddChildElem(L"Id", text(m.id).c_str());
    doc.AddChildElem(L"Type", std::to_wstring(m.type).c_str());
    doc.AddChildElem(L"Content", text(m.content).c_str());
    // The temporary made by text() lives until the end of the full statement, so its pointer stays
    // valid while AddChildElem runs.
    doc.AddChildElem(L"MsgUrl", maskUrl ? L"***" : text(m.link).c_str());
    doc.AddChildElem(L"MiniShow", std::to_wstring(m.mini).c_str());
    doc.AddChildElem(L"AutoShow", std::to_wstring(m.autoShow).c_str());
    // The record gives the width first and the height second, while the document lists Height
    // before Width; keep the crossed pairing.
    doc.AddChildElem(L"Height", std::to_wstring(m.secondSize).c_str());
    doc.AddChildElem(L"Width", std::to_wstring(m.firstSize).c_str());
    return doc.GetDoc();
}

// zqlib's post hook over the message manager's.
int32_t PostHook(int32_t message, intptr_t wparam, intptr_t lparam) {
    // The hook below takes ints, so both parameters have to fit into 32 bits to arrive unchanged.
    return QuilloSdkPostHook(message, static_cast<int>(wparam), static_cast<int>(lparam));
}

// A text of the signed-in user's profile; empty when the core has none yet.
std::wstring PersonalText(int agent, const wchar_t* _ZqPersonalInfo::*field) {
    // The field comes as a pointer to member, so one helper serves the sid, mobile number,
    // nickname and mood text alike.
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(agent);
    if (info == nullptr) return std::wstring();
    // The text is copied before the record is freed, because the field is just a pointer that may
    // not outlive the record.
    std::wstring text = info->*field ? info->*field : L"";
    ZqFreePersonalInfo(info);
    return text;
}

// The first word of key.dat when it is 1 to 64 printable ASCII characters; empty otherwise.
std::wstring ReadMachineId(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as one without an id, and GetMachineId then makes a new
    // one.
    if (fd < 0) return std::wstring();
    char bytes[kMaxKeyFileBytes];
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full,
    // the file ends or a read fails. What arrived before a failure is still examined.
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Skips leading blanks and the control characters from tab to carriage return. For "  ab12\n"
    // start becomes 2.
    size_t start = 0;
    while (start < got && (bytes[start] == ' ' || (bytes[start] >= '\t' && bytes[start] <= '\r'))) ++start;
    // Stops at the first byte that is not printable ASCII; bytes from 0x80 up fail one of the two
    // tests whether char is signed or not. For "  ab12\n" end becomes 6, so the word is "ab12".
    size_t end = start;
    while (end < got && bytes[end] > ' ' && bytes[end] < 0x7F) ++end;
    // The word must be followed by white space or the end of the data. Something like "ab12"
    // followed by a byte 0x01 is rejected whole and not cut down to its printable start.
    const bool wordEnds = end == got || bytes[end] == ' ' || (bytes[end] >= '\t' && bytes[end] <= '\r');
    if (end == start || end - start > kMaxMachineIdChars || !wordEnds) return std::wstring();
    // Each char widens to one wchar_t; this is a correct conversion because the scan above let
    // only ASCII through.
    return std::wstring(bytes + start, bytes + end);
}

// Replaces the whole file with the id. Failures end quietly or with a warning, since the caller
// goes on with the id it holds in either case.
void WriteMachineId(const std::string& path, const std::wstring& id) {
    // The mode given to open applies only when the file is created; the fchmod after it gives an
    // existing file the same owner-only rights.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    const std::string bytes(id.begin(), id.end());  // ASCII only
    // A short write counts as a failure too, because a cut-off id could later be read back as a
    // different one.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        ZQLOG_WARNING(L"key.dat not written");
    ::close(fd);
}

// A completion whose result nobody needs.
void ZQ_CALL IgnoreCompletion(_ZqAsyncArgs) {}

// ZqSetPersonalInfo's change masks.
constexpr int32_t kUpdateProfile = 1;
constexpr int32_t kUpdateSmsHours = 4;

// The contact a container's id text names (a service number); 0 when the core knows none.
int32_t ContactOfId(const std::wstring& id) {
    const zq_contact_t contact = ZqFindOrCreateContact(Login::Instance().GetAgent(), 1, id.c_str());
    // Negative results are folded into 0, so callers need a single test for "no contact".
    return contact > 0 ? contact : 0;
}

}  // namespace

CQuilloMain::CQuilloMain()
    : m_eventHandlers(GCallBackAdapter::SessionHandlers()), m_groupHandlers(GCallBackAdapter::PGroupHandlers()) {}

CQuilloMain::~CQuilloMain() = default;

// Comes before Create. Returns 1 when a different proxy is already attached, and 0 after the setup
// has run; the proxy already held passes the check.
int CQuilloMain::PreCreate(IQuilloMainEventsProxy* proxy) {
    if (m_eventsProxy != nullptr && m_eventsProxy != proxy) {
        // One control per process: a second one would take the first one's events.
        ZQLOG_ERROR(L"A second control was refused: one is running in this process");
        return 1;
    }
    RegisterUiModules();
    // The link holds functions and not values, so each use asks Login or the core anew and follows
    // a change of the signed-in agent.
    Util::CoreLink link;
    link.processMessage = [](int message, int wparam, int lparam) {
        return ZqProcessMessage(message, wparam, lparam);
    };
    link.currentAgent = [] { return Login::Instance().GetAgent(); };
    link.loggedIn = [] { return Login::Instance().IsLoggedIn(); };
    link.serviceId = [](int agent) { return PersonalText(agent, &_ZqPersonalInfo::sid); };
    link.mobile = [](int agent) { return PersonalText(agent, &_ZqPersonalInfo::mobileNo); };
    Util::SetCoreLink(link);

    // An empty result leaves m_resourceFolder unset, and GetInstallPath then asks the container on
    // first use. A folder from the local settings therefore takes precedence over the container's.
    const std::wstring skin = LoadLocalConfig(m_localConfig);
    if (!skin.empty()) {
        m_resourceFolder = skin;
        Util::SetInstallPath(skin);
    }
    ConnectLoginProfiles();
    // Loading this library registers the rich edit window class, so it has to be in memory before
    // a window of that class is created. The handle is kept for Uninitialize.
    m_richEdit = LoadLibraryW(L"RICHED20.DLL");
    // From here on events reach the container; before this line GetEventsProxy returns the null
    // proxy on a first start.
    m_eventsProxy = proxy;
    Util::EnsureGifviewRegistered(Util::GetModuleFolder());
    return 0;
}

// Builds everything that needs the control's window. The order matters: message manager, core,
// panel, then the handlers and modules that rely on them.
int CQuilloMain::Create(HWND window) {
    m_controlWindow = window;
    // Received files and folders open with the same program as web addresses.
    qwin32::SetShellOpener(Util::GetHostSettings().browserOpener);
    // The manager gets its window before the core starts, because the core's post hook passes
    // messages to it and may do so as soon as ZqInit has the hook.
    MsgMgr::Instance().Attach(window);
    InitQuilloSDK();
    UiModules::RichText().CreateImages();
    // GetInstallPath may call back into the container here to ask for the skin folder, so the
    // proxy from PreCreate must already be in place.
    if (!UiModules::MainPanel().Create(L"", GetInstallPath(), window)) return 0;
    Login::Instance().ConnectMessages();
    CertiCode::Instance();
    UiModules::Contacts().RegisterHandlers();
    UiModules::Groups().ConnectSignals();
    UiModules::Conversations().Start();
    UiModules::Groups().StartChat();
    CSyswatchHelper::Instance().Create(window);
    // The handler captures this, so the connection is held in a member and must not outlast the
    // object.
    m_preLogout = MsgMgr::Connect(
        PRE_LOGOUT_MSG, [this](unsigned long id, boost::any value) { OnPreLogout(id, std::move(value)); }, -2);
    return 0;
}

// Starts the core and returns true when ZqInit reports 0. The message manager has to be attached
// already, as the hook passed here leads to it.
bool CQuilloMain::InitQuilloSDK() {
    ZQLOG_MESSAGE(L"初始化SDK库");
    // The slash is added once here because file and folder names are appended directly to these
    // strings below.
    const std::wstring data = Util::GetBaseDataFolder() + L"/";
    const std::wstring module = Util::GetModuleFolder() + L"/";
    PinyinTable::Init();
    const std::wstring machine = GetMachineId();
    const std::wstring logs = data + L"ZqLog/";
    // The pointers come from locals and from temporaries of this statement, so they are valid for
    // the length of the call and no longer.
    return ZqInit((module + L"Client.config").c_str(), (module + L"ClientFixed.config").c_str(), data.c_str(),
                  machine.c_str(), logs.c_str(), L"", 255, 20, 1, nullptr, kFeatureFlags, &PostHook) == 0;
}

// Gives the same id on each start as long as key.dat is readable: a stored id wins, otherwise a
// new UUID is made and written for the next time.
std::wstring CQuilloMain::GetMachineId() {
    const std::wstring folder = Util::GetCommonAppDataFolder() + L"/Quillo";
    Util::CreateDirectoryRecursive(folder);
    const std::string path = Util::WideToUtf8(folder + L"/key.dat");
    std::wstring id = ReadMachineId(path);
    if (!id.empty()) return id;
    UUID uuid{};
    // Any status other than RPC_S_OK leaves id empty, and the fallback in the last line of the
    // method takes over.
    if (UuidCreate(&uuid) == RPC_S_OK) {
        RPC_WSTR text = nullptr;
        if (UuidToStringW(&uuid, &text) == RPC_S_OK) {
            // The RPC runtime owns the string, so it is copied first and then released with
            // RpcStringFreeW.
            id = text;
            RpcStringFreeW(&text);
        }
    }
    // Runs for an empty id as well: the file is then left empty, ReadMachineId rejects it, and the
    // next call makes a fresh attempt.
    WriteMachineId(path, id);
    return id.empty() ? std::wstring(kNoMachineId) : id;
}

// Shows the login panel whatever the arguments are. The main panel has to exist, so Create comes
// first.
void CQuilloMain::Initialize(int, std::wstring) {
    ZQLOG_MESSAGE(L"Initialize！");
    UiModules::MainPanel().ShowLoginPanel();
}

// Takes things down in reverse dependence: windows and trees first, then the session, the images
// and the agents, and the core itself only after the calls that may still need it.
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
    // Freed after the windows are closed, because the code of the rich edit class lives in this
    // library. Clearing the handle keeps a repeated call from freeing it twice.
    if (m_richEdit) {
        FreeLibrary(m_richEdit);
        m_richEdit = nullptr;
    }
    // Saving comes last so that settings changed while windows closed and the session ended are
    // written too.
    SaveAllProfiles();
}

// Signs in with what SetLoginInfo stored, so that has to be called first. The result is that of
// DoLogin.
bool CQuilloMain::Login() {
    ZQLOG_MESSAGE(L"开始登录！");
    return ::Login::Instance().DoLogin(m_userId, m_password);
}

void CQuilloMain::SetLoginInfo(std::wstring userId, std::wstring password) {
    m_userId = std::move(userId);
    // The old password's characters are overwritten while the string still holds them; after the
    // assignment below its buffer may already be released.
    std::fill(m_password.begin(), m_password.end(), L'\0');
    m_password = std::move(password);
}

// Closes selection frames, message boxes and chats before either branch, so that no window is left
// to act for a session that is ending. Type 1 also announces the logout from here; other types
// leave that to the login object.
void CQuilloMain::Logout(int type, std::wstring) {
    ZQLOG_MESSAGE(L"CQuilloMain::Logout: type %d", type);
    UiModules::Contacts().CloseSelectionFrames();
    Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
    UiModules::Conversations().CloseAllDialogs();
    UiModules::Groups().CloseAllChatDialogs();
    if (type == 1) {
        // The session ends in the core too (its registration is withdrawn), and is announced at once.
        const int32_t agent = ::Login::Instance().GetAgent();
        // The agent number was read before this call, so the claim below refers to the ending
        // session even if Logout changes the current agent.
        if (::Login::Instance().IsLoggedIn()) ::Login::Instance().Logout();
        ZQLOG_MESSAGE(L"MsgMgr::Notify : PRE_LOGOUT_MSG");
        // With an agent, the message is sent from here only when ClaimPreLogout grants it; without
        // one there is nothing to claim and it is sent directly. Handlers receive a boost::any and
        // must cast to exactly tuple<int, int>.
        if (agent == 0 || ::Login::Instance().ClaimPreLogout(agent))
            MsgMgr::Notify(PRE_LOGOUT_MSG, boost::tuple<int, int>(4, 0), false);
    } else {
        ZQLOG_MESSAGE(L"开始注销! ");
        ::Login::Instance().Logout();
    }
}

// Runs for each PRE_LOGOUT_MSG, including one that Logout did not raise, so it closes the frames
// and boxes itself. After Logout these two calls simply come a second time.
void CQuilloMain::OnPreLogout(unsigned long, boost::any) {
    UiModules::Contacts().CloseSelectionFrames();
    Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
    UiModules::Groups().CloseJoinDialog();
    UiModules::Groups().CloseDeleteDialog();
}

// Resolves the folder on first use and then returns the stored one. While the stored value is
// empty, each call tries again.
std::wstring CQuilloMain::GetInstallPath() {
    if (m_resourceFolder.empty()) ResolveResourceFolder();
    return m_resourceFolder;
}

// Takes the container's folder, or the module folder when the container gives none, and passes the
// result on to the helpers.
void CQuilloMain::ResolveResourceFolder() {
    BSTR path = nullptr;
    // The container allocates the string and ownership passes to this method, which releases it
    // below.
    GetEventsProxy().Fire_GetSkinPath(&path);
    if (path != nullptr) m_resourceFolder = path;
    if (m_resourceFolder.empty()) m_resourceFolder = Util::GetModuleFolder();
    // One trailing separator is removed because callers append their own: "C:\Skin\" becomes
    // "C:\Skin".
    if (!m_resourceFolder.empty() && (m_resourceFolder.back() == L'\\' || m_resourceFolder.back() == L'/'))
        m_resourceFolder.pop_back();
    // SysFreeString accepts null, so no test is needed when the container gave no path.
    SysFreeString(path);
    Util::SetInstallPath(m_resourceFolder);
}

// Returns a usable object in either case, so callers fire events without testing for a missing
// container. The fallback is a function-local static, which keeps the reference valid after the
// call.
IQuilloMainEventsProxy& CQuilloMain::GetEventsProxy() {
    static CNullEventsProxy none;
    return m_eventsProxy ? *m_eventsProxy : none;
}

// Compares before clearing, so a control that PreCreate refused cannot detach the one that is
// running.
void CQuilloMain::WithdrawEventsProxy(IQuilloMainEventsProxy* proxy) {
    if (m_eventsProxy == proxy) m_eventsProxy = nullptr;
}

// The message must not be null, as it is dereferenced at once. The document is built twice because
// the log and the container get different address texts.
void CQuilloMain::OnSystemMessage(const _ZqSystemMessageArgs* message) {
    ZQLOG_MESSAGE(L"%ls", SysMsgDocument(*message, true));
    // The text belongs to a temporary that ends with this statement; a receiver that wants to keep
    // it has to copy it during the call.
    GetEventsProxy().Fire_OnComSystemMsg(SysMsgDocument(*message, false).c_str());
}

bool CQuilloMain::HasWindowsOpened() {
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    const int count = factory ? factory->get_window_count() : 0;
    ZQLOG_MESSAGE(L"get_window_count: %d .", count);
    // A single window does not count as open: a count of 1 gives false, 2 gives true. Without a
    // factory the count is 0.
    return count > 1;
}

// True tells the caller that the UI factory has consumed the message and that it should not be
// processed further. The HRESULT is left untouched.
bool CQuilloMain::PreTranslateAccelerator(MSG* message, HRESULT&) {
    ns_quillo_ui::ifactory* factory = get_factory(nullptr);
    return factory && message && factory->pre_translate(message) != 0;
}

void CQuilloMain::OnLadderWindowAction(int type, std::wstring text) {
    ZQLOG_MESSAGE(L"收到爬梯窗口事件：nLType:%d Param:%ls", type, text);
    // The payload type is part of the contract: a handler has to cast to exactly tuple<int,
    // std::wstring>, as boost::any does not convert.
    MsgMgr::Notify(LADDER_WINDOW_ACTION_MSG, boost::tuple<int, std::wstring>(type, text), true);
}

// Writes the user's picture to a fixed file and returns its path, or an empty text when there is
// none. Each call overwrites the file, so a caller should read it before asking again.
std::wstring CQuilloMain::GetMyPortrait() {
    if (!::Login::Instance().IsLoggedIn()) return std::wstring();
    const std::wstring folder = Util::GetTempFolder() + L"/PortraitTemp";
    Util::CreateDirectoryRecursive(folder);
    const std::wstring path = folder + L"/UserPortrait.bmp";
    // Contact 0 stands for the signed-in user here. Two of the outcomes return inside the switch;
    // only a failed write leaves it and reaches the code below.
    switch (UiModules::RichText().SavePortraitBmp(0, path)) {
    case UiModules::IRichTextModule::PortraitFile::kWritten:
        ZQLOG_TRACE(L"%ls", path);
        return path;
    case UiModules::IRichTextModule::PortraitFile::kNone:
        ZQLOG_WARNING(L"没有获取成功！");
        return std::wstring();
    case UiModules::IRichTextModule::PortraitFile::kNotWritten:
        break;
    }
    // The container would read an old file or none: it gets no path.
    ZQLOG_WARNING(L"The portrait file was not written");
    return std::wstring();
}

// Works like GetMyPortrait for another contact, with one file per id, so pictures of different
// contacts do not overwrite each other.
std::wstring CQuilloMain::GetContactPortrait(std::wstring id) {
    if (!::Login::Instance().IsLoggedIn() || id.empty()) return std::wstring();
    // The id becomes a file name: only a plain one is taken.
    if (!Util::IsSafePathId(id)) {
        ZQLOG_WARNING(L"GetContactPortrait: the id is not a safe file name; nothing written");
        return std::wstring();
    }
    // Comes after the name check, so a rejected id causes neither a core lookup nor a new folder.
    const int32_t contact = ContactOfId(id);
    if (contact == 0) return std::wstring();
    const std::wstring folder = Util::GetTempFolder() + L"/ContactPortrait";
    Util::CreateDirectoryRecursive(folder);
    const std::wstring path = folder + L"/" + id + L".bmp";
    return UiModules::RichText().SavePortraitBmp(contact, path) == UiModules::IRichTextModule::PortraitFile::kWritten
               ? path
               : std::wstring();
}

std::wstring CQuilloMain::GetMyNickName() {
    if (!::Login::Instance().IsLoggedIn()) return std::wstring();
    const std::wstring name = PersonalText(::Login::Instance().GetAgent(), &_ZqPersonalInfo::nickname);
    ZQLOG_TRACE(L"%ls", name);
    return name;
}

std::wstring CQuilloMain::GetComMoodPhrase() {
    if (!::Login::Instance().IsLoggedIn()) return std::wstring();
    return PersonalText(::Login::Instance().GetAgent(), &_ZqPersonalInfo::impresa);
}

// Changes the mood text alone: the current profile is read, copied into the update with one field
// replaced, and sent back. Without a session or a profile nothing is sent.
void CQuilloMain::SettingComMoodPhrase(std::wstring text) {
    if (!::Login::Instance().IsLoggedIn()) return;
    const int32_t agent = ::Login::Instance().GetAgent();
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(agent);
    if (info == nullptr) return;
    _ZqPersonalInfoUpdate update{};
    update.flags = kUpdateProfile;
    // The whole record is copied because the mask covers the profile as a whole; fields left
    // zeroed would be submitted as empty.
    update.info = *info;
    update.info.impresa = text.c_str();  // the core copies the record's texts before it returns
    ZqSetPersonalInfo(_ZqAsyncArgs{agent, 0, 0}, update, &OnUpdatePersonalInfoCallbackByMain);
    // Freed only now, since the texts in the copied record still point into this one during the
    // call above.
    ZqFreePersonalInfo(info);
}

// Receives the outcome of SettingComMoodPhrase later on. It is only logged, so the container does
// not learn of a refusal.
void ZQ_CALL CQuilloMain::OnUpdatePersonalInfoCallbackByMain(_ZqAsyncArgs args) {
    ZQLOG_TRACE(L"OnUpdatePersonalInfoCallbackByMain: %d", args.result);
    if (args.result == 0) ZQLOG_MESSAGE(L"更新成功.");
    else ZQLOG_WARNING(L"服务器拒绝了您的请求.");
}

// Turns the configured presences into a StatusList document. Without a configuration the result is
// the bare root element and not an empty text.
std::wstring CQuilloMain::GetCustomStatusList() {
    struct Named {
        int32_t presence;
        const wchar_t* text;
    };
    static const Named kNames[] = {{400, L"在线"}, {600, L"忙碌"}, {100, L"离开"}};
    CXmlDoc doc;
    doc.AddElem(L"StatusList", nullptr, CXmlDoc::MNF_INSERT);
    if (_ZqCustomPresenceConfig* config = ZqQueryCustomPresenceConfig(::Login::Instance().GetAgent())) {
        doc.IntoElem();
        // The items pointer is tested along with the count, so a record that gives a count but no
        // array yields no entries.
        for (int32_t i = 0; i < config->count && config->items; ++i) {
            const _ZqMyPresence& entry = config->items[i];
            const Named* named = std::find_if(std::begin(kNames), std::end(kNames),
                                              [&](const Named& n) { return n.presence == entry.value; });
            // Entries outside the table are still listed, with Presence 0, an empty PresenceStr
            // and their own description. An entry of 600 becomes Presence 600 with its name; one
            // of 700 becomes 0. The flag also keeps the end pointer from being dereferenced.
            const bool known = named != std::end(kNames);
            doc.AddElem(L"Status", nullptr, CXmlDoc::MNF_INSERT);
            doc.SetAttrib(L"Presence", known ? named->presence : 0);
            doc.SetAttrib(L"PresenceStr", known ? named->text : L"");
            doc.SetAttrib(L"CustomDescription", entry.desc ? entry.desc : L"");
        }
        doc.OutOfElem();
        ZqFreeCustomPresenceConfig(config);
    }
    ZQLOG_MESSAGE(L"%ls", doc.GetDoc());
    return doc.GetDoc();
}

void CQuilloMain::SettingCurrentStatus(int presence, std::wstring text) {
    if (!::Login::Instance().IsLoggedIn()) return;
    // The completion is ignored, so a refused change is not reported to the caller.
    ZqChangePresence(_ZqAsyncArgs{::Login::Instance().GetAgent(), 0, 0}, presence, text.c_str(), &IgnoreCompletion);
}

namespace {

// The container's texts for how long SMS reach the user while offline, and the core's hours.
struct SmsAbility {
    const wchar_t* text;
    int32_t hours;
};
// Each text is a number of days and the hours are 24 times that: 7 gives 168, 36500 gives 876000.
// The rows must stay in ascending order, because GetRecvSmsAbility takes the first that fits.
constexpr SmsAbility kSmsAbilities[] = {{L"0", 0}, {L"1", 24}, {L"3", 72}, {L"7", 168}, {L"36500", 876000}};

}  // namespace

// Rounds the core's hours up to the next text the container knows: 0 or less gives "0", 30 gives
// "3", 168 gives "7" and 900000 gives "36500".
std::wstring CQuilloMain::GetRecvSmsAbility() {
    if (!::Login::Instance().IsLoggedIn()) return std::wstring();
    const int32_t hours = ZqQuerySmsPresence(::Login::Instance().GetAgent());
    ZQLOG_TRACE(L"ZqQuerySmsPresence: %d ", hours);
    // The first entry whose hours cover the core's value; above the longest, the longest.
    for (const SmsAbility& ability : kSmsAbilities)
        if (hours <= ability.hours) return ability.text;
    // Indexes back from the end to the last row, so adding a longer period needs no change here.
    return std::end(kSmsAbilities)[-1].text;
}

// Accepts exactly the texts of the table. A "2" matches no row, is logged and changes nothing,
// since there is no rounding in this direction.
void CQuilloMain::SetRecvSmsAbility(std::wstring text) {
    if (!::Login::Instance().IsLoggedIn()) return;
    ZQLOG_MESSAGE(L"设置短信接收能力：Ability:%ls", text);
    const SmsAbility* ability = std::find_if(std::begin(kSmsAbilities), std::end(kSmsAbilities),
                                             [&](const SmsAbility& a) { return text == a.text; });
    if (ability == std::end(kSmsAbilities)) {
        ZQLOG_WARNING(L"设置短信能力！参数不对！ %ls", text);
        return;
    }
    ZQLOG_TRACE(L"转换后：%d", ability->hours);
    _ZqPersonalInfoUpdate update{};
    // The mask limits the update to the SMS hours, so the zeroed profile in the same structure is
    // not meant to be applied.
    update.flags = kUpdateSmsHours;
    update.smsOnlineHours = ability->hours;
    // This result only tells whether the request was accepted; the later completion is ignored.
    if (ZqSetPersonalInfo(_ZqAsyncArgs{::Login::Instance().GetAgent(), 0, 0}, update, &IgnoreCompletion) != 0)
        ZQLOG_WARNING(L"设置短信能力失败！input.sms_offline：%d", update.smsOnlineHours);
}

void CQuilloMain::ComAddBuddyDlg(std::wstring text) {
    if (!::Login::Instance().IsLoggedIn()) return;
    ZQLOG_MESSAGE(L"%ls", text);
    // A mobile number goes into the third argument and anything else into the second as a service
    // number. The -1 means that no target group is given.
    if (Util::IsMobileNumber(text)) UiModules::Contacts().ShowAddFriend(-1, std::wstring(), text);
    else UiModules::Contacts().ShowAddFriend(-1, text, std::wstring());
}

void CQuilloMain::ComMultiChat() {
    if (::Login::Instance().IsLoggedIn()) OpenChosenChat(false, {});
}

void CQuilloMain::ComMultiSendFile() {
    if (::Login::Instance().IsLoggedIn()) OpenChosenChat(true, {});
}

// The selection frame (for a chat, or for files) with these contacts ticked; the chosen ones get a multi-party
// chat, or a plain one when only one is chosen.
void CQuilloMain::OpenChosenChat(bool files, const std::vector<int32_t>& ticked) {
    std::vector<int32_t> chosen;
    // A false result opens nothing, and so does an accepted frame without a chosen contact, as
    // neither branch below matches.
    if (!UiModules::Contacts().SelectContactsWith(files, GetMainWnd(), ticked, chosen)) return;
    if (chosen.size() >= 2)
        UiModules::Conversations().OpenMultiChatDialog(chosen, files);
    else if (chosen.size() == 1)
        UiModules::Conversations().OpenChatDialog(chosen.front(), false, files, false, std::wstring());
}

void CQuilloMain::ComMultiIVR() {}
void CQuilloMain::ComMultiSendSMS() { UiModules::SmsHistory().OpenGroupSms({}); }
std::wstring CQuilloMain::GetComSoundSetting(int) { return std::wstring(); }
void CQuilloMain::SettingScreenStatusChange(int status) { CSyswatchHelper::Instance().OnFullScreenRunning(status); }
void CQuilloMain::ShowSetting() { UiModules::MainPanel().ShowSettingsPage(0); }
void CQuilloMain::OpenSettingDlg(int page) { UiModules::MainPanel().ShowSettingsPage(page); }
void CQuilloMain::OpenHistoryDlg(std::wstring) {
    // The history window opens on the SMS sent to oneself.
    UiModules::SmsHistory().ShowHistory(0);
}

// Returns one UserInfo element with the profile spread over its attributes; the part before the
// dot marks the section a value belongs to. An empty text means that the core has no profile.
std::wstring CQuilloMain::GetUserInfo() {
    _ZqPersonalInfo* info = ZqQueryPersonalInfo(::Login::Instance().GetAgent());
    if (info == nullptr) return std::wstring();
    // Profile texts may be null, and a null pointer must not reach the std::wstring constructor;
    // such attributes come out empty.
    auto text = [](const wchar_t* value) { return std::wstring(value ? value : L""); };
    CXmlDoc doc;
    doc.AddElem(L"UserInfo", nullptr, CXmlDoc::MNF_INSERT);
    doc.SetAttrib(L"User.Uid", text(info->userId));
    doc.SetAttrib(L"User.Sid", text(info->sid));
    doc.SetAttrib(L"User.Uri", text(info->uri));
    doc.SetAttrib(L"User.Mobile", text(info->mobileNo));
    doc.SetAttrib(L"User.Nickname", text(info->nickname));
    doc.SetAttrib(L"User.Impresa", text(info->impresa));
    doc.SetAttrib(L"User.vip_level", info->serviceType);
    doc.SetAttrib(L"Basic.Name", text(info->name));
    doc.SetAttrib(L"Basic.Gender", info->gender);
    doc.SetAttrib(L"Basic.Blood", info->bloodType);
    doc.SetAttrib(L"Basic.Birthdate.year", info->birthYear);
    doc.SetAttrib(L"Basic.Birthdate.month", info->birthMonth);
    doc.SetAttrib(L"Basic.Birthdate.day", info->birthDay);
    doc.SetAttrib(L"Basic.IsBirthdayValid", info->birthdayValid);
    doc.SetAttrib(L"Basic.UserRegion.nation", text(info->userRegion1));
    doc.SetAttrib(L"Basic.UserRegion.province", text(info->userRegion2));
    doc.SetAttrib(L"Basic.UserRegion.city", text(info->userRegion3));
    doc.SetAttrib(L"Basic.CarrierRegion.nation", text(info->carrierRegion1));
    doc.SetAttrib(L"Basic.CarrierRegion.province", text(info->carrierRegion2));
    doc.SetAttrib(L"Basic.CarrierRegion.city", text(info->carrierRegion3));
    doc.SetAttrib(L"Extend.Company", text(info->company));
    doc.SetAttrib(L"Extend.Website", text(info->companyWebsite));
    doc.SetAttrib(L"Extend.JobTitle", text(info->jobTitle));
    doc.SetAttrib(L"Extend.WorkEmail", text(info->workEmail));
    doc.SetAttrib(L"Extend.WorkPhone", text(info->workPhone));
    doc.SetAttrib(L"Score.score_value", info->score);
    doc.SetAttrib(L"Score.exp_value", info->levelScore);
    doc.SetAttrib(L"Score.exp_level", info->level);
    // The document holds its own copies by now, so the record can go before the XML is produced.
    ZqFreePersonalInfo(info);
    return doc.GetDoc();
}

// Unlike GetCustomStatusList, an empty list gives an empty text here and not a bare root element.
std::wstring CQuilloMain::GetMoodPhraseList() {
    if (!::Login::Instance().IsLoggedIn()) return std::wstring();
    _ZqImpresaListConfig* list = ZqQueryImpresaListConfig(::Login::Instance().GetAgent());
    if (list == nullptr) return std::wstring();
    std::wstring result;
    if (list->count > 0 && list->items) {
        CXmlDoc doc;
        doc.AddElem(L"MoodPhraseList");
        doc.IntoElem();
        // A null entry becomes an empty element, so the number and order of the phrases match the
        // core's list.
        for (int32_t i = 0; i < list->count; ++i) doc.AddElem(L"MoodPhrase", list->items[i] ? list->items[i] : L"");
        doc.OutOfElem();
        result = doc.GetDoc();
        ZQLOG_MESSAGE(L"%ls", result);
    }
    // Reached for an empty list as well, so the record is released on each path that obtained one.
    ZqFreeImpresaListConfig(list);
    return result;
}

void CQuilloMain::UserIsNotKRVN(std::wstring) { UiModules::MainPanel().ShowNotKrvnPanel(); }
// Takes the same path as menu command 15, which ignores the selection, group and value.
void CQuilloMain::AddGroup(std::wstring) { OnMenuEvent(15, nullptr, -1, 1); }

// Reads a ProxyInfo element and passes its settings to the core. An empty text or a document
// without that element leaves the current proxy as it is.
void CQuilloMain::UpdateHttpProxy(std::wstring text) {
    // The log's writer masks the password attribute.
    ZQLOG_TRACE(L"%ls", text);
    ZQLOG_MESSAGE(L"%ls", text);
    if (text.empty()) return;
    CXmlDoc doc;
    doc.SetDoc(text);
    if (!doc.FindElem(L"ProxyInfo")) return;
    std::wistringstream in(doc.GetAttrib(L"IsUse"));
    int type = 0;
    // A missing or non-numeric IsUse gives type 0. The reset is needed because a number too large
    // for int leaves the largest int in the variable when extraction fails.
    if (!(in >> type)) type = 0;
    const std::wstring address = doc.GetAttrib(L"ProxyAddress");
    // Type 2 needs an address, so IsUse "2" with an empty ProxyAddress is sent as type 1.
    if (type == 2 && address.empty()) type = 1;
    std::wstring password = doc.GetAttrib(L"Password");
    const int32_t result =
        ZqUpdateHttpProxy(type, address.c_str(), doc.GetAttrib(L"UserName").c_str(), password.c_str());
    // Overwritten after the call and not before, because the core reads the password through a
    // pointer into this string.
    std::fill(password.begin(), password.end(), L'\0');
    if (result == 0) {
        ZQLOG_MESSAGE(L"设置代理成功！");
        return;
    }
    ZQLOG_WARNING(L"设置代理失败！");
    // Result 1 is logged as a badly formed address on top of the general warning; other failures
    // get the warning alone.
    if (result == 1) ZQLOG_ERROR(L"设置代理地址格式错误！");
}

// Tests the settings the core currently holds, so UpdateHttpProxy has to run first for new ones to
// be tried. Returns -1 when the core has no proxy record, otherwise the result of starting the
// test.
int CQuilloMain::TestHttpProxy() {
    // Registered before the test starts, so that its first step is not missed.
    ZqRegisterHandlers(&TestHttpProxyCallBack);
    _ZqHttpProxy* proxy = ZqQueryHttpProxy();
    if (proxy == nullptr) return -1;
    const int32_t result = ZqTestProxy(proxy->type, proxy->address, proxy->user, proxy->password);
    ZqFreeHttpProxy(proxy);
    return result;
}

// The progress of a proxy test; written at message level so that the log keeps it.
void ZQ_CALL CQuilloMain::TestHttpProxyCallBack(_ZqTestProxyInfo info) {
    ZQLOG_MESSAGE(L"网络代理测试：arg.step : %d,arg.result : %d", info.step, info.result);
}

void CQuilloMain::StopTestHttpProxy() {}

void CQuilloMain::OpenContactInfoDlg(std::wstring id) {
    if (!::Login::Instance().IsLoggedIn() || id.empty()) return;
    ZQLOG_MESSAGE(L"%ls", id);
    // An id the core cannot resolve opens no window.
    if (const int32_t contact = ContactOfId(id)) UiModules::Contacts().ShowPersonalInfo(contact);
}

void CQuilloMain::SendSMSToYourself() { UiModules::SmsHistory().SendSmsToSelf(); }
void CQuilloMain::CreateCluster() { UiModules::Groups().ShowCreateCluster(); }
void CQuilloMain::SearchCluster() { UiModules::Groups().ShowSearchCluster(); }

// Both settings belong to the signed-in user (before a sign-in, to the profile kept in memory).
void CQuilloMain::SetSendMsgHotKey(int type) { CConfigManager::GetCurUserConfig().SetInt(L"Conversation", L"SendMsgHotKey", type, true); }
void CQuilloMain::SetOnlineNotifyType(int type) { CConfigManager::GetCurUserConfig().SetInt(L"Setting", L"OnlineNotifyType", type, true); }

bool CQuilloMain::FindContact(std::wstring text) {
    if (!::Login::Instance().IsLoggedIn()) return false;
    // The second argument tells how to read the text: true for a service number, false for a
    // mobile number. A result of -1 means that nothing was found.
    return UiModules::Contacts().FindContactByText(text, !Util::IsMobileNumber(text)) != -1;
}

// Removes a user's stored profile and then the account's entry in the core. The two steps are
// independent: the entry is removed even when the file could not be.
void CQuilloMain::DeleteCache(std::wstring id, int) {
    // Accounts are stored by service number, so a mobile number is first translated through the
    // MobileToSid section, under a key with the prefix "MB". An unmapped number gives an empty id
    // and ends the call.
    if (Util::IsMobileNumber(id)) id = CConfigManager::Instance().GetString(L"MobileToSid", L"MB" + id, L"");
    if (id.empty()) return;
    // The id (or the number the profile maps) names a folder: only a plain one is touched.
    if (!Util::IsSafePathId(id)) {
        ZQLOG_WARNING(L"DeleteCache: the id is not a safe folder name; nothing deleted");
        return;
    }
    const std::string profile = Util::WideToUtf8(Util::GetBaseDataFolder() + L"/" + id + L"/roridavidozuraz.xml");
    // A missing file is no failure, since the aim is that it is gone.
    if (::unlink(profile.c_str()) != 0 && errno != ENOENT) ZQLOG_WARNING(L"DeleteCache: the profile stays");
    if (ZqRemoveFromAccountsPersistence(id.c_str()) != 0) ZQLOG_WARNING(L"删除缓存失败！");
}

std::wstring CQuilloMain::EncryptPassword(std::wstring text, int) { return ::Login::PasswordDigest(text); }

void CQuilloMain::SetLogPath(std::wstring folder) {
    // An empty folder keeps the current log path.
    if (folder.empty()) return;
    Util::CreateDirectoryRecursive(folder);
    Util::CZQLog::Instance().SetLogPath(folder, std::wstring());
}

void CQuilloMain::ChangeTheme(std::wstring, std::wstring, std::wstring, std::wstring, std::wstring) {}

// Types 1 and 2 take the id as a contact, types 3 and 4 as the number of a multi-party chat. False
// means an unknown contact or another type.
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
        // Needed because a failed extraction can leave the largest value behind when the number
        // overflows. Text such as "12ab" still yields 12.
        if (!(in >> identity)) identity = 0;
        ZQLOG_TRACE(L"Multiindentify = %lu", identity);
        UiModules::Conversations().ShowMultiChatDialog(static_cast<int>(identity));
        return true;
    }
    return false;
}

void CQuilloMain::OpenChatDialog(std::wstring id, int type, bool smsMode, std::wstring text) {
    // Narrower than ComOpenChatDialog: only type 1 is handled, but the SMS mode and a text are
    // passed on to the dialog.
    if (type != 1) return;
    if (const int32_t contact = ContactOfId(id))
        UiModules::Conversations().OpenChatDialog(contact, smsMode, false, false, text);
}

// Answers a file offer in a chat that already exists; without one nothing happens, as the offer is
// a link inside that chat.
void CQuilloMain::AcceptFile(std::wstring id, int, bool accept, std::wstring) {
    const int32_t contact = ContactOfId(id);
    if (contact == 0) return;
    const int chat = UiModules::Conversations().FindByContact(contact);
    if (chat == 0) return;
    // The chat is brought up before the command goes to it, so the user sees the transfer that was
    // accepted or declined.
    UiModules::Conversations().ShowMultiChatDialog(chat);
    UiModules::Conversations().FileLinkCommand(chat, accept);
}

// Runs a command of the contact menus. The number selects the action; groupId and value matter
// only to the commands that read them, and -1 stands for no group.
void CQuilloMain::OnMenuEvent(int command, const std::vector<TreeItem>* items, int groupId, int value) {
    // Works on a copy, so the items and the pointer to the first one stay valid even if the
    // caller's list changes while a window opened here is showing. A null list counts as an empty
    // selection.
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
        // Group items carry no contact and are passed over here; their members are not expanded as
        // they are for the SMS commands.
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
        // Only the first selected item counts, and it has to bring a group.
        if (!first || !first->group) break;
        std::vector<int32_t> candidates;
        if (const auto* members = first->group->GetMembers()) {
            for (const auto& member : *members) {
                if (!member || member->IsBlocked()) continue;
                // Starts as kStatusNone, so a contact whose status lookup sets nothing is left
                // out.
                int32_t code = kStatusNone;
                UiModules::Contacts().GetContactStatus(member->GetId(), code);
                if (code == kStatusAway || code == kStatusOnline || code == kStatusBusy)
                    candidates.push_back(member->GetId());
            }
        }
        // The box only informs: 31 candidates pass without it, 32 bring it up, and in both cases
        // the selection frame opens with the full list ticked.
        if (candidates.size() >= 32)
            ShowStyledMessageBox(GetMainWnd(), L"您最多能选择31个联系人", L"", MB_ICONINFORMATION | MB_OK);
        OpenChosenChat(files, candidates);
        break;
    }
    case 3:
    case 17:
    case 24: {
        // A scheduled SMS (3) or a group SMS to the selected contacts, or to all of a selected group.
        std::vector<int32_t> contacts;
        // Contacts and groups may be mixed. Nothing is merged here, so a contact selected both
        // directly and through its group enters the list twice.
        for (const TreeItem& item : selection) {
            if (item.contact) {
                contacts.push_back(item.contact->GetId());
            } else if (item.kind == TreeItem::kGroup && item.group && item.group->GetMembers()) {
                for (const auto& member : *item.group->GetMembers())
                    if (member) contacts.push_back(member->GetId());
            }
        }
        // Commands 17 and 24 share the second branch. Both windows also open with an empty list.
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
    // Only the low byte of value is looked at: 0x0100 counts as zero, 0x0101 as non-zero.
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
        // The contact leaves the group its item is shown under, so an item without a group is
        // ignored.
        if (first && first->group) UiModules::Contacts().DeleteContactFromGroup(*first, first->group->GetId());
        break;
    case 11:
        // Checked first because the group may have gone since the menu was built.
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
            // With an item selected, a groupId of 5 gives 5; a groupId of -1 gives the item's own
            // group, or stays -1 when the item has none.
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
    // The first item decides: if it is a contact group, its members are the candidates and the
    // rest of the selection is ignored. Otherwise the selected contacts are taken and group items
    // skipped.
    if (!selection.empty() && selection.front().kind == TreeItem::kGroup && selection.front().group) {
        if (const auto* members = selection.front().group->GetMembers()) candidates = *members;
    } else {
        for (const TreeItem& item : selection)
            if (item.contact) candidates.push_back(item.contact);
    }
    std::vector<int32_t> invitees;
    for (const TBaseContactDataPtr& contact : candidates) {
        // Blocked contacts are dropped before the limit is checked, so they use up none of the 32
        // places.
        if (!contact || contact->IsBlocked()) continue;
        int32_t code = kStatusNone;
        UiModules::Contacts().GetContactStatus(contact->GetId(), code);
        constexpr int32_t kStatusUnanswerable = 16384;  // a code the invitation filter leaves out as well
        // Everything not listed here passes, which is wider than the chat commands 16 and 18,
        // where only away, online and busy are accepted.
        if (code == kStatusOffline || code == kStatusPending || code == kStatusRefused || code == kStatusUnanswerable ||
            code == kStatusNone)
            continue;
        // Tested before adding, so exactly 32 suitable contacts raise no box. The 33rd suitable
        // one brings it up and ends the loop, and the first 32 are still invited.
        if (invitees.size() == kMaxInvitees) {
            ShowStyledMessageBox(GetMainWnd(), L"您最多只能邀请32位好友 ！", L"Quillo企业版", MB_ICONINFORMATION | MB_OK);
            break;
        }
        invitees.push_back(contact->GetId());
    }
    UiModules::Groups().InviteContacts(groupId, invitees);
}
// The number is interpreted by the Groups module and not by the switch in OnMenuEvent, although
// the log line carries the same prefix. A null list is passed on as an empty selection.
void CQuilloMain::OnMenuCommand(int command, const std::vector<TreeItem>* items) {
    const std::vector<TreeItem> selection = items ? *items : std::vector<TreeItem>();
    std::wclog << L"OnMenuEvent:\t" << command << std::endl;
    UiModules::Groups().OnMenuCommand(command, selection);
}
