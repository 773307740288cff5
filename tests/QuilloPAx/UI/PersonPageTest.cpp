// The main contact panel inside a container window: its views, its buttons and links, the search box over the
// real contact and search trees, drops of dragged rows, and the group tree's tooltip and portraits. The views are
// grabbed and compared with reference/.
#include <ole2.h>
#include <qwin32ui.h>
#include <shellapi.h>

#include <atlcomcli.h>

#include <algorithm>
#include <cstring>

#include "QuilloPAx/UI/PersonMainDropTarget.h"
#include "QuilloPAx/UI/person_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTreeEvent.h"
#include "tests/QuilloPAx/biz/ContactTreeFixture.h"
#include "tests/support/RecordingUrlOpener.h"
#include "tests/support/fakezq/RecordingQuilloMain.h"
#include "tests/support/fakezq/RecordingUiModules.h"

namespace quillo::test {
namespace {

// Runs the contact panel as a child of a real top-level window and checks it from outside: clicks,
// typing and drags go in, and the visible panels, recorded calls and grabbed pictures come out.
// The host callbacks and the recording main object store what the panel asks for, so no real login
// or chat takes place. SignIn must come before a test that needs rows, since it loads the contacts
// and attaches both trees to the page's tree controls. A derived fixture adds group rows by hand
// for the tooltip and portrait test.
class PersonPage : public ContactTrees {
protected:
    void SetUp() override {
        ContactTrees::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QuilloPanelContainer";
        // The result isn't checked. If an earlier test in the same process has registered the
        // name, the call fails and the existing class serves.
        RegisterClassW(&wc);
        container = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 40, 40, 300, 640, nullptr,
                                    nullptr, nullptr, nullptr);
        ShowWindow(container, SW_SHOW);
        page = std::make_unique<person_page>();
        // The callbacks capture this fixture, so the page must be gone before the fixture is;
        // TearDown resets it. The host is set before create, so it is in place for anything the
        // page reports from then on.
        page->set_host({&main, [this] { ++cancels; },
                        [this](unsigned long kind, const wchar_t* text) {
                            // A null text is written as (null) to keep it apart from an empty one:
                            // kind 1 gives "1,(null)" or "1,".
                            commonEvents.push_back(std::to_wstring(kind) + L"," + (text ? text : L"(null)"));
                        }});
        ASSERT_TRUE(page->create(installDir.wstring(), container));
        ContactPanel::Set(page.get());
        InputScript::Pump();
    }
    void TearDown() override {
        // Taken down in the reverse order of use: the trees let go of the controller and the
        // page's controls, then the data is cleared, then the page goes. The container is last
        // because destroying it would destroy the page's window with it.
        search.Detach();
        tree.Detach();
        controller.Clear();
        page.reset();
        DestroyWindow(container);
        ContactTrees::TearDown();
    }
    // Signs in as the login controller reports it: the trees are filled and the contact view shows.
    void SignIn() {
        // The contacts are loaded before the trees attach and before the view shows, so the first
        // picture already has its rows.
        controller.Load();
        tree.Attach(&controller);
        search.Attach(&controller);
        page->show_contacts_panel();
        InputScript::Pump();
    }
    ns_quillo_ui::icontrol* Control(int id) { return page->get_window()->get_root()->find_child(id); }
    bool Shows(int id) { return Control(id)->is_visible(); }
    QImage View() {
        // Pending paints and layout are handled first, or the grab could show the state before the
        // last action.
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(page->get_window()->get_hwnd(), &image));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // A row's middle in the page window's client coordinates.
    POINT RowPoint(ns_quillo_ui::itree* t, HTREEITEM node, int dx = 40) {
        RECT r{};
        EXPECT_TRUE(t->get_item_rect(node, &r));
        return POINT{r.left + dx, (r.top + r.bottom) / 2};
    }
    POINT Screen(POINT client) {
        // The point is passed by value, so the caller's client point stays unchanged.
        ClientToScreen(page->get_window()->get_hwnd(), &client);
        return client;
    }

    RecordingQuilloMain main;
    HWND container = nullptr;
    std::unique_ptr<person_page> page;
    int cancels = 0;
    std::vector<std::wstring> commonEvents;
    // Each tree has its own factory, which makes a new event object at each call, so the two trees
    // share none.
    CContactTree tree{[] { return std::make_unique<CContactTreeEvent>(); }};
    CContactSearchTree search{[] { return std::make_unique<CContactTreeEvent>(); }};
};

TEST_F(PersonPage, EachViewShowsExactlyItsPanels) {
    const int panels[] = {person_page::kLoginPanel, person_page::kLoggingInPanel, person_page::kDrawer,
                          person_page::kSearch, person_page::kNotKrvnPanel};
    struct Case {
        const char* view;
        std::function<void()> show;
        std::vector<bool> shown;  // in the order of panels
    };
    // The order matters: the login view comes last, right after the contact view, and so also
    // proves that the drawer and the search box are hidden again.
    const Case cases[] = {
        {"panel_logging_in", [&] { page->show_logging_in_panel(); }, {false, true, false, false, false}},
        {"panel_not_krvn", [&] { page->show_not_krvn_panel(); }, {false, false, false, false, true}},
        {"panel_contacts", [&] { SignIn(); }, {false, false, true, true, false}},
        {"panel_login", [&] { page->show_login_panel(); }, {true, false, false, false, false}},
    };
    // After create only the login view shows.
    for (int id : panels) EXPECT_EQ(Shows(id), id == person_page::kLoginPanel) << id;
    for (const Case& c : cases) {
        c.show();
        for (size_t i = 0; i < std::size(panels); ++i) EXPECT_EQ(Shows(panels[i]), c.shown[i]) << c.view << " " << panels[i];
        // The result list and the no-match panel belong to a running search, so none of the plain
        // views may show them, not even the contact view.
        EXPECT_FALSE(page->get_search_tree()->get_control()->is_visible()) << c.view;
        EXPECT_FALSE(page->get_no_result_panel()->is_visible()) << c.view;
        ExpectMatchesReference(View(), c.view);
    }
}

TEST_F(PersonPage, TheLoginButtonSignsInAndCancelReturnsToTheLoginView) {
    Click(Control(person_page::kLoginButton));
    EXPECT_TRUE(Shows(person_page::kLoggingInPanel));
    // The recorder only notes the login and doesn't answer it, so the page stays in the logging-in
    // view until it is cancelled.
    EXPECT_EQ(main.calls, (std::vector<std::wstring>{L"Login"}));
    Click(Control(person_page::kCancelLogin));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(Shows(person_page::kLoginPanel));
    EXPECT_FALSE(Shows(person_page::kLoggingInPanel));
    // The callback adapter's cancellation (a refused logon) does the same.
    page->show_logging_in_panel();
    // Cancelling from outside takes the same path as the button: the host's callback runs once
    // more, making two, and the login view returns.
    page->CancelLogon();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(Shows(person_page::kLoginPanel));
}

TEST_F(PersonPage, TheHelpLinkOpensTheInstalledPageAndTheOtherLinkRaisesTheCommonEvent) {
    RecordingUrlOpener opener(dir / "opener");
    // Links go to the recording program from here on. The setting is process-wide, so it is put
    // back as soon as the argument has been read.
    qwin32::SetShellOpener(std::filesystem::path(opener.Path()).wstring());
    page->show_not_krvn_panel();
    InputScript::Pump();
    Click(Control(person_page::kHelpLink));
    EXPECT_EQ(opener.TakeArguments(), (std::vector<std::string>{(installDir / "help" / "5_1.html").string()}));
    qwin32::SetShellOpener(L"xdg-open");
    Click(Control(person_page::kCommonEventLink));
    // The text is empty but not null, otherwise the record would read "1,(null)".
    EXPECT_EQ(commonEvents, (std::vector<std::wstring>{L"1,"}));
}

TEST_F(PersonPage, TypingFiltersTheContactsAndEnterOpensTheFirstMatch) {
    ns_quillo_ui::icontrol* edit = page->get_search_edit();
    ns_quillo_ui::icontrol* results = page->get_search_tree()->get_control();
    // Three things share the space below the search box: the drawer, the result list and the
    // no-match panel. The text decides which one shows, and the steps below go through all of
    // them.
    ns_quillo_ui::icontrol* drawer = Control(person_page::kDrawer);
    // Before the search tree registers, typing changes nothing on screen.
    page->show_contacts_panel();
    InputScript::Pump();
    Click(edit);
    input.Commit(L"z");
    EXPECT_TRUE(drawer->is_visible());
    EXPECT_FALSE(results->is_visible());
    // The box is emptied before signing in, so the search tree doesn't start with a leftover "z".
    edit->set_text(L"");
    SignIn();

    Click(edit);
    // The letters are the initials of Zhang San, so the filter finds a Chinese name by the first
    // letters of its pronunciation.
    input.Commit(L"zs");
    EXPECT_TRUE(results->is_visible());
    EXPECT_FALSE(drawer->is_visible());
    const HTREEITEM first = page->get_search_tree()->get_root_item();
    ASSERT_TRUE(first);
    EXPECT_EQ(search.GetItem(first)->data.contact.name, L"张三");
    ExpectMatchesReference(View(), "panel_search");

    // Setting the text from code filters just as typing does.
    edit->set_text(L"qqq");
    InputScript::Pump();
    EXPECT_FALSE(results->is_visible());
    EXPECT_FALSE(drawer->is_visible());
    EXPECT_TRUE(page->get_no_result_panel()->is_visible());
    input.Keys("Enter");  // nothing to open
    // With no match, Enter keeps the text, so the user can go on editing it.
    EXPECT_EQ(edit->get_text(), L"qqq");

    edit->set_text(L"");
    InputScript::Pump();
    EXPECT_TRUE(drawer->is_visible());
    EXPECT_FALSE(page->get_no_result_panel()->is_visible());

    // Filtering alone, and Enter without a match, have opened nothing so far. This makes the
    // single event counted below the work of the last Enter.
    EXPECT_TRUE(menuEvents.empty());

    // Enter opens the first match and empties the box, which brings the drawer back.
    Click(edit);
    input.Commit(L"zs");
    input.Keys("Enter");
    EXPECT_EQ(edit->get_text(), L"");
    EXPECT_TRUE(drawer->is_visible());
    ASSERT_EQ(menuEvents.size(), 1u);
    EXPECT_EQ(menuEvents[0].contacts, (std::vector<int32_t>{kZhang}));
}

TEST_F(PersonPage, OnlyAContactRowDroppedOnAContactGroupMovesOrCopiesIt) {
    SignIn();
    ns_quillo_ui::itree* contacts = page->get_contact_tree();
    // A row in a folded group has no place on screen, so both groups are opened before their rows
    // are dragged or aimed at.
    contacts->expand(tree.FindGroupItem(kColleagues).node, true);
    contacts->expand(tree.FindGroupItem(kFriends).node, true);
    InputScript::Pump();
    auto* target = static_cast<IDropTarget*>(page->get_drop_target());
    ASSERT_TRUE(target);
    // Drags as the tree starts them: QuilloUI's token of the row.
    std::vector<std::string> drags;
    // The starter receives the row's bytes in place of a real drag, so the test can hand them to
    // the drop target itself, as often as it likes.
    qquilloui::SetDragStarter([&](const std::wstring&, const std::string& bytes) { drags.push_back(bytes); });
    auto dragFrom = [&](HTREEITEM node) {
        drags.clear();
        const POINT from = Screen(RowPoint(contacts, node));
        // The pointer moves 5 across and 30 down with the button held, far enough for the tree to
        // begin a drag.
        input.Drag(from, POINT{from.x + 5, from.y + 30});
        EXPECT_EQ(drags.size(), 1u);
        return drags.empty() ? std::string() : drags[0];
    };
    auto dataOf = [](const std::string& token, CLIPFORMAT format) {
        CComPtr<IDataObject> data;
        // Attach takes over the reference of the new object without adding one, so it is released
        // with the last pointer to it.
        data.Attach(qwin32::NewDataObject());
        STGMEDIUM medium{};
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, token.size());
        std::memcpy(GlobalLock(medium.hGlobal), token.data(), token.size());
        GlobalUnlock(medium.hGlobal);
        FORMATETC f{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        // TRUE hands the memory block to the data object, which frees it, so it must not be freed
        // here.
        data->SetData(&f, &medium, TRUE);
        return data;
    };
    const std::string zhang = dragFrom(tree.FindContactItem(kZhang, kColleagues));
    // The starter writes into this test's vector, so it is taken out whenever no drag is expected.
    qquilloui::SetDragStarter(nullptr);
    // The press of a drag is a click on the row, which may fold the groups again.
    contacts->expand(tree.FindGroupItem(kFriends).node, true);
    InputScript::Pump();
    const CLIPFORMAT format = CPersonMainDropTarget::TreeDragFormat();
    const HTREEITEM friends = tree.FindGroupItem(kFriends).node;
    const HTREEITEM strangers = tree.FindGroupItem(kStrangerGroupId).node;
    ASSERT_TRUE(friends && strangers);

    struct Over {
        const char* where;
        POINT point;
        DWORD keys;
        bool treeFormat;
        DWORD effect;
    };
    const Over table[] = {
        {"a contact row", RowPoint(contacts, tree.FindContactItem(kLi, kFriends)), 0, true, DROPEFFECT_NONE},
        {"the strangers", RowPoint(contacts, strangers), 0, true, DROPEFFECT_NONE},
        {"a group", RowPoint(contacts, friends), 0, true, DROPEFFECT_MOVE},
        {"a group with Ctrl", RowPoint(contacts, friends), MK_CONTROL, true, DROPEFFECT_COPY},
        {"a group, other data", RowPoint(contacts, friends), 0, false, DROPEFFECT_NONE},
    };
    for (const Over& o : table) {
        // The last row of the table sends the same bytes under CF_TEXT, which shows that the
        // format is checked and not just the content.
        CComPtr<IDataObject> data = dataOf(zhang, o.treeFormat ? format : static_cast<CLIPFORMAT>(CF_TEXT));
        const POINT at = Screen(o.point);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(data, o.keys, POINTL{at.x, at.y}, &effect);
        // The effect goes in as what the source allows and comes out as the choice, so it is set
        // again before each call.
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        // DragOver passes no data object, so the target has to remember from DragEnter whether the
        // data was acceptable.
        EXPECT_EQ(target->DragOver(o.keys, POINTL{at.x, at.y}, &effect), S_OK);
        EXPECT_EQ(effect, o.effect) << o.where;
        // Leaving ends this drag, so what the target has remembered doesn't reach the next row of
        // the table.
        target->DragLeave();
    }

    // Enters and drops with no DragOver in between, so Drop has to work out the place and the keys
    // from its own arguments.
    auto drop = [&](const std::string& token, POINT client, DWORD keys) {
        CComPtr<IDataObject> data = dataOf(token, format);
        const POINT at = Screen(client);
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(data, keys, POINTL{at.x, at.y}, &effect);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->Drop(data, keys, POINTL{at.x, at.y}, &effect);
    };
    // Onto a group, or onto a contact of it: moved there; with Ctrl copied.
    drop(zhang, RowPoint(contacts, friends), 0);
    drop(zhang, RowPoint(contacts, tree.FindContactItem(kLi, kFriends)), MK_CONTROL);
    drop(zhang, RowPoint(contacts, strangers), 0);
    // Three drops make two calls: 9 for the move and 8 for the copy with Ctrl. The drop on the
    // strangers adds nothing. The middle drop was on a contact's row and counted for the group it
    // is in.
    EXPECT_EQ(main.calls, (std::vector<std::wstring>{L"OnMenuEvent(9, 20, 0)", L"OnMenuEvent(8, 20, 0)"}));
    main.calls.clear();

    // A stranger is offered for adding to the group; a dragged group row and a deleted row do nothing.
    qquilloui::SetDragStarter([&](const std::wstring&, const std::string& bytes) { drags.push_back(bytes); });
    contacts->expand(strangers, true);
    InputScript::Pump();
    const std::string stranger = dragFrom(tree.FindContactItem(kStranger, kStrangerGroupId));
    // The stranger's bytes are still in the vector, and without this the group row's drag would
    // read them as its own.
    drags.clear();
    contacts->expand(friends, true);
    InputScript::Pump();
    const POINT from = Screen(RowPoint(contacts, friends));
    // Done by hand and not through dragFrom, which expects exactly one drag; here a group row may
    // start one or not.
    input.Drag(from, POINT{from.x + 5, from.y + 30});
    const std::string group = drags.empty() ? std::string() : drags[0];
    qquilloui::SetDragStarter(nullptr);
    drop(stranger, RowPoint(contacts, friends), 0);
    drop(group, RowPoint(contacts, tree.FindGroupItem(kColleagues).node), 0);
    // The stranger's drop alone has made a call, with 14 in place of the move's 9.
    EXPECT_EQ(main.calls, (std::vector<std::wstring>{L"OnMenuEvent(14, 20, 1)"}));
    main.calls.clear();
    // The place is taken while the row still exists. After the trees have detached, the old bytes
    // name a row that is gone, and the drop must find that out without calling anything.
    const POINT onFriends = RowPoint(contacts, friends);
    search.Detach();
    tree.Detach();
    drop(zhang, onFriends, 0);
    EXPECT_TRUE(main.calls.empty());
}

// Group rows as the group tree inserts them: a group heading a member with a role icon and tip.
class PersonPageGroups : public PersonPage {
protected:
    HTREEITEM Insert(HTREEITEM parent, TreeItem item, int height) {
        // The row keeps a bare pointer to its record. Each record is allocated on its own, so its
        // address holds when the vector grows, and the page with its rows is destroyed in TearDown
        // before the vector.
        records.push_back(std::make_unique<TreeItem>(std::move(item)));
        ns_quillo_ui::tree_insert row;
        row.style = records.back()->kind == TreeItem::kGroup ? ns_quillo_ui::kTreeGroupRow : 0;
        row.text = L"";
        row.item_data = reinterpret_cast<INT_PTR>(records.back().get());
        row.row_height = height;
        return page->get_group_tree()->insert_item(row, parent, TVI_LAST);
    }
    std::vector<std::unique_ptr<TreeItem>> records;
};

TEST_F(PersonPageGroups, TheTooltipShowsOnlyOverAMembersRoleIconAndPortraitsActForTheirRows) {
    RecordingUiModules modules;
    SignIn();
    // The group tree sits in the drawer's second section and must be opened before its rows can be
    // pointed at or grabbed.
    Control(person_page::kDrawer)->get_drawer()->open_section(1);
    ns_quillo_ui::itree* groups = page->get_group_tree();
    TreeItem group;
    group.kind = TreeItem::kGroup;
    group.data.kind = TreeItemData::kGroup;
    group.data.groupName = L"技术交流群";
    group.data.secondText = L"第一行\r\n\r\n第二行\r\n第三行";
    const HTREEITEM groupRow = Insert(TVI_ROOT, group, kGroupTreeRowHeight);
    TreeItem owner;
    owner.data.contact.name = L"群主";
    owner.data.roleIconFlag = true;
    // Index 0 is a real icon, so the flag above, not the number, says whether the member has one.
    owner.data.roleIcon = 0;
    // Longer than the tooltip's buffer on purpose, to see the text cut.
    owner.data.roleText = std::wstring(300, L'长');
    const HTREEITEM ownerRow = Insert(groupRow, owner, 0);
    TreeItem plain;
    plain.data.contact.name = L"成员";
    const HTREEITEM plainRow = Insert(groupRow, plain, 0);
    groups->expand(groupRow, true);
    InputScript::Pump();

    ns_quillo_ui::icontrol* control = groups->get_control();
    struct Case {
        const char* where;
        HTREEITEM row;
        int dx;  // from the row's right edge
        int shown;
    };
    // The icon covers the offsets from -21 to -6, 16 columns in all. The cases at -22 and -5 are
    // the first columns outside it on either side.
    const Case cases[] = {
        {"the icon", ownerRow, -13, 1},          {"its left edge", ownerRow, -21, 1},
        {"left of the icon", ownerRow, -22, 0},  {"its right edge", ownerRow, -6, 1},
        {"right of the icon", ownerRow, -5, 0},  {"no icon flag", plainRow, -13, 0},
        {"a group row", groupRow, -13, 0},
    };
    for (const Case& c : cases) {
        RECT r{};
        ASSERT_TRUE(groups->get_item_rect(c.row, &r));
        // The event carries a row and a buffer but no position, so the pointer has to be over the
        // spot for the page to tell the icon from the rest of the row.
        input.MoveTo(Screen(POINT{r.right + c.dx, (r.top + r.bottom) / 2}).x,
                     Screen(POINT{r.right + c.dx, (r.top + r.bottom) / 2}).y);
        wchar_t buffer[ns_quillo_ui::kTooltipChars];
        // Filled with x, so a text without its terminating zero would read on into the filling and
        // fail the comparison.
        std::fill(std::begin(buffer), std::end(buffer), L'x');
        int result = 0;
        page->on_event(ns_quillo_ui::kEventTreeTooltip, reinterpret_cast<WPARAM>(c.row),
                       reinterpret_cast<LPARAM>(buffer), result, control);
        EXPECT_EQ(result, c.shown) << c.where;
        if (c.shown) {
            // Of the 300 characters 255 arrive, followed by the terminator.
            EXPECT_EQ(std::wstring(buffer), std::wstring(255, L'长')) << c.where;
        }
    }

    // A portrait press selects its row and opens the group's settings; a hover and a right click reach the tree
    // as the same on the row.
    HBITMAP portrait = CreateBitmap(4, 4, 1, 32, nullptr);
    page->set_group_portrait(groupRow, portrait);
    // The handle is deleted straight after it was handed over, so the rest of the test, and the
    // picture at the end, run without the caller's bitmap.
    DeleteObject(portrait);
    ns_quillo_ui::icontrol* picture = groups->get_item_control(groupRow);
    ASSERT_TRUE(picture);
    auto& heard = Rec("tree");
    control->get_event_source()->add_callback(&heard);
    const POINT onRow = Screen(RowPoint(groups, groupRow, 20));
    input.MoveTo(onRow.x, onRow.y);
    // The selection is cleared so that the check below proves the press has made it. The two logs
    // are emptied for the same reason, after the pointer move has left its own entries.
    groups->select(nullptr);
    log.Take();
    core.ClearLines();
    picture->get_event_source()->fire(ns_quillo_ui::kEventPicturePress, 0, 0);
    EXPECT_EQ(groups->get_selected(), groupRow);
    EXPECT_EQ(core.Lines(), (std::vector<std::wstring>{L"Groups.OpenGroupSettings"}));
    picture->get_event_source()->fire(ns_quillo_ui::kEventPictureMove, 0, 0);
    picture->get_event_source()->fire(ns_quillo_ui::kEventPictureRightButton, 0, 0);
    std::vector<std::string> events;
    for (const std::string& line : log.Take())
        if (line.rfind("tree 3381", 0) == 0 || line.rfind("tree 3378", 0) == 0) events.push_back(line.substr(0, 9));
    EXPECT_EQ(events, (std::vector<std::string>{"tree 3381", "tree 3378"}));
    // The recorder comes off before the grab and the teardown, whose events are of no interest
    // here.
    control->get_event_source()->remove_callback(&heard);
    ExpectMatchesReference(View(), "panel_groups");
}

}  // namespace
}  // namespace quillo::test
