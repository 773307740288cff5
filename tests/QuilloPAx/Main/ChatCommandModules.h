// The recording page modules and the fixture of the main object's command and operation tests: the calls the main
// object makes into the pages become lines of the fake core's log, with scripted answers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "ShellTest.h"
#include "tests/support/fakezq/FakeZqCore.h"
#include "tests/support/fakezq/RecordingUiModules.h"

namespace quillo::test {

// The recording modules with the conversations module's chat calls as lines too.
class ChatCommandModules : public RecordingUiModules {
public:
    // The flags print as 0 or 1 because to_wstring takes a bool as an int. An SMS chat with
    // contact 101 and the text 你好 reads OpenChatDialog(101, 1, 0, 0, "你好").
    bool OpenChatDialog(int32_t contact, bool sms, bool file, bool hidden, const std::wstring& text) override {
        Line(L"Conversations.OpenChatDialog(" + std::to_wstring(contact) + L", " + std::to_wstring(sms) + L", " +
             std::to_wstring(file) + L", " + std::to_wstring(hidden) + L", \"" + text + L"\")");
        return true;
    }
    bool ShowMultiChatDialog(int id) override {
        Line(L"Conversations.ShowMultiChatDialog(" + std::to_wstring(id) + L")");
        return true;
    }
    // Logs the contacts in the order given, so a test sees both the choice and its order.
    bool OpenMultiChatDialog(const std::vector<int32_t>& contacts, bool file) override {
        Line(L"Conversations.OpenMultiChatDialog(" + Ids(contacts) + L", " + std::to_wstring(file) + L")");
        return true;
    }
    // Logs the search and answers with openChat whatever the contact is. The file answer test uses
    // 0 for no open chat.
    int FindByContact(int32_t contact) override {
        Line(L"Conversations.FindByContact(" + std::to_wstring(contact) + L")");
        return openChat;
    }
    bool FileLinkCommand(int id, bool accept) override {
        Line(L"Conversations.FileLinkCommand(" + std::to_wstring(id) + L", " + std::to_wstring(accept) + L")");
        return true;
    }
    // Writes no line, so the checks on status codes do not show up in the expected logs. A contact
    // missing from the map gets 0x10000000, which the tests rely on for contacts that must not be
    // offered.
    std::wstring GetContactStatus(int32_t id, int32_t& code) override {
        const auto found = status.find(id);
        code = found == status.end() ? 0x10000000 : found->second;
        return {};
    }
    // Logs the contacts offered, then hands back the scripted choice. The choice is filled in even
    // when confirm is false, so a caller that ignores the answer would open a chat and fail the
    // test.
    bool SelectContactsWith(bool files, HWND, const std::vector<int32_t>& ticked,
                            std::vector<int32_t>& chosen) override {
        Line(L"Contacts.SelectContactsWith(" + std::to_wstring(files) + L", " + Ids(ticked) + L")");
        chosen = pick;
        return confirm;
    }
    void ShowPersonalInfo(int32_t contact) override {
        Line(L"Contacts.ShowPersonalInfo(" + std::to_wstring(contact) + L")");
    }
    void ShowHistory(int32_t contact) override { Line(L"SmsHistory.ShowHistory(" + std::to_wstring(contact) + L")"); }
    // The three group commands share one line format, in which the number is the target group.
    void CopyContactToGroup(const TreeItem& item, int32_t group) override { Moved(L"Copy", item, group); }
    void MoveContactToGroup(const TreeItem& item, int32_t group) override { Moved(L"Move", item, group); }
    void DeleteContactFromGroup(const TreeItem& item, int32_t group) override { Moved(L"DeleteFrom", item, group); }
    // Here the number in the line is the kind and not a group: 1 is expected for a contact and 2
    // for a group node. The window is left out because its value changes from run to run.
    void DeleteWithConfirmation(int kind, const TreeItem& item, HWND) override {
        Moved(L"DeleteWithConfirmation", item, kind);
    }
    void ShowAddGroup(HWND) override { Line(L"Contacts.ShowAddGroup"); }
    void ShowInviteFriend(const std::wstring& mobile) override { Line(L"Contacts.ShowInviteFriend(" + mobile + L")"); }
    void InviteContacts(int32_t group, const std::vector<int32_t>& contacts) override {
        Line(L"Groups.InviteContacts(" + std::to_wstring(group) + L", " + Ids(contacts) + L")");
    }
    // 4001 is the one group the user has here. The invitation test passes 4002 to see an unknown
    // group refused.
    bool HasGroup(int32_t group) override { return group == 4001; }
    // Logs how many items came, not which ones.
    void OnMenuCommand(int command, const std::vector<TreeItem>& items) override {
        Line(L"Groups.OnMenuCommand(" + std::to_wstring(command) + L", " + std::to_wstring(items.size()) + L")");
    }
    PortraitFile SavePortraitBmp(int32_t contact, const std::wstring& path) override {
        Line(L"RichText.SavePortraitBmp(" + std::to_wstring(contact) + L", " + path + L")");
        return portraitFile;
    }
    // Logs the search, then looks the text up in findable. An unknown text answers -1, and
    // byServiceNo does not affect the result.
    int32_t FindContactByText(const std::wstring& text, bool byServiceNo) override {
        Line(L"Contacts.FindContactByText(" + text + L", " + std::to_wstring(byServiceNo) + L")");
        const auto found = findable.find(text);
        return found == findable.end() ? -1 : found->second;
    }
    int openChat = 0;  // the chat FindByContact finds
    std::map<std::wstring, int32_t> findable;  // what the contact search finds
    PortraitFile portraitFile = PortraitFile::kWritten;  // what a portrait save answers
    std::map<int32_t, int32_t> status;  // contacts' status codes; others have none
    bool confirm = true;               // the selection frame's answer and choice
    std::vector<int32_t> pick;

private:
    // Looks the fake core up on each call, so one must exist before a page method is called.
    static void Line(const std::wstring& line) { FakeZqCore::Current()->Line(line); }
    // "Contacts.Move(contact 101, 7)": the item's contact (or "group") and the number passed.
    static void Moved(const wchar_t* what, const TreeItem& item, int32_t number) {
        Line(std::wstring(L"Contacts.") + what + L"(" +
             (item.contact ? L"contact " + std::to_wstring(item.contact->GetId()) : std::wstring(L"group")) + L", " +
             std::to_wstring(number) + L")");
    }
    // Joins the ids with single spaces, with none before the first: {101, 102} becomes "101 102"
    // and an empty list becomes "". Tests count the spaces in a line to get the number of ids, so
    // the separator must stay one space.
    static std::wstring Ids(const std::vector<int32_t>& contacts) {
        std::wstring ids;
        for (int32_t id : contacts) ids += (ids.empty() ? L"" : L" ") + std::to_wstring(id);
        return ids;
    }
};

// The shell with a user signed in, who has one contact (101, 张三 of the tests), and the recording modules above.
class ChatCommandsTest : public ShellTest {
protected:
    // The order matters. The base set-up comes first, the contact is in the fake before the
    // sign-in so that it is there from the start of the session, and the modules are registered
    // last.
    void SetUp() override {
        ShellTest::SetUp();
        FakeZqCore::ContactRecord zhang;
        zhang.contactId = 101;
        zhang.sid = L"360000101";
        zhang.mobileNo = L"13800000101";
        fake.contacts = {zhang};
        SignIn();
        chats.Register();
    }
    // Builds the line the fake logs when a contact is looked up by id. It reads the agent when
    // called, so expected lists that use it must be built after the sign-in, inside the test body.
    static std::wstring Find(const std::wstring& id) {
        return L"ZqFindOrCreateContact(" + std::to_wstring(Login::Instance().GetAgent()) + L", 1, \"" + id + L"\")";
    }
    CQuilloMain& Main() { return CQuilloMain::Instance(); }
    ChatCommandModules chats;
};

}  // namespace quillo::test
