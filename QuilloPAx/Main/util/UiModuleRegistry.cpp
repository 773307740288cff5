// The registry of UiModules.h and the stand-ins of absent page subsystems. It lives here, below the page
// libraries, so that they register without a link cycle.
#include "QuilloPAx/Main/UiModules.h"

#include "QuilloPAx/Main/util/ZQLog.h"

namespace UiModules {
namespace {

// A macro and not a function, because __func__ has to expand inside the skipped method for the
// trace to carry that method's name; a shared helper would log its own.
#define QUILLO_ABSENT(subsystem) ZQLOG_TRACE(L"No %ls module: %ls skipped", subsystem, __func__)

// Takes the calls while no contacts module is registered. Operations it does not override, such as
// ShowPersonalInfo or SelectContacts, fall through to the IContactsModule defaults further down,
// so they are traced as well. A new pure virtual in the interface needs an override here, or
// RegisteredOr can no longer create the class.
class AbsentContacts : public IContactsModule {
public:
    void RegisterHandlers() override { QUILLO_ABSENT(L"contacts"); }
    void DestroyTrees() override { QUILLO_ABSENT(L"contacts"); }
    void CloseSelectionFrames() override { QUILLO_ABSENT(L"contacts"); }
    void OnContactChanged(int32_t, int32_t) override { QUILLO_ABSENT(L"contacts"); }
    void UpdateContactList(int32_t, const _ZqContactsInfoItem*) override { QUILLO_ABSENT(L"contacts"); }
    void OnContactGroupChanged(const _ZqContactGroupChangedArgs*) override { QUILLO_ABSENT(L"contacts"); }
    void OnAddBuddyApplication(const _ZqAddBuddyApplicationArgs*) override { QUILLO_ABSENT(L"contacts"); }
    void BeginEdit(const TreeItem&, bool) override { QUILLO_ABSENT(L"contacts"); }
    void CollapseAllGroups() override { QUILLO_ABSENT(L"contacts"); }
    int32_t FindContactByText(const std::wstring&, bool) override {
        QUILLO_ABSENT(L"contacts");
        return -1;
    }
    std::wstring GetContactStatus(int32_t, int32_t& code) override {
        QUILLO_ABSENT(L"contacts");
        // Written before returning, so that a caller's uninitialised variable holds a defined code
        // beside the empty status text.
        code = 0x10000000;
        return {};
    }
    int32_t DraggedContactId(ns_quillo_ui::itree*, HTREEITEM) override {
        QUILLO_ABSENT(L"contacts");
        return 0;
    }
    void ShowAddFriend(int32_t, const std::wstring&, const std::wstring&) override { QUILLO_ABSENT(L"contacts"); }
};

// Overrides only start-up, closing and incoming notifications. Opening or finding a dialog goes to
// the IConversationsModule defaults below, which answer false or 0, so a caller can tell that no
// dialog came up.
class AbsentConversations : public IConversationsModule {
public:
    void Start() override { QUILLO_ABSENT(L"conversations"); }
    void CloseAllDialogs() override { QUILLO_ABSENT(L"conversations"); }
    void NotificationContactsInfo(int32_t, const _ZqContactsInfoItem*) override { QUILLO_ABSENT(L"conversations"); }
    void OnIvrDialogChanged(int32_t, const _ZqIvrDialogArgs*) override { QUILLO_ABSENT(L"conversations"); }
    void OnIvrParticipants(int32_t, const _ZqIvrParticipantsArgs*) override { QUILLO_ABSENT(L"conversations"); }
};

// Image creation and deletion are both empty here, so neither leaves anything for the other to
// undo. SavePortraitBmp is not overridden; its base default answers kNone.
class AbsentRichText : public IRichTextModule {
public:
    void CreateImages() override { QUILLO_ABSENT(L"rich text"); }
    void DeleteImages() override { QUILLO_ABSENT(L"rich text"); }
    void OnMyPortraitChanged(const _ZqPortraitChangedArgs*) override { QUILLO_ABSENT(L"rich text"); }
    void OnContactPortraitChanged(const _ZqPortraitChangedArgs*) override { QUILLO_ABSENT(L"rich text"); }
    void OnContactsInfoChanged(int32_t, const _ZqContactsInfoItem*) override { QUILLO_ABSENT(L"rich text"); }
    void OnGroupPortraitChanged(const std::wstring&, const _ZqPGroupPortraitArgs*) override {
        QUILLO_ABSENT(L"rich text");
    }
    void OnGroupPortraitNeeded(int32_t) override { QUILLO_ABSENT(L"rich text"); }
};

// Notifications are dropped after their trace line and not kept, so a groups module registered
// later does not receive what came before it.
class AbsentGroups : public IGroupsModule {
public:
    void ConnectSignals() override { QUILLO_ABSENT(L"groups"); }
    void StartChat() override { QUILLO_ABSENT(L"groups"); }
    void Clear() override { QUILLO_ABSENT(L"groups"); }
    void CloseAllChatDialogs() override { QUILLO_ABSENT(L"groups"); }
    void CloseJoinDialog() override { QUILLO_ABSENT(L"groups"); }
    void CloseDeleteDialog() override { QUILLO_ABSENT(L"groups"); }
    void DataLoadStatusChanged(const _ZqPGroupLoadStatusArgs*) override { QUILLO_ABSENT(L"groups"); }
    void DataGroupModified(const _ZqPGroupModifyArgs*) override { QUILLO_ABSENT(L"groups"); }
    void DataMemberInfoChanged(const _ZqPGroupMemberModifyArgs*) override { QUILLO_ABSENT(L"groups"); }
    void DataGroupInfoChanged(const _ZqPGroupChangedArgs*) override { QUILLO_ABSENT(L"groups"); }
    void DataMemberChanged(const _ZqPGroupMemberChangedArgs*) override { QUILLO_ABSENT(L"groups"); }
    void OnGroupModified(const _ZqPGroupModifyArgs*) override { QUILLO_ABSENT(L"groups"); }
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs*) override { QUILLO_ABSENT(L"groups"); }
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs*) override { QUILLO_ABSENT(L"groups"); }
    void OnInvitation(const _ZqIviteJoinPGroupArgs*) override { QUILLO_ABSENT(L"groups"); }
    void OnJoinResult(const _ZqApproveResultArgs*) override { QUILLO_ABSENT(L"groups"); }
    void OnJoinApplication(const _ZqApplyJoinPGroupArgs*) override { QUILLO_ABSENT(L"groups"); }
    // The one method of this class that stays silent: it does nothing and writes no trace line.
    void IgnoreEvent() override {}
};

// Needs no body as long as ISmsHistoryModule gives its operations defaults, as the ones below do.
// A pure virtual added there would make this class abstract and stop RegisteredOr from compiling
// until it is overridden here.
class AbsentSmsHistory : public ISmsHistoryModule {};

// The module registered for an interface; null while none is.
template <class T>
T*& Registered() {
    // One slot for each interface type, since every instantiation of the template has its own
    // static. It starts as null by constant initialisation, before any constructor runs, so a
    // module that registers itself while static objects are being built is not overwritten later.
    static T* module = nullptr;
    return module;
}

// The registered module, else the stand-in, which is never destroyed so that a call during exit still finds one.
template <class Absent, class T>
T& RegisteredOr() {
    static Absent* absent = new Absent();
    // The slot is read at every call, so registering or clearing a module takes effect from the
    // next call. A reference fetched earlier still leads to the object it was taken from.
    return Registered<T>() ? *Registered<T>() : *absent;
}

}  // namespace

// Answers true although no window exists, so a caller that gives up on false carries on without a
// main panel.
bool AbsentMainPanel::Create(const std::wstring&, const std::wstring&, HWND) {
    QUILLO_ABSENT(L"main panel");
    return true;
}
void AbsentMainPanel::ShowLoginPanel() { QUILLO_ABSENT(L"main panel"); }
void AbsentMainPanel::ShowLoggingInPanel() { QUILLO_ABSENT(L"main panel"); }
void AbsentMainPanel::ShowMainPanel() { QUILLO_ABSENT(L"main panel"); }
void AbsentMainPanel::CancelLogon() { QUILLO_ABSENT(L"main panel"); }

// The operations a subsystem may leave to these defaults until it has them.
void IMainPanelModule::ShowSettingsPage(int) { QUILLO_ABSENT(L"settings"); }
void IMainPanelModule::ShowNotKrvnPanel() { QUILLO_ABSENT(L"main panel"); }
void IContactsModule::ShowPersonalInfo(int32_t) { QUILLO_ABSENT(L"personal information"); }
// False together with an untouched output vector: the parameters have no names here, so nothing
// can be written to them and the caller keeps what it passed in.
bool IContactsModule::SelectContacts(HWND, const std::vector<int32_t>&, std::vector<int32_t>&) {
    QUILLO_ABSENT(L"contact selection");
    return false;
}
bool IContactsModule::SelectContactsWith(bool, HWND, const std::vector<int32_t>&, std::vector<int32_t>&) {
    QUILLO_ABSENT(L"contact selection");
    return false;
}
void IContactsModule::DeleteWithConfirmation(int, const TreeItem&, HWND) { QUILLO_ABSENT(L"contact deletion"); }
void IContactsModule::CopyContactToGroup(const TreeItem&, int32_t) { QUILLO_ABSENT(L"contact groups"); }
void IContactsModule::MoveContactToGroup(const TreeItem&, int32_t) { QUILLO_ABSENT(L"contact groups"); }
void IContactsModule::DeleteContactFromGroup(const TreeItem&, int32_t) { QUILLO_ABSENT(L"contact groups"); }
void IContactsModule::ShowAddGroup(HWND) { QUILLO_ABSENT(L"add-group window"); }
void IContactsModule::ShowInviteFriend(const std::wstring&) { QUILLO_ABSENT(L"invitation window"); }
// False tells the caller that no dialog was opened; the arguments are dropped and not kept for a
// later module.
bool IConversationsModule::OpenChatDialog(int32_t, bool, bool, bool, const std::wstring&) {
    QUILLO_ABSENT(L"conversations");
    return false;
}
bool IConversationsModule::OpenMultiChatDialog(const std::vector<int32_t>&, bool) {
    QUILLO_ABSENT(L"conversations");
    return false;
}
bool IConversationsModule::ShowMultiChatDialog(int) {
    QUILLO_ABSENT(L"conversations");
    return false;
}
int IConversationsModule::FindByContact(int32_t) {
    QUILLO_ABSENT(L"conversations");
    return 0;
}
bool IConversationsModule::FileLinkCommand(int, bool) {
    QUILLO_ABSENT(L"conversations");
    return false;
}
IRichTextModule::PortraitFile IRichTextModule::SavePortraitBmp(int32_t, const std::wstring&) {
    QUILLO_ABSENT(L"portraits");
    return PortraitFile::kNone;
}
void IGroupsModule::ShowCreateCluster() { QUILLO_ABSENT(L"groups"); }
void IGroupsModule::ShowSearchCluster() { QUILLO_ABSENT(L"groups"); }
void IGroupsModule::OpenGroupSettings(HTREEITEM) { QUILLO_ABSENT(L"groups"); }
void IGroupsModule::InviteContacts(int32_t, const std::vector<int32_t>&) { QUILLO_ABSENT(L"groups"); }
bool IGroupsModule::HasGroup(int32_t) {
    QUILLO_ABSENT(L"groups");
    return false;
}
void IGroupsModule::OnMenuCommand(int, const std::vector<TreeItem>&) { QUILLO_ABSENT(L"groups"); }
void ISmsHistoryModule::ShowHistory(int32_t) { QUILLO_ABSENT(L"history"); }
void ISmsHistoryModule::OpenGroupSms(const std::vector<int32_t>&) { QUILLO_ABSENT(L"group SMS"); }
void ISmsHistoryModule::SendSmsToSelf() { QUILLO_ABSENT(L"SMS to oneself"); }
void ISmsHistoryModule::ShowScheduleSms(const std::vector<int32_t>&) { QUILLO_ABSENT(L"scheduled SMS"); }
void ISmsHistoryModule::ShowGroupHistory(int32_t) { QUILLO_ABSENT(L"history"); }
void IGroupsModule::OpenGroupChat(int32_t) { QUILLO_ABSENT(L"group chat"); }

IMainPanelModule& MainPanel() { return RegisteredOr<AbsentMainPanel, IMainPanelModule>(); }
IContactsModule& Contacts() { return RegisteredOr<AbsentContacts, IContactsModule>(); }
IConversationsModule& Conversations() { return RegisteredOr<AbsentConversations, IConversationsModule>(); }
IRichTextModule& RichText() { return RegisteredOr<AbsentRichText, IRichTextModule>(); }
IGroupsModule& Groups() { return RegisteredOr<AbsentGroups, IGroupsModule>(); }
ISmsHistoryModule& SmsHistory() { return RegisteredOr<AbsentSmsHistory, ISmsHistoryModule>(); }

void Register(IMainPanelModule* module) { Registered<IMainPanelModule>() = module; }
void Register(IContactsModule* module) { Registered<IContactsModule>() = module; }
void Register(IConversationsModule* module) { Registered<IConversationsModule>() = module; }
void Register(IRichTextModule* module) { Registered<IRichTextModule>() = module; }
void Register(IGroupsModule* module) { Registered<IGroupsModule>() = module; }
void Register(ISmsHistoryModule* module) { Registered<ISmsHistoryModule>() = module; }

}  // namespace UiModules
