// Page modules for tests of the control shell: every call the shell makes of a page subsystem becomes a line in
// the current FakeZqCore's log ("Contacts.DestroyTrees", "Groups.DataGroupModified(7, 2)"), in order with the
// core's own calls. Registered for their lifetime. Header-only.
#pragma once

#include <string>

#include "QuilloPAx/Main/UiModules.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace quillo::test {

// Plays six page modules with one object, so calls to different pages share one log in the order
// they were made. Construction registers the object under each interface; the overrides then write
// a line headed by their page's name through Log to the current FakeZqCore. Apart from
// createResult the answers are fixed, and the data behind a call is cut down to a few fields.
// Destruction registers null for all six, so the object must live as long as the shell may call
// its pages.
class RecordingUiModules : public UiModules::IMainPanelModule,
                           public UiModules::IContactsModule,
                           public UiModules::IConversationsModule,
                           public UiModules::IRichTextModule,
                           public UiModules::IGroupsModule,
                           public UiModules::ISmsHistoryModule {
public:
    RecordingUiModules() { Install(this); }
    // Registers them again (after RegisterUiModules put the stand-ins in place).
    void Register() { Install(this); }
    // Clears the registrations without asking whose they are. If a second such object was
    // registered meanwhile, it has to call Register again afterwards.
    ~RecordingUiModules() override { Install(nullptr); }
    RecordingUiModules(const RecordingUiModules&) = delete;
    RecordingUiModules& operator=(const RecordingUiModules&) = delete;

    // What the main panel's Create answers.
    bool createResult = true;

    // The texts are quoted so that an empty one still shows in the line; the window is left out.
    bool Create(const std::wstring& text, const std::wstring& folder, HWND) override {
        Log(L"MainPanel.Create(\"" + text + L"\", \"" + folder + L"\")");
        return createResult;
    }
    void ShowLoginPanel() override { Log(L"MainPanel.ShowLoginPanel"); }
    void ShowLoggingInPanel() override { Log(L"MainPanel.ShowLoggingInPanel"); }
    void ShowMainPanel() override { Log(L"MainPanel.ShowMainPanel"); }
    void CancelLogon() override { Log(L"MainPanel.CancelLogon"); }
    void ShowNotKrvnPanel() override { Log(L"MainPanel.ShowNotKrvnPanel"); }

    void RegisterHandlers() override { Log(L"Contacts.RegisterHandlers"); }
    void DestroyTrees() override { Log(L"Contacts.DestroyTrees"); }
    void CloseSelectionFrames() override { Log(L"Contacts.CloseSelectionFrames"); }
    void OnContactChanged(int32_t id, int32_t kind) override { Log(L"Contacts.OnContactChanged" + Args(id, kind)); }
    // Only the first contact stands for the list. A null array logs 0, but a non-null one must
    // hold at least one item, as its first is read whatever the count says.
    void UpdateContactList(int32_t count, const _ZqContactsInfoItem* items) override {
        Log(L"Contacts.UpdateContactList" + Args(count, items ? items[0].contactId : 0));
    }
    // The arguments are read without a null check, here and in the other handlers that take a
    // structure; only the texts inside may be null.
    void OnContactGroupChanged(const _ZqContactGroupChangedArgs* a) override {
        Log(L"Contacts.OnContactGroupChanged" + Args(a->groupId, a->kind) + L" " + Text(a->name));
    }
    void OnAddBuddyApplication(const _ZqAddBuddyApplicationArgs* a) override {
        Log(L"Contacts.OnAddBuddyApplication" + Args(a->contactId, a->phraseId) + L" " + Text(a->number));
    }
    // Args takes two numbers, so a 0 fills the second place and the flag prints as a number: true
    // gives "BeginEdit(1, 0)".
    void BeginEdit(const TreeItem&, bool inMainTree) override { Log(L"Contacts.BeginEdit" + Args(inMainTree, 0)); }
    void CollapseAllGroups() override { Log(L"Contacts.CollapseAllGroups"); }
    // Answers -1 for any text, so the shell takes the same path each time.
    int32_t FindContactByText(const std::wstring& text, bool byServiceNo) override {
        Log(L"Contacts.FindContactByText" + Args(byServiceNo, 0) + L" " + text);
        return -1;
    }
    // The code is written on every call, so the caller does not read an unset value; the status
    // text is always empty.
    std::wstring GetContactStatus(int32_t id, int32_t& code) override {
        Log(L"Contacts.GetContactStatus" + Args(id, 0));
        code = 0x10000000;
        return {};
    }
    // Neither argument is read, so a test may pass null for both.
    int32_t DraggedContactId(ns_quillo_ui::itree*, HTREEITEM) override {
        Log(L"Contacts.DraggedContactId");
        return 0;
    }
    // Formats its own line, since Args holds only two numbers and this call mixes a number with
    // two texts.
    void ShowAddFriend(int32_t group, const std::wstring& number, const std::wstring& text) override {
        Log(L"Contacts.ShowAddFriend(" + std::to_wstring(group) + L", " + number + L", " + text + L")");
    }

    void Start() override { Log(L"Conversations.Start"); }
    void CloseAllDialogs() override { Log(L"Conversations.CloseAllDialogs"); }
    void NotificationContactsInfo(int32_t count, const _ZqContactsInfoItem* items) override {
        Log(L"Conversations.NotificationContactsInfo" + Args(count, items ? items[0].contactId : 0));
    }
    // The first number is the agent, which the contact and group lines do not carry.
    void OnIvrDialogChanged(int32_t agent, const _ZqIvrDialogArgs* a) override {
        Log(L"Conversations.OnIvrDialogChanged" + Args(agent, a->dialog));
    }
    void OnIvrParticipants(int32_t agent, const _ZqIvrParticipantsArgs* a) override {
        Log(L"Conversations.OnIvrParticipants" + Args(agent, a->count));
    }

    void CreateImages() override { Log(L"RichText.CreateImages"); }
    void DeleteImages() override { Log(L"RichText.DeleteImages"); }
    void OnMyPortraitChanged(const _ZqPortraitChangedArgs* a) override {
        Log(L"RichText.OnMyPortraitChanged" + Args(a->crc, a->size));
    }
    // The pair differs from OnMyPortraitChanged: here it is contact and crc, there crc and size.
    void OnContactPortraitChanged(const _ZqPortraitChangedArgs* a) override {
        Log(L"RichText.OnContactPortraitChanged" + Args(a->contactId, a->crc));
    }
    void OnContactsInfoChanged(int32_t count, const _ZqContactsInfoItem* items) override {
        Log(L"RichText.OnContactsInfoChanged" + Args(count, items ? items[0].contactId : 0));
    }
    // The address follows the pair, outside the parentheses.
    void OnGroupPortraitChanged(const std::wstring& address, const _ZqPGroupPortraitArgs* a) override {
        Log(L"RichText.OnGroupPortraitChanged" + Args(a->crc, a->size) + L" " + address);
    }
    void OnGroupPortraitNeeded(int32_t group) override { Log(L"RichText.OnGroupPortraitNeeded" + Args(group, 0)); }

    void ConnectSignals() override { Log(L"Groups.ConnectSignals"); }
    void StartChat() override { Log(L"Groups.StartChat"); }
    void Clear() override { Log(L"Groups.Clear"); }
    void CloseAllChatDialogs() override { Log(L"Groups.CloseAllChatDialogs"); }
    void CloseJoinDialog() override { Log(L"Groups.CloseJoinDialog"); }
    void CloseDeleteDialog() override { Log(L"Groups.CloseDeleteDialog"); }
    void DataLoadStatusChanged(const _ZqPGroupLoadStatusArgs* a) override {
        Log(L"Groups.DataLoadStatusChanged" + Args(a->value, a->stauts));
    }
    // The Data handlers and the On handlers further down take the same structures, so the name
    // alone tells them apart: one change may show as "Groups.DataGroupModified(7, 2)" and as
    // "Groups.OnGroupModified(7, 2)".
    void DataGroupModified(const _ZqPGroupModifyArgs* a) override {
        Log(L"Groups.DataGroupModified" + Args(a->group, a->type));
    }
    void DataMemberInfoChanged(const _ZqPGroupMemberModifyArgs* a) override {
        Log(L"Groups.DataMemberInfoChanged" + Args(a->group, a->member));
    }
    void DataGroupInfoChanged(const _ZqPGroupChangedArgs* a) override {
        Log(L"Groups.DataGroupInfoChanged" + Args(a->group, a->bits));
    }
    // Logs the count and the first member only, with 0 for a null array.
    void DataMemberChanged(const _ZqPGroupMemberChangedArgs* a) override {
        Log(L"Groups.DataMemberChanged" + Args(a->count, a->items ? a->items[0].member : 0));
    }
    void OnGroupModified(const _ZqPGroupModifyArgs* a) override {
        Log(L"Groups.OnGroupModified" + Args(a->group, a->type));
    }
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs* a) override {
        Log(L"Groups.OnGroupInfoChanged" + Args(a->group, a->bits));
    }
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs* a) override {
        Log(L"Groups.OnMemberChanged" + Args(a->count, a->items ? a->items[0].member : 0));
    }
    void OnInvitation(const _ZqIviteJoinPGroupArgs* a) override {
        Log(L"Groups.OnInvitation" + Args(a->group, a->inviterContactId));
    }
    // The note comes last and prints as "(null)" when missing, so a missing note differs from an
    // empty one.
    void OnJoinResult(const _ZqApproveResultArgs* a) override {
        Log(L"Groups.OnJoinResult" + Args(a->group, a->result) + L" " + Text(a->note));
    }
    void OnJoinApplication(const _ZqApplyJoinPGroupArgs* a) override {
        Log(L"Groups.OnJoinApplication" + Args(a->group, a->member) + L" " + Text(a->note));
    }
    void IgnoreEvent() override { Log(L"Groups.IgnoreEvent"); }
    void ShowCreateCluster() override { Log(L"Groups.ShowCreateCluster"); }
    void ShowSearchCluster() override { Log(L"Groups.ShowSearchCluster"); }
    void OpenGroupSettings(HTREEITEM) override { Log(L"Groups.OpenGroupSettings"); }

private:
    // Each cast names the interface to register, as self converts to all six. Casting a null
    // pointer gives null again, so the same lines also clear the registrations.
    static void Install(RecordingUiModules* self) {
        UiModules::Register(static_cast<UiModules::IMainPanelModule*>(self));
        UiModules::Register(static_cast<UiModules::IContactsModule*>(self));
        UiModules::Register(static_cast<UiModules::IConversationsModule*>(self));
        UiModules::Register(static_cast<UiModules::IRichTextModule*>(self));
        UiModules::Register(static_cast<UiModules::IGroupsModule*>(self));
        UiModules::Register(static_cast<UiModules::ISmsHistoryModule*>(self));
    }
    // The core is looked up for each line, so a line goes to whichever core is current at that
    // moment and is dropped when there is none.
    static void Log(const std::wstring& line) {
        if (FakeZqCore* core = FakeZqCore::Current()) core->Line(line);
    }
    // The wide type takes flags, ids and unsigned 32-bit values alike without changing them, so
    // one helper serves all the handlers.
    static std::wstring Args(long long a, long long b) {
        return L"(" + std::to_wstring(a) + L", " + std::to_wstring(b) + L")";
    }
    // Building a std::wstring from a null pointer is undefined, so null becomes a visible marker.
    static std::wstring Text(const wchar_t* text) { return text ? text : L"(null)"; }
};

}  // namespace quillo::test
