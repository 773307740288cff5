// The main object's chat commands: the container's ComOpenChatDialog, OpenChatDialog and file answers, and the
// contact menus' send-message, send-SMS, send-file and multi-party commands, each reaching the conversations
// module with the contact the core finds for the id (or with the container's "MultiChatIndentify").
#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "ShellTest.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;

// The recording modules with the conversations module's chat calls as lines too.
class ChatCommandModules : public RecordingUiModules {
public:
    bool OpenChatDialog(int32_t contact, bool sms, bool file, bool hidden, const std::wstring& text) override {
        Line(L"Conversations.OpenChatDialog(" + std::to_wstring(contact) + L", " + std::to_wstring(sms) + L", " +
             std::to_wstring(file) + L", " + std::to_wstring(hidden) + L", \"" + text + L"\")");
        return true;
    }
    bool ShowMultiChatDialog(int id) override {
        Line(L"Conversations.ShowMultiChatDialog(" + std::to_wstring(id) + L")");
        return true;
    }
    bool OpenMultiChatDialog(const std::vector<int32_t>& contacts, bool file) override {
        std::wstring ids;
        for (int32_t id : contacts) ids += (ids.empty() ? L"" : L" ") + std::to_wstring(id);
        Line(L"Conversations.OpenMultiChatDialog(" + ids + L", " + std::to_wstring(file) + L")");
        return true;
    }
    int FindByContact(int32_t contact) override {
        Line(L"Conversations.FindByContact(" + std::to_wstring(contact) + L")");
        return openChat;
    }
    bool FileLinkCommand(int id, bool accept) override {
        Line(L"Conversations.FileLinkCommand(" + std::to_wstring(id) + L", " + std::to_wstring(accept) + L")");
        return true;
    }
    int openChat = 0;  // the chat FindByContact finds

private:
    static void Line(const std::wstring& line) { FakeZqCore::Current()->Line(line); }
};

class ChatCommandsTest : public ShellTest {
protected:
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
    static std::wstring Find(const std::wstring& id) {
        return L"ZqFindOrCreateContact(" + std::to_wstring(Login::Instance().GetAgent()) + L", 1, \"" + id + L"\")";
    }
    CQuilloMain& Main() { return CQuilloMain::Instance(); }
    ChatCommandModules chats;
};

TEST_F(ChatCommandsTest, TheContainerOpensAndRaisesChatsByIdAndType) {
    struct Case {
        const wchar_t* id;
        int type;
        bool result;
        Lines_ lines;
    };
    const Case cases[] = {
        {L"360000101", 1, true, {Find(L"360000101"), L"Conversations.OpenChatDialog(101, 0, 0, 0, \"\")"}},
        {L"360000101", 2, true, {Find(L"360000101"), L"Conversations.OpenChatDialog(101, 0, 0, 0, \"\")"}},
        {L"360009999", 1, false, {Find(L"360009999")}},
        {L"7", 3, true, {L"Conversations.ShowMultiChatDialog(7)"}},
        {L"12", 4, true, {L"Conversations.ShowMultiChatDialog(12)"}},
        {L"abc", 3, true, {L"Conversations.ShowMultiChatDialog(0)"}},
        {L"360000101", 0, false, {}},
        {L"360000101", 5, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type));
        fake.ClearLines();
        EXPECT_EQ(Main().ComOpenChatDialog(c.id, c.type), c.result);
        EXPECT_EQ(Lines(), c.lines);
    }

    // OpenChatDialog takes type 1 only, with the SMS flag and the text for the input.
    fake.ClearLines();
    Main().OpenChatDialog(L"360000101", 1, true, L"你好");
    Main().OpenChatDialog(L"360000101", 2, false, L"");
    Main().OpenChatDialog(L"360009999", 1, false, L"");
    EXPECT_EQ(Lines(), (Lines_{Find(L"360000101"), L"Conversations.OpenChatDialog(101, 1, 0, 0, \"你好\")",
                               Find(L"360009999")}));
}

TEST_F(ChatCommandsTest, TheContainersFileAnswerRaisesTheChatWithTheContactAndAnswersItsOffer) {
    struct Case {
        const wchar_t* id;
        int openChat;
        bool accept;
        Lines_ lines;
    };
    const Case cases[] = {
        {L"360000101", 7, true,
         {Find(L"360000101"), L"Conversations.FindByContact(101)", L"Conversations.ShowMultiChatDialog(7)",
          L"Conversations.FileLinkCommand(7, 1)"}},
        {L"360000101", 7, false,
         {Find(L"360000101"), L"Conversations.FindByContact(101)", L"Conversations.ShowMultiChatDialog(7)",
          L"Conversations.FileLinkCommand(7, 0)"}},
        // No chat with the contact, or no such contact: nothing is answered.
        {L"360000101", 0, true, {Find(L"360000101"), L"Conversations.FindByContact(101)"}},
        {L"360009999", 7, true, {Find(L"360009999")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept);
        chats.openChat = c.openChat;
        fake.ClearLines();
        Main().AcceptFile(c.id, 0, c.accept, L"");
        EXPECT_EQ(Lines(), c.lines);
    }
}

TEST_F(ChatCommandsTest, SendCommandsOfTheContactMenusOpenTheChatWithTheFirstContactOrAllOfThem) {
    TreeItem zhang, li;
    // The items' contact ids come from the contact data of the trees.
    struct Item : TBaseContactData {
        explicit Item(int32_t id) : m_id(id) {}
        int32_t GetId() const override { return m_id; }
        int32_t m_id;
    };
    zhang.contact = std::make_shared<Item>(101);
    li.contact = std::make_shared<Item>(102);
    const std::vector<TreeItem> selection{zhang, li};
    TreeItem group;
    group.kind = TreeItem::kGroup;
    const std::vector<TreeItem> groupOnly{group};

    fake.ClearLines();
    const std::vector<TreeItem> zhangOnly{zhang};
    for (int command : {0, 1, 2, 23, 25}) Main().OnMenuEvent(command, &selection, -1, 1);
    Main().OnMenuEvent(0, nullptr, -1, 1);
    Main().OnMenuEvent(0, &groupOnly, -1, 1);
    // A multi-party chat needs two contacts.
    Main().OnMenuEvent(23, &zhangOnly, -1, 1);
    Main().OnMenuEvent(25, nullptr, -1, 1);
    EXPECT_EQ(Lines(), (Lines_{L"Conversations.OpenChatDialog(101, 0, 0, 0, \"\")",
                               L"Conversations.OpenChatDialog(101, 1, 0, 0, \"\")",
                               L"Conversations.OpenChatDialog(101, 0, 1, 0, \"\")",
                               L"Conversations.OpenMultiChatDialog(101 102, 0)",
                               L"Conversations.OpenMultiChatDialog(101 102, 1)"}));
}

}  // namespace
}  // namespace quillo::test
