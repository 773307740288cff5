// The seam between the control shell and the page subsystems: one interface per subsystem holding what the shell,
// the core callback adapter and the login call of it. Each page library registers its module with one line in
// RegisterUiModules(); a subsystem without a module gets a stand-in that does nothing and writes one trace line per
// call. Records of the core are handed on by const pointer, valid for the call only. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zqlib/ZqEvents.h>

struct TreeItem;
typedef struct _TREEITEM* HTREEITEM;
namespace ns_quillo_ui {
class itree;
}

namespace UiModules {

// The main contact panel page.
class IMainPanelModule {
public:
    virtual ~IMainPanelModule() = default;
    // Builds the panel from the theme under installFolder inside parent; false when it cannot.
    virtual bool Create(const std::wstring& text, const std::wstring& installFolder, HWND parent) = 0;
    virtual void ShowLoginPanel() = 0;
    virtual void ShowLoggingInPanel() = 0;
    virtual void ShowMainPanel() = 0;
    // The view for users outside the operator's service. Absent: a trace line.
    virtual void ShowNotKrvnPanel();
    // Cancels the logon under way, then shows the login view.
    virtual void CancelLogon() = 0;
    // Opens the settings dialog at a page (the chats' own-portrait click). Absent: a trace line.
    virtual void ShowSettingsPage(int page);
};

// Contacts: the contact module root, the contact controller, the selection frames and the subscription dialog.
class IContactsModule {
public:
    virtual ~IContactsModule() = default;
    // Connects the module's login and logout handlers (once, at start-up).
    virtual void RegisterHandlers() = 0;
    virtual void DestroyTrees() = 0;
    virtual void CloseSelectionFrames() = 0;
    virtual void OnContactChanged(int32_t contactId, int32_t kind) = 0;
    virtual void UpdateContactList(int32_t count, const _ZqContactsInfoItem* items) = 0;
    virtual void OnContactGroupChanged(const _ZqContactGroupChangedArgs* args) = 0;
    virtual void OnAddBuddyApplication(const _ZqAddBuddyApplicationArgs* args) = 0;
    // The in-place rename of a node of the main contact tree (true) or of the search tree; the fold command.
    virtual void BeginEdit(const TreeItem& item, bool inMainTree) = 0;
    virtual void CollapseAllGroups() = 0;
    // The contact whose mobile number (byServiceNo false) or service number is the text; -1 when none.
    virtual int32_t FindContactByText(const std::wstring& text, bool byServiceNo) = 0;
    // A contact's status text and code (0x10000000 and no text for an unknown contact).
    virtual std::wstring GetContactStatus(int32_t contactId, int32_t& code) = 0;
    // The contact of a node dragged from a contact tree's control; 0 for a group node, another control or when
    // the trees are closed.
    virtual int32_t DraggedContactId(ns_quillo_ui::itree* tree, HTREEITEM node) = 0;
    // Opens the add-friend dialog on a group (-1: none) with a service or mobile number and a text filled in.
    virtual void ShowAddFriend(int32_t group, const std::wstring& number, const std::wstring& text) = 0;
    // The chats' calls; absent: a trace line (and no selection).
    // Opens or raises a contact's personal information page.
    virtual void ShowPersonalInfo(int32_t contactId);
    // Runs the multi-contact selection over parent with the contacts already in a chat; true when the user
    // confirmed, with the chosen contacts.
    virtual bool SelectContacts(HWND parent, const std::vector<int32_t>& present, std::vector<int32_t>& chosen);
    // The main object's commands; absent: a trace line (and no selection).
    // The selection for a multi-party chat (files false) or for sending files, with these contacts ticked first.
    virtual bool SelectContactsWith(bool files, HWND parent, const std::vector<int32_t>& ticked,
                                    std::vector<int32_t>& chosen);
    // Confirms, then deletes the node's contact (kind 1) or group (kind 2).
    virtual void DeleteWithConfirmation(int kind, const TreeItem& item, HWND owner);
    // Copies or moves the node's contact to a group, or removes it from a group.
    virtual void CopyContactToGroup(const TreeItem& item, int32_t group);
    virtual void MoveContactToGroup(const TreeItem& item, int32_t group);
    virtual void DeleteContactFromGroup(const TreeItem& item, int32_t group);
    // Opens the add-group window over parent, and the invitation window with a mobile number.
    virtual void ShowAddGroup(HWND parent);
    virtual void ShowInviteFriend(const std::wstring& mobile);
};

// Conversations: the conversation controller and the IVR handler.
class IConversationsModule {
public:
    virtual ~IConversationsModule() = default;
    // Makes the conversation controller (once, at start-up).
    virtual void Start() = 0;
    virtual void CloseAllDialogs() = 0;
    virtual void NotificationContactsInfo(int32_t count, const _ZqContactsInfoItem* items) = 0;
    virtual void OnIvrDialogChanged(int32_t agent, const _ZqIvrDialogArgs* args) = 0;
    virtual void OnIvrParticipants(int32_t agent, const _ZqIvrParticipantsArgs* args) = 0;
    // The main object's chat calls; absent: a trace line and false. OpenChatDialog opens or raises the chat
    // with a contact (in SMS mode, to send a file, hidden, with text in its input); ShowMultiChatDialog raises
    // the chat of a container's "MultiChatIndentify".
    virtual bool OpenChatDialog(int32_t contact, bool smsMode, bool sendFile, bool hidden, const std::wstring& text);
    virtual bool OpenMultiChatDialog(const std::vector<int32_t>& contacts, bool sendFile);
    virtual bool ShowMultiChatDialog(int id);
    // The id of the open two-person chat with a contact; 0 when there is none (and when absent).
    virtual int FindByContact(int32_t contact);
    // Answers the file offer shown in the chat of an id as a click on its link would (accept or refuse); false
    // when no chat has that id.
    virtual bool FileLinkCommand(int id, bool accept);
};

// Rich text and portraits: the shared images and the portrait controller.
class IRichTextModule {
public:
    virtual ~IRichTextModule() = default;
    virtual void CreateImages() = 0;
    virtual void DeleteImages() = 0;
    virtual void OnMyPortraitChanged(const _ZqPortraitChangedArgs* args) = 0;
    virtual void OnContactPortraitChanged(const _ZqPortraitChangedArgs* args) = 0;
    virtual void OnContactsInfoChanged(int32_t count, const _ZqContactsInfoItem* items) = 0;
    virtual void OnGroupPortraitChanged(const std::wstring& address, const _ZqPGroupPortraitArgs* args) = 0;
    virtual void OnGroupPortraitNeeded(int32_t group) = 0;
    // The user's own portrait (contact 0) or a contact's, written to path as a BMP: kNone when there is none
    // (the core supplied no portrait of the user; absent module), kNotWritten when the file could not be written.
    enum class PortraitFile { kWritten, kNone, kNotWritten };
    virtual PortraitFile SavePortraitBmp(int32_t contact, const std::wstring& path);
};

// Personal groups: the group module root, the group data controller, the group chat controller and the dialogs
// the shell closes.
class IGroupsModule {
public:
    virtual ~IGroupsModule() = default;
    // Connects the group module to the message manager and makes the group chat controller (once, at start-up).
    virtual void ConnectSignals() = 0;
    virtual void StartChat() = 0;
    virtual void Clear() = 0;
    virtual void CloseAllChatDialogs() = 0;
    virtual void CloseJoinDialog() = 0;
    virtual void CloseDeleteDialog() = 0;
    // The group data controller's handlers.
    virtual void DataLoadStatusChanged(const _ZqPGroupLoadStatusArgs* args) = 0;
    virtual void DataGroupModified(const _ZqPGroupModifyArgs* args) = 0;
    virtual void DataMemberInfoChanged(const _ZqPGroupMemberModifyArgs* args) = 0;
    virtual void DataGroupInfoChanged(const _ZqPGroupChangedArgs* args) = 0;
    virtual void DataMemberChanged(const _ZqPGroupMemberChangedArgs* args) = 0;
    // The group module root's handlers (notices and dialogs).
    virtual void OnGroupModified(const _ZqPGroupModifyArgs* args) = 0;
    virtual void OnGroupInfoChanged(const _ZqPGroupChangedArgs* args) = 0;
    virtual void OnMemberChanged(const _ZqPGroupMemberChangedArgs* args) = 0;
    virtual void OnInvitation(const _ZqIviteJoinPGroupArgs* args) = 0;
    virtual void OnJoinResult(const _ZqApproveResultArgs* args) = 0;
    virtual void OnJoinApplication(const _ZqApplyJoinPGroupArgs* args) = 0;
    virtual void IgnoreEvent() = 0;
    // The main object's group windows: opens or raises the create-group and the group search window. Absent: a
    // trace line.
    virtual void ShowCreateCluster();
    virtual void ShowSearchCluster();
    // Opens or raises the chat of a group (the history's menu). Absent: a trace line.
    virtual void OpenGroupChat(int32_t groupId);
    // Opens the settings window of the group of a row of the main panel's group tree. Absent: a trace line.
    virtual void OpenGroupSettings(HTREEITEM node);
    // Opens or raises the window that invites contacts into a group, these contacts ticked (under its limit).
    // Absent: a trace line.
    virtual void InviteContacts(int32_t groupId, const std::vector<int32_t>& contacts);
    // Whether the user has the group. Absent: false.
    virtual bool HasGroup(int32_t groupId);
    // Carries out a command of the group tree's or the group search's menu on the selected nodes. Absent: a trace
    // line.
    virtual void OnMenuCommand(int command, const std::vector<TreeItem>& items);
};

// SMS and history. Absent: a trace line.
class ISmsHistoryModule {
public:
    virtual ~ISmsHistoryModule() = default;
    // Opens or raises the message history with a contact preselected.
    virtual void ShowHistory(int32_t contactId);
    // Opens the group-SMS page (or keeps the open one) with these receivers added, and shows it.
    virtual void OpenGroupSms(const std::vector<int32_t>& receivers);
    // Opens the group-SMS page with the user himself chosen, or raises the open one.
    virtual void SendSmsToSelf();
    // Opens the scheduled-SMS wizard with these contacts chosen (those it can send to), or raises the open one.
    virtual void ShowScheduleSms(const std::vector<int32_t>& contacts);
    // Opens or raises the message history with a group preselected.
    virtual void ShowGroupHistory(int32_t groupId);
};

// The registered module of each subsystem, or its stand-in.
IMainPanelModule& MainPanel();
IContactsModule& Contacts();
IConversationsModule& Conversations();
IRichTextModule& RichText();
IGroupsModule& Groups();
ISmsHistoryModule& SmsHistory();

// Registers a module (not owned; it outlives its registration). Null puts the stand-in back.
void Register(IMainPanelModule* module);
void Register(IContactsModule* module);
void Register(IConversationsModule* module);
void Register(IRichTextModule* module);
void Register(IGroupsModule* module);
void Register(ISmsHistoryModule* module);

// The stand-in of the main panel: Create answers true, every other operation does nothing. Derive from it to
// give its CancelLogon a meaning.
class AbsentMainPanel : public IMainPanelModule {
public:
    bool Create(const std::wstring& text, const std::wstring& installFolder, HWND parent) override;
    void ShowLoginPanel() override;
    void ShowLoggingInPanel() override;
    void ShowMainPanel() override;
    void CancelLogon() override;
};

}  // namespace UiModules

// Registers every page subsystem's module (one line each); the first step of the main object's start-up.
void RegisterUiModules();
