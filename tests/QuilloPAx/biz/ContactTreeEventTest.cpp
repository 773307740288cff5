// The contact trees' events on the fixture's trees: opening, key activation, context menus, in-place renames,
// drags, hovering with the tip card, and the tip card's own events.
#include "QuilloPAx/UI/MenuManager.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/biz/BuddyManage/Contact.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"
#include "QuilloPAx/biz/BuddyManage/ContactsModule.h"
#include "tests/QuilloPAx/biz/ContactTreeFixture.h"

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace quillo::test {
namespace {

// A tip controller that writes what it is asked into a shared log.
class RecordingTips : public IContactTips {
public:
    // The log is held by reference because the code under test owns this object through a
    // unique_ptr, while a test still reads the log after the object has been closed and freed.
    explicit RecordingTips(std::vector<std::wstring>& log) : m_log(log) {}
    void Create() override { m_log.push_back(L"Create"); }
    void Close() override { m_log.push_back(L"Close"); }
    void SetPosition(int x, int y) override {
        m_log.push_back(L"SetPosition " + std::to_wstring(x) + L" " + std::to_wstring(y));
    }
    void ShowTip(const TreeItem& item) override {
        m_log.push_back(L"ShowTip " + std::to_wstring(TreeItemContactId(item)));
        // A copy of the record is kept, and neither Close nor RequestHide resets it, so
        // GetShownItem goes on answering the last item shown.
        shown = item;
    }
    void RequestHide() override { m_log.push_back(L"RequestHide"); }
    std::optional<TreeItem> GetShownItem() const override { return shown; }

    // Public so that a test can put an item on show without calling ShowTip, which would also
    // write to the log.
    std::optional<TreeItem> shown;

private:
    std::vector<std::wstring>& m_log;
};

// Drives the real event sinks of both trees with hand-made tree events and checks what comes out:
// the host's menu events, the core's recorded calls, message box texts and the tip log. The trees
// create their sinks on Attach, the main tree first, and that order is what Event and Sink index
// by. The tip factory, the panel and the loaded controller have to be in place before the trees
// attach, and the trees have to detach before the base fixture clears the controller and the
// panel.
class ContactTreeEvents : public ContactTrees {
protected:
    void SetUp() override {
        ContactTrees::SetUp();
        UseThemedBoxes();
        // Changed before Load, so that the controller already reads the contact in this state.
        core.FindContact(kWang)->relationStatus = 0;  // pending
        // Each call makes a new tip controller, but they share one log, so the order of calls can
        // be compared across them.
        ContactTips::SetFactory([this] { return std::make_unique<RecordingTips>(tipLog); });
        MakeWindow();
        controller.Load();
        tree.Attach(&controller);
        search.Attach(&controller);
        // Event and Sink use indexes 0 and 1 unchecked, so a missing sink has to stop the test
        // here.
        ASSERT_EQ(sinks.size(), 2u);
    }
    void TearDown() override {
        // These two handlers are global and the modal hook captures this fixture, so they are
        // removed before it is destroyed.
        qwin32::SetMenuTrackHandler(nullptr);
        qquilloui::SetModalHook(nullptr);
        Util::CZqMsgBoxController::Instance().CloseAllMsgBox();
        // Detached while the controller, the panel and the tip log still exist. The hover test has
        // detached the main tree itself by now, so Detach also has to cope with a second call.
        search.Detach();
        tree.Detach();
        ContactTips::SetFactory({});
        ContactTrees::TearDown();
    }

    // The tree becomes the owner and frees the sink when it detaches. The raw pointer kept here is
    // only for sending events and must not be used after that.
    std::unique_ptr<CBaseTree::EventSink> MakeSink() {
        auto sink = std::make_unique<CContactTreeEvent>();
        sinks.push_back(sink.get());
        return sink;
    }

    // Sends a tree event to the sink of the main tree (or of the search tree) as the tree control would.
    void Event(unsigned id, WPARAM wparam, LPARAM lparam = 0, bool inSearch = false) {
        // The handler's result is dropped. The tests judge by effects, or by what the handler
        // writes through lparam.
        int result = 0;
        ns_quillo_ui::itree* control = inSearch ? panel.searchTree : panel.contactTree;
        sinks[inSearch ? 1 : 0]->on_event(id, wparam, lparam, result, control->get_control());
    }
    static WPARAM W(HTREEITEM node) { return reinterpret_cast<WPARAM>(node); }
    // The group is part of the key because a contact has one node in each of its groups: kLi has
    // one under kColleagues and another under kFriends.
    HTREEITEM ContactNode(int32_t id, int32_t group) { return tree.FindContactItem(id, group); }
    HTREEITEM GroupNode(int32_t id) { return tree.FindGroupItem(id).node; }

    // Answers the next message boxes with OK (button 2) or Cancel (3), noting each box's text.
    void AnswerBoxes(int button) {
        // The hook stays in place until the next AnswerBoxes or TearDown, so it may answer several
        // boxes or none. It clicks from inside the modal call, which would otherwise wait for a
        // user.
        qquilloui::SetModalHook([this, button](const std::wstring&, ns_quillo_ui::iwindow* box) {
            boxTexts.push_back(box->get_root()->find_child(4)->get_text());
            Click(box->get_root()->find_child(button));
        });
    }
    // Ends the open in-place edit as the user does: the text and Enter, or Esc for null.
    static void EndEdit(const wchar_t* text) {
        // The editor is looked up among the application's widgets, and hidden line edits are
        // passed over so that one left from an earlier edit is not typed into.
        QLineEdit* editor = nullptr;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->isVisible()) editor = edit;
        ASSERT_TRUE(editor);
        if (text) editor->setText(QString::fromWCharArray(text));
        QTest::keyClick(editor, text ? Qt::Key_Return : Qt::Key_Escape);
        InputScript::Pump();
    }
    // Selects exactly these nodes.
    void Select(std::initializer_list<HTREEITEM> nodes) {
        panel.contactTree->set_multi_select(true);
        // Selecting null first drops the earlier selection. The state bit then adds node after
        // node, which needs multi-selection switched on.
        panel.contactTree->select(nullptr);
        for (HTREEITEM node : nodes) panel.contactTree->set_item_state(node, ns_quillo_ui::kNodeSelected,
                                                                         ns_quillo_ui::kNodeSelected);
    }
    // Right-clicks with nothing chosen from the menu; answers the menu file shown.
    std::wstring RightClick() {
        // Zero is what menu tracking returns when the user dismisses the menu, so no command runs.
        // The event carries no node either: the menu follows from the selection alone.
        qwin32::SetMenuTrackHandler([](HMENU, UINT, POINT, HWND) { return 0u; });
        Event(CContactTreeEvent::kRightClick, 0);
        return Sink().GetMenu().GetKey();
    }
    bool Greyed(const wchar_t* command) {
        // Call RightClick first, since this reads the state from the menu that it leaves in the
        // menu manager.
        CMenuManager& menus = CMenuManager::Instance();
        const UINT state = GetMenuState(menus.GetMenuAt(0)->m_hMenu, static_cast<UINT>(menus.GetCommandId(command)),
                                        MF_BYCOMMAND);
        return (state & MF_GRAYED) != 0;
    }
    CContactTreeEvent& Sink(bool inSearch = false) { return *sinks[inSearch ? 1 : 0]; }

    // Not owned; declared before the trees so that it exists whenever their factories push into
    // it.
    std::vector<CContactTreeEvent*> sinks;
    CContactTree tree{[this] { return MakeSink(); }};
    CContactSearchTree search{[this] { return MakeSink(); }};
    std::vector<std::wstring> tipLog;
    std::vector<std::wstring> boxTexts;
};

TEST_F(ContactTreeEvents, DoubleClickOpensAChatOrFirstAsksAboutAContactThatIsNoFriend) {
    Event(CContactTreeEvent::kDoubleClick, W(ContactNode(kZhang, kColleagues)));
    // Command 0 is the chat. The event also names the group of the clicked node, not just the
    // contact.
    EXPECT_EQ(menuEvents, (std::vector<MenuEvent>{{0, {kZhang}, {kColleagues}, -1, 1}}));

    menuEvents.clear();
    AnswerBoxes(3);  // Cancel
    // Cancel has to leave the host without any event, while the box text is still noted. That is
    // why the text is expected twice below, once for each answer.
    Event(CContactTreeEvent::kDoubleClick, W(ContactNode(kWang, kColleagues)));
    EXPECT_TRUE(menuEvents.empty());
    AnswerBoxes(2);  // OK
    Event(CContactTreeEvent::kDoubleClick, W(ContactNode(kWang, kColleagues)));
    EXPECT_EQ(menuEvents, (std::vector<MenuEvent>{{14, {kWang}, {kColleagues}, -1, 1}}));
    EXPECT_EQ(boxTexts, (std::vector<std::wstring>(2, L"对方不是您的好友，您不能向其发送消息，添加对方为好友吗？")));

    // A group node and no node open nothing; the panel's open handler opens like a double click.
    menuEvents.clear();
    // Neither click may open anything: a group node has no contact, and a zero node has no record.
    Event(CContactTreeEvent::kDoubleClick, W(GroupNode(kFriends)));
    Event(CContactTreeEvent::kDoubleClick, 0);
    EXPECT_TRUE(menuEvents.empty());
    ASSERT_TRUE(panel.open);
    panel.open(ContactNode(kAyi, kUngroupedGroupId));  // the search tree registered last: not its node
    // The text is the pinyin of 阿一. It fills the search tree, whose first root item is then that
    // contact.
    search.OnSearchText(L"ayi");
    panel.open(panel.searchTree->get_root_item());
    // A single event shows that the first call of the open handler, with the main tree's node,
    // added nothing.
    EXPECT_EQ(menuEvents, (std::vector<MenuEvent>{{0, {kAyi}, {kUngroupedGroupId}, -1, 1}}));
}

TEST_F(ContactTreeEvents, KeyActivationTogglesAGroupAndOpensAContact) {
    const HTREEITEM friends = GroupNode(kFriends);
    Select({friends});
    // The starting state is read rather than assumed. The first activation has to flip it and the
    // second has to bring it back.
    const bool expanded = (panel.contactTree->get_item_state(friends) & ns_quillo_ui::kNodeExpanded) != 0;
    Event(CContactTreeEvent::kActivate, W(friends));
    EXPECT_NE((panel.contactTree->get_item_state(friends) & ns_quillo_ui::kNodeExpanded) != 0, expanded);
    Event(CContactTreeEvent::kActivate, W(friends));
    EXPECT_EQ((panel.contactTree->get_item_state(friends) & ns_quillo_ui::kNodeExpanded) != 0, expanded);

    Select({ContactNode(kLi, kFriends)});
    Event(CContactTreeEvent::kActivate, W(ContactNode(kLi, kFriends)));
    EXPECT_EQ(menuEvents, (std::vector<MenuEvent>{{0, {kLi}, {kFriends}, -1, 1}}));
    // Two contacts: nothing.
    Select({ContactNode(kLi, kFriends), ContactNode(kZhang, kColleagues)});
    // The event names one contact, yet nothing opens, because two are selected. The event list was
    // not cleared, so its size stays at the 1 from the single contact before.
    Event(CContactTreeEvent::kActivate, W(ContactNode(kLi, kFriends)));
    EXPECT_EQ(menuEvents.size(), 1u);
}

TEST_F(ContactTreeEvents, TheSelectionDecidesTheMenu) {
    // The cases also fix which rule wins. A blocked contact gets the blacklist menu although it
    // sits in an ordinary group, and a group among selected contacts gives the group menu with the
    // contacts dropped from its selection. The 0 expected there is the contact id of a group node.
    const struct {
        std::vector<HTREEITEM> nodes;
        std::wstring menu;
        std::vector<int32_t> contacts;  // of the menu's selection
    } cases[] = {
        {{}, L"blankMenu.xml", {}},
        {{ContactNode(kZhang, kColleagues)}, L"contactMenu.xml", {kZhang}},
        {{ContactNode(kStranger, kStrangerGroupId)}, L"StrangerMenu.xml", {kStranger}},
        {{ContactNode(kZhao, kFriends)}, L"blackListMenu.xml", {kZhao}},
        {{ContactNode(kZhang, kColleagues), GroupNode(kFriends), ContactNode(kLi, kColleagues)},
         L"groupMenu.xml",
         {0}},
        {{ContactNode(kZhang, kColleagues), ContactNode(kLi, kColleagues)}, L"MulContactMenu.xml", {kZhang, kLi}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        // Clears the selection of the previous case, which would otherwise add its nodes to this
        // one.
        panel.contactTree->select(nullptr);
        panel.contactTree->set_multi_select(true);
        for (HTREEITEM node : c.nodes)
            panel.contactTree->set_item_state(node, ns_quillo_ui::kNodeSelected, ns_quillo_ui::kNodeSelected);
        EXPECT_EQ(RightClick(), c.menu);
        std::vector<int32_t> contacts;
        for (const TreeItem& item : Sink().GetMenu().GetSelection()) contacts.push_back(TreeItemContactId(item));
        EXPECT_EQ(contacts, c.contacts);
    }
    // Two online contacts leave the several-contacts chat allowed; a blocked one among them greys it.
    Select({ContactNode(kZhang, kColleagues), ContactNode(kAyi, kUngroupedGroupId)});
    RightClick();
    EXPECT_FALSE(Greyed(L"ID_QUILLO_MUL_SENDMSG"));
    // kZhao has the same online presence as the two contacts above, so the greying can only come
    // from the block.
    Select({ContactNode(kZhang, kColleagues), ContactNode(kZhao, kFriends)});
    RightClick();
    EXPECT_TRUE(Greyed(L"ID_QUILLO_MUL_SENDMSG"));
}

TEST_F(ContactTreeEvents, RenamesSendOnlyWhatTheUserMayChange) {
    AnswerBoxes(2);
    // The node is looked up by group id on each call, so no handle or record from before an
    // earlier rename is reused.
    const auto renameGroup = [this](const wchar_t* label) {
        tree.BeginEdit(*tree.GetItem(GroupNode(kFriends)));
        EndEdit(label);
    };
    core.ClearLines();
    // Six attempts give three boxes and no call to the core. 黑名单 is refused as a system name, 未分组
    // and 同事 as names already taken. The unchanged name, the blank one and Esc end silently.
    renameGroup(L"黑名单");
    renameGroup(L"未分组");
    renameGroup(L"同事");
    renameGroup(L"朋友");  // unchanged
    renameGroup(L"  ");    // blank
    renameGroup(nullptr);  // Esc
    EXPECT_EQ(boxTexts, (std::vector<std::wstring>{L"不能添加和系统默认组名称相同的组。", L"已有相同名称的组。",
                                                   L"已有相同名称的组。"}));
    EXPECT_EQ(core.Lines(), std::vector<std::wstring>());

    renameGroup(L"老友");
    // The second argument, 20, is the id of kFriends: the group is addressed by id, and the new
    // text is the last argument.
    EXPECT_EQ(core.Lines(), (std::vector<std::wstring>{L"ZqUpdateContactGroupName(1, 20, 0, \"老友\")"}));
    // The core's answer of a name that exists shows nothing more.
    EXPECT_TRUE(core.CompleteAsync(L"ZqUpdateContactGroupName", 1));
    EXPECT_EQ(boxTexts.size(), 3u);

    core.ClearLines();
    tree.BeginEdit(*tree.GetItem(ContactNode(kLi, kFriends)));
    EndEdit(L"小李");
    // The contact is addressed by its id, 102, with no group in the call, although it was edited
    // in just one of its two nodes.
    EXPECT_EQ(core.Lines(), (std::vector<std::wstring>{L"ZqSetContactInfo(1, 102, \"小李\", 1)"}));
    EXPECT_TRUE(core.CompleteAsync(L"ZqSetContactInfo", 0));

    // A contact re-placed while its name is edited is found again; one that goes gets nothing sent.
    core.ClearLines();
    tree.BeginEdit(*tree.GetItem(ContactNode(kZhang, kColleagues)));
    // The presence change re-places the node and frees the record the edit began with, so the sink
    // has to find the contact again by its ids.
    core.FindContact(kZhang)->presence = 100;
    CoreChanged(kZhang);
    // Drops whatever the change itself asked of the core, so that just the rename calls are
    // compared at the end.
    core.ClearLines();
    // The end of the edit is sent straight to the sink, with the new text in wparam, rather than
    // typed into the edit box.
    Event(CContactTreeEvent::kEndEdit, reinterpret_cast<WPARAM>(L"小张"), 0);
    tree.BeginEdit(*tree.GetItem(ContactNode(kWang, kColleagues)));
    // Kind 2 is a removal. The text for kWang then has no contact to go to, so the expected lines
    // hold only the call for 101.
    controller.OnContactChanged(kWang, 2);
    Event(CContactTreeEvent::kEndEdit, reinterpret_cast<WPARAM>(L"小王"), 0);
    EXPECT_EQ(core.Lines(), (std::vector<std::wstring>{L"ZqSetContactInfo(1, 101, \"小张\", 1)"}));
}

TEST_F(ContactTreeEvents, OnlyContactsAreDraggedAndTheGroupsFoldForTheDrop) {
    // The groups start open, because otherwise the check that a drag folds them would prove
    // nothing.
    for (HTREEITEM root = panel.contactTree->get_root_item(); root; root = panel.contactTree->get_next_sibling(root))
        panel.contactTree->expand(root, true);
    // The sink answers through this variable. It starts at the opposite of the expected answer
    // both times, so a handler that writes nothing fails.
    int allow = 1;
    Event(CContactTreeEvent::kBeginDrag, W(GroupNode(kFriends)), reinterpret_cast<LPARAM>(&allow));
    EXPECT_EQ(allow, 0);
    // A refused drag must not fold the groups.
    EXPECT_TRUE(tree.HasExpandedGroup());

    allow = 0;
    const HTREEITEM li = ContactNode(kLi, kFriends);
    Event(CContactTreeEvent::kBeginDrag, W(li), reinterpret_cast<LPARAM>(&allow));
    EXPECT_EQ(allow, 1);
    EXPECT_FALSE(tree.HasExpandedGroup());
    // The dragged contact becomes the whole selection: it is the first selected node and no other
    // follows it.
    EXPECT_EQ(panel.contactTree->get_selected(), li);
    EXPECT_EQ(panel.contactTree->get_next_selected(li), nullptr);
}

TEST_F(ContactTreeEvents, HoverPlacesTheTipCardAndLeavingHidesItLater) {
    RECT window{}, row{};
    GetWindowRect(panel.contactTree->get_control()->get_hwnd(), &window);
    const HTREEITEM zhang = ContactNode(kZhang, kColleagues);
    // A row inside a folded group is not laid out, so the group is opened before its contact's
    // rectangle is asked for.
    panel.contactTree->expand(GroupNode(kColleagues), true);
    ASSERT_TRUE(panel.contactTree->get_item_rect(zhang, &row));
    tipLog.clear();
    Event(CContactTreeEvent::kMouseMove, W(zhang));
    Event(CContactTreeEvent::kMouseMove, W(zhang));  // the same node asks once
    // The card goes 240 to the left of the window if that stays above 0, and otherwise to its
    // right edge. A left edge of 300 gives 60; one of 240 gives 0, which is not enough, so the
    // right edge is taken.
    const int x = window.left - 240 > 0 ? window.left - 240 : window.right;
    EXPECT_EQ(tipLog, (std::vector<std::wstring>{L"SetPosition " + std::to_wstring(x) + L" " +
                                                     std::to_wstring(window.top + row.top),
                                                 L"ShowTip " + std::to_wstring(kZhang)}));
    tipLog.clear();
    // Moving onto a group node asks for the hide at once, unlike leaving the tree, which waits.
    Event(CContactTreeEvent::kMouseMove, W(GroupNode(kColleagues)));
    EXPECT_EQ(tipLog, (std::vector<std::wstring>{L"RequestHide"}));

    tipLog.clear();
    Event(CContactTreeEvent::kMouseLeave, 0);
    // One millisecond short of the delay, so nothing may have been asked yet.
    QtUiEnvironment::Ticks().Advance(CContactTreeEvent::kLeaveHideDelayMs - 1);
    InputScript::Pump();
    EXPECT_TRUE(tipLog.empty());
    Event(CContactTreeEvent::kMouseLeave, 0);  // a second leave does not put the hide off
    // This last millisecond completes the delay counted from the first leave. Had the second leave
    // restarted it, almost the whole delay would still be left and the log would be empty.
    QtUiEnvironment::Ticks().Advance(1);
    InputScript::Pump();
    EXPECT_EQ(tipLog, (std::vector<std::wstring>{L"RequestHide"}));

    // A leave just before the tree goes asks nothing of the closed card.
    tipLog.clear();
    Event(CContactTreeEvent::kMouseLeave, 0);
    // Detaching closes the card and has to drop the pending hide too, so the log ends with Close
    // even after the full delay has passed.
    tree.Detach();
    QtUiEnvironment::Ticks().Advance(CContactTreeEvent::kLeaveHideDelayMs);
    InputScript::Pump();
    EXPECT_EQ(tipLog, (std::vector<std::wstring>{L"Close"}));
}

TEST_F(ContactTreeEvents, TheTipCardsButtonLinkAndMouseLeave) {
    // Stands in for the card's window: the sink tells the picture, id 1, and the link, id 2, apart
    // by the control passed with the event.
    auto* card = Make(Window("<control kind=\"picture\" id=\"1\" rect=\"0,0,20,20\"/>"
                             "<control kind=\"link\" id=\"2\" rect=\"0,20,40,40\"/>",
                             100, 100));
    std::vector<std::wstring> log;
    RecordingTips tips(log);
    CContactTipsEvent events;
    events.Attach(&tips);
    int result = 0;
    events.on_event(CContactTipsEvent::kButtonEvent, 0, 0, result, Find(card, 1));  // nothing shown yet
    EXPECT_TRUE(menuEvents.empty());
    // Set directly instead of through ShowTip, so that the log stays empty for the mouse-leave
    // check below.
    tips.shown = TreeItemRef(*tree.GetItem(ContactNode(kZhang, kColleagues)));
    events.on_event(CContactTipsEvent::kButtonEvent, 0, 0, result, Find(card, 1));
    events.on_event(CContactTipsEvent::kLinkEvent, 0, 0, result, Find(card, 2));
    // Events and controls are crossed here: a link event from the picture and a button event from
    // the link. Both must be ignored, so just the two matching pairs before them appear in the
    // result.
    events.on_event(CContactTipsEvent::kLinkEvent, 0, 0, result, Find(card, 1));
    events.on_event(CContactTipsEvent::kButtonEvent, 0, 0, result, Find(card, 2));
    EXPECT_EQ(menuEvents, (std::vector<MenuEvent>{{4, {kZhang}, {kColleagues}, -1, 1},
                                                  {0, {kZhang}, {kColleagues}, -1, 1}}));
    bool handled = false;
    events.on_msg(WM_MOUSELEAVE, 0, 0, handled);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"RequestHide"}));
    events.Detach();
    // After Detach the sink has no tip controller to ask, so the log keeps its single entry.
    events.on_msg(WM_MOUSELEAVE, 0, 0, handled);
    EXPECT_EQ(log.size(), 1u);
}

// The module root on the process's controller, with the fixture's panel.
class ContactModule : public ContactTrees {
protected:
    void SetUp() override {
        ContactTrees::SetUp();
        MakeWindow();
        // This only subscribes the module to the login and logout messages. Trees and contacts
        // come with the login message that a test sends.
        CContact::Instance().RegisterHandlers();
    }
    void TearDown() override {
        // The module is a singleton that outlives the fixture, while its trees use the fixture's
        // panel and windows, so they have to go first.
        CContact::Instance().DestroyTrees();
        ContactTrees::TearDown();
    }
    // The count lives as long as the process, like the closer that raises it, so tests compare
    // differences and not totals.
    static int& Closed() {
        static int closed = 0;
        return closed;
    }
};

TEST_F(ContactModule, TreesAreBuiltAtLoginAndTornDownAtLogoutOrAFailedLogin) {
    static bool closerAdded = false;
    // Added once per process, because a repeated run of this test would otherwise register a
    // second closer and count each logout twice.
    if (!closerAdded) ContactHost::AddLogoutCloser([] { ++Closed(); });
    closerAdded = true;
    CContact& module = CContact::Instance();
    // Both messages have to clean up alike. The second round also shows that a login after a
    // teardown builds everything anew.
    for (const unsigned long end : {LOGOUT_MSG, LOGIN_FAILED_MSG}) {
        SCOPED_TRACE(end);
        // Reset here so that the true expected below can only come from this round's end.
        ContactHost::GroupsReloadFlag() = false;
        const int closed = Closed();
        MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
        ASSERT_TRUE(module.GetContactTree() && module.GetSearchTree());
        // The ungrouped contacts, the three groups and the strangers.
        EXPECT_EQ(TreeRows(*module.GetContactTree(), panel.contactTree, false).size(), 6u);
        EXPECT_EQ(CContactController::Instance().GetContactCount(), 7u);
        ASSERT_TRUE(panel.search);
        // The initials of 张三 find a contact, which shows that the search handler is connected to
        // the panel.
        EXPECT_TRUE(panel.search(L"zs"));

        MsgMgr::Notify(end, boost::any(), false);
        EXPECT_FALSE(module.GetContactTree() || module.GetSearchTree());
        EXPECT_EQ(panel.contactTree->get_count(), 0);
        EXPECT_EQ(CContactController::Instance().GetContactCount(), 0u);
        EXPECT_TRUE(ContactHost::GroupsReloadFlag());
        EXPECT_EQ(Closed(), closed + 1);
    }
    // Without a panel the controller loads and no tree is built; DestroyTrees is safe without trees.
    ContactPanel::Set(nullptr);
    MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
    EXPECT_FALSE(module.GetContactTree());
    EXPECT_EQ(CContactController::Instance().GetContactCount(), 7u);
    // Even with no tree built, the first call has to empty the controller; the second finds
    // nothing left to do.
    module.DestroyTrees();
    module.DestroyTrees();
    EXPECT_EQ(CContactController::Instance().GetContactCount(), 0u);
}

TEST_F(ContactModule, TheShellsLookupsGoThroughTheModule) {
    UiModules::IContactsModule& module = ContactsModule(ContactHost::Get());
    // No login has happened yet, so there is no tree to look in and the answer is 0.
    EXPECT_EQ(module.DraggedContactId(panel.contactTree, nullptr), 0);
    MsgMgr::Notify(LOGIN_SUCCESS_MSG, boost::any(), false);
    CContactTree& tree = *CContact::Instance().GetContactTree();
    const HTREEITEM zhang = tree.FindContactItem(kZhang, kColleagues);
    EXPECT_EQ(module.DraggedContactId(panel.contactTree, zhang), kZhang);
    EXPECT_EQ(module.DraggedContactId(panel.contactTree, tree.FindGroupItem(kColleagues).node), 0);
    // The node is valid, but it belongs to the other tree control, so it must not be taken for a
    // dragged contact.
    EXPECT_EQ(module.DraggedContactId(panel.searchTree, zhang), 0);
    // The number is the contact's sid, which the fixture forms as 360000000 plus the id: 360000000
    // + 101.
    EXPECT_EQ(module.FindContactByText(L"360000101", true), kZhang);
    int32_t code = 0;
    EXPECT_EQ(module.GetContactStatus(kZhang, code), L"在线");
    EXPECT_EQ(code, 8);

    // The shell's rename and fold commands reach the main tree.
    const HTREEITEM colleagues = tree.FindGroupItem(kColleagues).node;
    panel.contactTree->expand(colleagues, true);
    module.CollapseAllGroups();
    EXPECT_FALSE(tree.HasExpandedGroup());
    module.BeginEdit(*tree.GetItem(zhang), true);
    EXPECT_EQ(TreeItemContactId(tree.GetEditedItem()), kZhang);

    module.DestroyTrees();
    // The handle is left over from the destroyed tree. The module has to answer 0 without looking
    // up its record.
    EXPECT_EQ(module.DraggedContactId(panel.contactTree, zhang), 0);
}

}  // namespace
}  // namespace quillo::test
