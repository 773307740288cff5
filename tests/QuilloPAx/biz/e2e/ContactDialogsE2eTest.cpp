// The contact dialogs end to end: the client's main object over the real libzqlib.so signs user A in against the
// local service run in this process, and the contacts module's operations (as the contact tree's menu calls them)
// drive the dialogs over fake pages; B, C and D are bare agents signed in through the library's exports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ImageFixtures.h"
#include <QImage>

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqLogon.h>

#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/biz/Add/AddFriendDlg.h"
#include "QuilloPAx/biz/Add/AddGroupDlg.h"
#include "QuilloPAx/biz/BuddyManage/Contact.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/SubscriptionDlg.h"
#include "tests/QuilloPAx/biz/FakeContactPages.h"
#include "tests/QuilloPAx/biz/e2e/ExportAgent.h"
#include "tests/QuilloPAx/biz/e2e/ServiceE2e.h"
#include "tests/QuilloPAx/biz/e2e/TestContactPanel.h"

namespace quillo::test {
namespace {

// The seed builds this number for C as "1380000000" plus "5", so it falls inside the operator's
// range that Seed() configures.
constexpr wchar_t kMobileC[] = L"13800000005";

// The last contact request an agent heard, by agent.
std::map<int32_t, _ZqAddBuddyApplicationArgs>& Requests() {
    // A function-level static because the listener below is a lambda without captures and can't
    // reach the fixture. It outlives each test, so SetUp clears it.
    static std::map<int32_t, _ZqAddBuddyApplicationArgs> requests;
    return requests;
}
_ZqSessionEventHandlers RequestListener() {
    // Value initialisation leaves the callbacks that are not set here null.
    _ZqSessionEventHandlers handlers{};
    handlers.OnAddBuddyApplication = [](int32_t agent, _ZqAddBuddyApplicationArgs args) {
        args.number = args.desc = nullptr;  // valid during the call only
        // Keyed by the receiving agent, so several agents can share the listener. A second request
        // to the same agent overwrites the first.
        Requests()[agent] = args;
    };
    return handlers;
}

// Fixture that puts the real dialogs on fake pages. The page hooks record each page as it is made,
// so a test sets fields on the fake page and then calls the dialog's handler itself, where a user
// would type and click. Results come back asynchronously and are polled with WaitFor, from the
// controller, the tree, the library's catalog or the client's recorded events.
class ContactDialogsE2e : public ServiceE2e {
protected:
    void SetUp() override {
        Requests().clear();
        sim::TSimStartOptions options;
        // Seed() is virtual and called from SetUp, not from a constructor, so a derived fixture's
        // override takes effect.
        options.seed = Seed();
        SetUpSkinnedService("quillo-contact-dialogs-e2e", options);
        window = Show(Make(Window("<control kind=\"tree\" id=\"1\" rect=\"0,0,200,300\"/>"
                                  "<control kind=\"tree\" id=\"2\" rect=\"200,0,400,300\"/>",
                                  400, 300)),
                      300, 100);
        // Control 1 is the contact tree and control 2 the search tree, matching the ids in the
        // window markup above.
        panel.contactTree = window->get_root()->find_child(1)->get_tree();
        panel.searchTree = window->get_root()->find_child(2)->get_tree();
        StartClient();
        ContactPanel::Set(&panel);
        AnswerBoxesWithFirstButton(boxes, onModal);
        onModal = [](ns_quillo_ui::iwindow* box) {
            // The delete-contact confirmation: OK is control 5.
            box->get_root()->find_child(5)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 5, 0);
        };
        // The raw pointer is kept before ownership passes to the caller. The vector index is
        // therefore the order of opening, and an entry dangles once its dialog has released the
        // page.
        ContactPages::SetHook<IAddFriendPage>([this] {
            auto page = std::make_unique<FakeAddFriendPage>(pageLog);
            addFriendPages.push_back(page.get());
            return page;
        });
        ContactPages::SetHook<ISubscriptionPage>([this] {
            auto page = std::make_unique<FakeSubscriptionPage>(pageLog);
            requestPages.push_back(page.get());
            return page;
        });
        ContactPages::SetHook<IPersonalInfoPage>([this] {
            auto page = std::make_unique<FakePersonalPage>(pageLog);
            personalPages.push_back(page.get());
            return page;
        });
        // Sign-in comes last: the panel, the box answers and the page hooks must be in place
        // before contacts and requests can arrive.
        client->SignIn(kSidA, kPasswordA);
        // Group 1 appearing shows that the contact list has reached the tree. A failed assertion
        // here keeps the test body from running, but TearDown still runs.
        ASSERT_TRUE(WaitFor([] { return CContact::Instance().GetContactTree() && Controller().FindGroup(1); }));
    }
    void TearDown() override {
        qquilloui::SetModalHook(nullptr);
        // Dialogs close while the client still exists. The agents go next, then the client, and
        // only then are the hooks and the panel they used withdrawn.
        CAddFriendDlg::Instance().Close();
        CSubscriptionDlg::CloseAll();
        CPersonController::Instance().CloseAll();
        agents.clear();
        client.reset();
        ContactPages::SetHook<IAddFriendPage>({});
        ContactPages::SetHook<IAddGroupPage>({});
        ContactPages::SetHook<ISubscriptionPage>({});
        ContactPages::SetHook<IPersonalInfoPage>({});
        ContactPages::EmptyReleased();
        // The panel is a member of this fixture, so the global pointer to it has to be cleared
        // before the fixture is destroyed.
        ContactPanel::Set(nullptr);
        ServiceE2e::TearDown();
    }

    // A with 同事, 朋友 (Lee) and 家人; B, C and D know nobody; the operator's mobile numbers are 138...; B has a
    // profile to show.
    virtual sim::TSimSeed Seed() {
        sim::TSimSeed seed = DemoSeed();
        // The range runs from 13800000000 to 13899999999, which covers the numbers given to C and
        // D below.
        seed.service.clientConfig["mobile-no-dist"] = "<r><c><d s=\"13800000000\" e=\"13899999999\"/></c></r>";
        sim::TSimUser& a = seed.users[0];
        a.groups.push_back({3, "家人"});
        a.contacts.erase(a.contacts.begin());
        a.chatFriends.clear();
        sim::TSimUser& b = seed.users[1];
        b.verification.sso = "none";
        b.profile["name"] = "王红";
        b.profile["impresa"] = "忙碌中";
        b.contacts.clear();
        // "5" yields user 100005, sid 900005, mobile 13800000005 and password demo-pass-5, which
        // is C; "6" yields D in the same way.
        for (const char* id : {"5", "6"}) {
            sim::TSimUser user;
            user.userId = std::string("10000") + id;
            user.sid = std::string("90000") + id;
            user.mobile = std::string("1380000000") + id;
            user.password = std::string("demo-pass-") + id;
            user.profile["nickname"] = id[0] == '5' ? "小刚" : "小丁";
            // Growing the vector may move its elements, so the references a and b above must not
            // be used from here on.
            seed.users.push_back(user);
        }
        return seed;
    }

    static CContactController& Controller() { return CContactController::Instance(); }
    static CContactTree& Tree() { return *CContact::Instance().GetContactTree(); }
    static bool WaitFor(const std::function<bool()>& done) { return ClientUnderTest::WaitFor(done); }
    static int32_t Agent() { return Util::CoreCurrentAgent(); }
    // The flag is true when searching by sid; the mobile number lookup in the first test passes
    // false.
    static int32_t ContactOfA(const wchar_t* sid) { return Controller().FindContactByText(sid, true); }
    static std::vector<int32_t> GroupsOf(int32_t contactId) {
        const auto info = Controller().FindContactInfo(contactId);
        // An unknown contact gives an empty list, so a wait can poll this before the contact
        // exists.
        return info ? *info->GetGroupIds() : std::vector<int32_t>{};
    }
    // The node's record of the contact under a group, as the tree's menu hands it to the module.
    static TreeItem ContactEntry(int32_t contactId, int32_t groupId) {
        // Returns a copy, so the entry stays usable after the tree changes. A contact that is not
        // under the group gives a default TreeItem.
        const TreeItem* item = Tree().GetItem(Tree().FindContactItem(contactId, groupId));
        return item ? *item : TreeItem{};
    }
    // A's catalog record of a contact: its relation status and local name.
    static std::pair<int32_t, std::wstring> Catalog(int32_t agent, int32_t contactId) {
        // A status of -1 means there is no record, which keeps it apart from any status read from
        // one.
        std::pair<int32_t, std::wstring> out{-1, L""};
        if (_ZqContactCatalog* record = ZqQueryContactCatalog(agent, contactId)) {
            // The name is copied into the string before the record that owns it is freed.
            out = {record->relationStatus, record->localName ? record->localName : L""};
            ZqFreeContactCatalog(record);
        }
        return out;
    }
    ExportAgent& SignedIn(const wchar_t* sid, const wchar_t* password) {
        // Held by unique_ptr so that the returned reference stays valid when a later call grows
        // the vector. The listener is passed at construction, before sign-in, so no request is
        // missed.
        agents.push_back(std::make_unique<ExportAgent>(sid, password, RequestListener()));
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(agents.back()->SignIn());
        return *agents.back();
    }
    // The add-group window made from a page's new-group button: the name is typed and OK pressed.
    void TypeNewGroup(const std::wstring& name) {
        // Call this before opening the add-group window. The name is captured by value because the
        // hook runs after this function has returned, and the hook stays set until it is replaced
        // or TearDown clears it.
        ContactPages::SetHook<IAddGroupPage>([this, name] {
            return std::make_unique<FakeAddGroupPage>(pageLog, [name](FakeAddGroupPage& page) {
                page.name = name;
                CAddGroupDlg::Instance().onOK();
            });
        });
    }
    // The notices of a type the container was asked to show.
    std::vector<std::wstring> Notices(int type) const {
        std::vector<std::wstring> notices;
        // The closing tag is part of the search text so that a type matches whole: 100 would not
        // match a notice of type 1001.
        const std::wstring tag = L"<LadderWndType>" + std::to_wstring(type) + L"</LadderWndType>";
        for (const std::wstring& line : client->events.Starting(L"OnPopupLadderWindow"))
            if (line.find(tag) != std::wstring::npos) notices.push_back(line);
        return notices;
    }
    static std::wstring Element(const std::wstring& document, const std::wstring& name) {
        const size_t start = document.find(L"<" + name + L">");
        const size_t end = document.find(L"</" + name + L">");
        if (start == std::wstring::npos || end == std::wstring::npos) return L"";
        // The 2 stands for the angle brackets of the opening tag. For "<Info>小红</Info>" start is 0
        // and end is 8, so 2 characters are taken from position 6. Only the first element of that
        // name is read.
        return document.substr(start + name.size() + 2, end - start - name.size() - 2);
    }
    static std::vector<uint8_t> Png(QRgb colour) { return images::PlainPng(16, 16, colour); }
    static QRgb Colour(const std::shared_ptr<CImage>& image) {
        // A missing image gives 0, which is also what a black pixel gives, so tests should use
        // another colour. The value is in COLORREF order: RGB(200, 30, 40) is 0x281EC8, while qRgb
        // of the same colour is 0xFFC81E28.
        return image && !image->IsNull() ? image->GetPixel(1, 1) : 0;
    }

    ns_quillo_ui::iwindow* window = nullptr;
    TestContactPanel panel;
    // boxes collects the texts of the message boxes shown; an empty list at the end of a test
    // means no error was reported.
    std::vector<std::wstring> boxes, pageLog;
    std::function<void(ns_quillo_ui::iwindow*)> onModal;
    // These pointers don't own their pages; see the hooks in SetUp.
    std::vector<FakeAddFriendPage*> addFriendPages;
    std::vector<FakeSubscriptionPage*> requestPages;
    std::vector<FakePersonalPage*> personalPages;
    std::vector<std::unique_ptr<ExportAgent>> agents;
};

// A adds C by mobile number into a group made from the add-contact window; the lookup shows C's nickname and
// portrait; C accepts, and A sees C agreed with the notice carrying C's portrait.
TEST_F(ContactDialogsE2e, AContactAddedByMobileNumberIsLookedUpAndConfirmed) {
    ExportAgent& c = SignedIn(L"900005", L"demo-pass-5");
    const std::vector<uint8_t> portrait = Png(qRgb(200, 30, 40));
    // The portrait must be on the service before A looks C up, or the lookup below would have no
    // picture to show.
    ASSERT_EQ(c.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) {
        return ZqUpdatePortrait(args, static_cast<int32_t>(portrait.size()), portrait.data(), done);
    }), 0);

    UiModules::Contacts().ShowAddFriend(-1, L"", L"");
    ASSERT_EQ(addFriendPages.size(), 1u);
    FakeAddFriendPage& page = *addFriendPages[0];
    // The page doesn't list groups by id: 家人 has id 3 and comes first, 同事 has id 1 and comes last.
    EXPECT_EQ(page.groups, (std::vector<std::wstring>{L"家人", L"朋友", L"同事"}));
    page.mobile = kMobileC;
    // Setting the field on the fake page raises no edit event, so the handler is called directly.
    CAddFriendDlg::Instance().OnMobileTextChanged();
    // Waits for name and portrait together, since either may still be outstanding when the other
    // is shown.
    ASSERT_TRUE(WaitFor([&] { return page.localName == L"小刚" && Colour(page.portrait) == RGB(200, 30, 40); }))
        << "name " << page.localName << ", notice " << page.notice << ", colour " << std::hex << Colour(page.portrait)
        << ", portraits " << page.portraits << ", shown " << page.contactShown;

    TypeNewGroup(L"新朋友");
    CAddFriendDlg::Instance().OpenAddGroup();
    // Three seeded groups plus the new one. The index is checked next because a negative one cast
    // to size_t would read far outside the list.
    ASSERT_TRUE(WaitFor([&] { return page.groups.size() == 4; }));
    ASSERT_GE(page.groupIndex, 0);
    EXPECT_EQ(page.groups[static_cast<size_t>(page.groupIndex)], L"新朋友");
    // Read before onOK, which closes the dialog; page must not be used after that either.
    const int32_t newGroup = CAddFriendDlg::Instance().SelectedGroupId();

    CAddFriendDlg::Instance().onOK();
    EXPECT_FALSE(CAddFriendDlg::Instance().IsOpen());
    // count() is used because operator[] would insert an empty request and hide that none had
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return Requests().count(c.agent) != 0; }));
    // This is C's own contact id for A. Ids belong to one agent's list, so A's id for C is looked
    // up separately below.
    const int32_t requester = Requests()[c.agent].contactId;
    ASSERT_EQ(c.Call([&](_ZqAsyncArgs args, ZqAsyncCompletion done) {
        return ZqHandleContactRequest(args, 1, requester, L"", 0, 0, done);
    }), 0);

    // Type 1002 is the notice that a contact agreed; type 1001, used in the next test, announces
    // an incoming request.
    ASSERT_TRUE(WaitFor([&] { return !Notices(1002).empty(); }));
    const int32_t cOfA = Controller().FindContactByText(kMobileC, false);
    ASSERT_GT(cOfA, 0);
    // Relation status 1 is a confirmed contact.
    EXPECT_EQ(Catalog(Agent(), cOfA).first, 1);
    EXPECT_EQ(GroupsOf(cOfA), std::vector<int32_t>{newGroup});
    // The notice carries a path, so the picture is loaded from disk. QImage yields qRgb order,
    // unlike Colour().
    const QImage shown(QString::fromStdWString(Element(Notices(1002).front(), L"ImagePath")));
    ASSERT_FALSE(shown.isNull()) << Notices(1002).front();
    EXPECT_EQ(shown.pixel(1, 1), qRgb(200, 30, 40));
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// B's request reaches A's request window; A accepts into a group made there, with a local name, and both lists
// agree. D's request A refuses with blocking, which puts D on A's blacklist.
TEST_F(ContactDialogsE2e, RequestsAreAcceptedIntoANewGroupOrRefusedWithBlocking) {
    ExportAgent& b = SignedIn(L"900002", L"demo-pass-2");
    ExportAgent& d = SignedIn(L"900006", L"demo-pass-6");
    auto request = [](ExportAgent& from, const wchar_t* name) {
        const _ZqAddBuddyEntry entry{1, kSidA, L"", name, 0, 0};
        // The completion is ignored: a result of 0 only shows that the call was started, and
        // delivery is proved by A's request window opening.
        return ZqAddBuddy(_ZqAsyncArgs{from.agent, 0, 0}, &entry, 1, [](_ZqAsyncArgs, _ZqAddBuddiesResult) {});
    };
    ASSERT_EQ(request(b, L"小红"), 0);
    ASSERT_TRUE(WaitFor([&] { return requestPages.size() == 1; }));
    FakeSubscriptionPage& fromB = *requestPages[0];
    // Copied out of the page because this id addresses the dialog in every later call, including
    // those after the page is gone.
    const int32_t bOfA = fromB.requester;
    EXPECT_EQ(fromB.title, L"来自小红的邀请函");
    ASSERT_EQ(Notices(1001).size(), 1u);
    EXPECT_EQ(Element(Notices(1001)[0], L"Info"), L"小红");

    TypeNewGroup(L"A组");
    CSubscriptionDlg::OpenAddGroup(bOfA);
    ASSERT_TRUE(WaitFor([&] { return fromB.groups.size() == 4; }));
    ASSERT_GE(fromB.groupIndex, 0);
    EXPECT_EQ(fromB.groups[static_cast<size_t>(fromB.groupIndex)], L"A组");
    // Accept() carries out whatever answer the page holds: 1 accepts the request, and 2, used for
    // D below, refuses it.
    fromB.answer = 1;
    fromB.localName = L"红红";
    CSubscriptionDlg::Accept(bOfA);
    EXPECT_EQ(CSubscriptionDlg::OpenCount(), 0u);
    // The status, the local name and the group can arrive separately, so all are awaited before
    // the group id is read.
    ASSERT_TRUE(WaitFor([&] {
        return Catalog(Agent(), bOfA) == std::make_pair(1, std::wstring(L"红红")) && GroupsOf(bOfA).size() == 1;
    }));
    const auto groupA = Controller().FindGroup(GroupsOf(bOfA)[0]);
    ASSERT_TRUE(groupA);
    EXPECT_EQ(*groupA->GetName(), L"A组");
    EXPECT_TRUE(Tree().FindContactItem(bOfA, groupA->GetId()));
    // B's list has its own id for A, found by user id, and must reach the confirmed status too.
    const int32_t aOfB = b.ContactId(L"100001");
    ASSERT_GT(aOfB, 0);
    ASSERT_TRUE(WaitFor([&] { return Catalog(b.agent, aOfB).first == 1; }));

    ASSERT_EQ(request(d, L"小丁"), 0);
    ASSERT_TRUE(WaitFor([&] { return requestPages.size() == 2; }));
    FakeSubscriptionPage& fromD = *requestPages[1];
    const int32_t dOfA = fromD.requester;
    fromD.answer = 2;
    fromD.block = true;
    CSubscriptionDlg::Accept(dOfA);  // the page goes with its window
    ASSERT_TRUE(WaitFor([&] {
        // Each poll queries the list afresh and frees it. An entry may have no user id, hence the
        // null check before the comparison.
        bool blocked = false;
        if (_ZqBlacklist* list = ZqQueryBlacklist(Agent())) {
            for (int32_t i = 0; i < list->count; ++i)
                blocked |= list->entries[i].userId && std::wstring(list->entries[i].userId) == L"100006";
            ZqFreeBlacklist(list);
        }
        return blocked;
    }));
    // Catalog() returns -1 when there is no record, so this holds whether D is absent or merely
    // unconfirmed.
    EXPECT_NE(Catalog(Agent(), dOfA).first, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A knows B (小红, in 同事) and C (in 家人).
class ContactMenuE2e : public ContactDialogsE2e {
protected:
    sim::TSimSeed Seed() override {
        // The base seed removed both sides' contacts, so B and C are added back here, B in group 1
        // and C in group 3.
        sim::TSimSeed seed = ContactDialogsE2e::Seed();
        sim::TSimContact b;
        b.userId = "100002";
        b.uri = "sip:900002@example.com;p=100002";
        b.localName = "小红";
        b.groups = {1};
        b.nickname = "小红";
        sim::TSimContact c;
        c.userId = "100005";
        c.uri = "sip:900005@example.com;p=100005";
        c.groups = {3};
        c.nickname = "小刚";
        seed.users[0].contacts.push_back(b);
        seed.users[0].contacts.push_back(c);
        return seed;
    }
};

// The tree menu's commands through the contacts module: B copied, moved and removed from a group; a non-empty
// group's deletion refused, C deleted after confirmation, the emptied group deleted; B's details shown.
TEST_F(ContactMenuE2e, ContactsMoveBetweenGroupsAndContactsAndGroupsAreDeleted) {
    UiModules::IContactsModule& module = UiModules::Contacts();
    ASSERT_TRUE(WaitFor([] { return ContactOfA(L"900002") > 0 && ContactOfA(L"900005") > 0; }));
    const int32_t b = ContactOfA(L"900002");
    const int32_t c = ContactOfA(L"900005");
    // The ids come from the controller, while the commands below take entries from tree nodes, so
    // the nodes are awaited as well.
    ASSERT_TRUE(WaitFor([&] { return Tree().FindContactItem(b, 1) && Tree().FindContactItem(c, 3); }));

    // B's groups go from {1} to {1, 2} by the copy, to {2, 3} by the move out of 1, and to {3} by
    // the removal from 2. Each step is awaited because the next starts from its result.
    module.CopyContactToGroup(ContactEntry(b, 1), 2);
    ASSERT_TRUE(WaitFor([&] { return GroupsOf(b) == std::vector<int32_t>{1, 2}; }));
    module.MoveContactToGroup(ContactEntry(b, 1), 3);
    ASSERT_TRUE(WaitFor([&] { return GroupsOf(b) == std::vector<int32_t>{2, 3}; }));
    module.DeleteContactFromGroup(ContactEntry(b, 2), 2);
    ASSERT_TRUE(WaitFor([&] { return GroupsOf(b) == std::vector<int32_t>{3} && Tree().FindContactItem(b, 3); }));

    const TreeItem family = *Tree().GetItem(Tree().FindGroupItem(3).node);
    // The first argument is 2 for a group and 1 for a contact. Group 3 still holds B and C, so the
    // confirmation is followed by an error box.
    module.DeleteWithConfirmation(2, family, client->window);
    ASSERT_TRUE(WaitFor([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[0], L"Quillo企业版: 确认删除该组吗？");
    // Only the start of the text is compared, leaving the error number open.
    EXPECT_EQ(boxes[1].rfind(L"提示: 删除组失败! errorid = ", 0), 0u) << boxes[1];
    EXPECT_TRUE(Controller().FindGroup(3));

    std::vector<int> deleted;
    // Declared after deleted, so it disconnects before the vector its handler refers to is
    // destroyed.
    boost::signals2::scoped_connection link = MsgMgr::Connect(
        DELETE_NOTICE_DONE_MSG,
        [&](unsigned long, boost::any value) { deleted.push_back(boost::any_cast<int>(value)); }, -1);
    // This confirmation is a modal window answered by onModal, which presses control 5, and it
    // adds nothing to boxes.
    module.DeleteWithConfirmation(1, ContactEntry(c, 3), client->window);
    ASSERT_TRUE(WaitFor([&] { return !deleted.empty() && !Controller().FindContactInfo(c); }));
    EXPECT_EQ(deleted, std::vector<int>{c});
    // With C deleted, moving B out leaves group 3 empty, so this time its deletion succeeds.
    module.MoveContactToGroup(ContactEntry(b, 3), 1);
    ASSERT_TRUE(WaitFor([&] { return GroupsOf(b) == std::vector<int32_t>{1}; }));
    module.DeleteWithConfirmation(2, *Tree().GetItem(Tree().FindGroupItem(3).node), client->window);
    ASSERT_TRUE(WaitFor([&] { return !Controller().FindGroup(3) && !Tree().FindGroupItem(3).node; }));
    // Two boxes from the refused deletion plus one confirmation for the successful one.
    EXPECT_EQ(boxes.size(), 3u);

    module.ShowPersonalInfo(b);
    ASSERT_TRUE(WaitFor([&] { return personalPages.size() == 1 && personalPages[0]->basic.size() == 12; }));
    const FakePersonalPage& info = *personalPages[0];
    EXPECT_EQ(info.title, L"个人资料 - 小红");
    // The first three of the twelve values are skipped, leaving nine. 王红 and 忙碌中 come from B's
    // seeded profile, and 同事 is there because B was moved back to group 1.
    EXPECT_EQ(std::vector<std::wstring>(info.basic.begin() + 3, info.basic.end()),
              (std::vector<std::wstring>{L"900002", L"小红", L"王红", L"保密", L"", L"", L"忙碌中", L"同事", L"100002"}));
}

}  // namespace
}  // namespace quillo::test
