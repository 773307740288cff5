// The main contact panel over 3,000 generated contacts in 60 groups, loaded from the fake
// core into the panel's own trees and painted with its painters, offscreen. Targets in a Release build:
// - the sign-in: the contact view shown and painted with both trees filled: 400 ms less the service's 300 ms;
// - a keystroke in the search box to the painted results: 16 ms (one frame);
// - a repaint of the 600-pixel contact tree with every group open: 8 ms;
// - the contact selection tree's Fill (the 2,000 contacts that can be picked, by group): 60 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <windows.h>

#include "QuilloPAx/UI/person_page.h"
#include "QuilloPAx/UI/select_contacts_page.h"
#include "QuilloPAx/biz/BuddyManage/ContactListPanel.h"
#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "QuilloPAx/biz/BuddyManage/ContactSearchTree.h"
#include "QuilloPAx/biz/BuddyManage/ContactTree.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "bench/QuilloPAx/GeneratedContacts.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace {

// Times the contact panel through one World that the benchmarks share and that lives until the
// process ends. Its constructor starts Qt, creates the host window and the page, and fills the
// fake core with groups and contacts. A benchmark then calls Open to load them into the trees and
// Paint to bring the window up to date. Whoever calls Open must call Close before the next
// benchmark opens the panel again. The picker benchmark skips Open and needs the World only for
// its core and its window.
struct World {
    explicit World(int contacts) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv for as long as it lives, so they are
        // static like the application itself.
        static int argc = 1;
        static char name[] = "bench_quillo_panel";
        static char* argv[] = {name, nullptr};
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
        qwin32::AttachUiBackend();
        PinyinTable::Init();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QuilloPanelBench";
        RegisterClassW(&wc);
        container = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 640, nullptr, nullptr,
                                    nullptr, nullptr);
        ShowWindow(container, SW_SHOW);
        page.create(QUILLOPAX_INSTALL_DIR, container);
        ContactPanel::Set(&page);
        core.agents.insert(1);
        // The link's agent is the one just registered in the core.
        link.agent = 1;
        link.loggedIn = true;
        std::vector<quillo::test::FakeZqCore::ContactGroup> groups;
        for (int32_t id = 1; id <= 60; ++id) groups.push_back({id, L"部门" + std::to_wstring(id)});
        core.contactGroups = groups;
        for (const searchtest::ItemTexts& texts : GeneratedContacts(contacts)) {
            quillo::test::FakeZqCore::ContactRecord r;
            r.contactId = texts.id;
            r.groupIds = {texts.groupId};
            r.nickname = texts.nickname;
            r.localName = texts.localName;
            r.mobileNo = texts.mobileNo;
            r.sid = texts.serviceNo;
            r.userId = L"u" + std::to_wstring(texts.id);
            // The presence repeats every six ids: 1 to 6 give 600, 400, 0, 400, 400, 0. So half
            // the contacts have 400, a third 0 and a sixth 600.
            r.presence = texts.id % 3 == 0 ? 0 : texts.id % 6 == 1 ? 600 : 400;
            r.basicPresence = r.presence;
            r.impresa = texts.id % 4 == 0 ? L"今天心情不错，出去走走" : L"";
            core.contacts.push_back(r);
        }
    }
    // Dispatches what is queued first, so that changes made by posted messages are in the frame,
    // then has UpdateWindow paint the invalid area at once instead of waiting for a later
    // WM_PAINT. When this returns the frame is drawn, which is why the timed loops end with it.
    void Paint() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UpdateWindow(page.get_window()->get_hwnd());
    }
    // The login controller's sign-in: the trees filled and the contact view shown.
    void Open() {
        controller.Load();
        main.Attach(&controller);
        search.Attach(&controller);
        page.show_contacts_panel();
    }
    // Undoes Open in reverse: the trees let go of the controller before its contacts are cleared.
    // Dropping the core's recorded lines keeps them from piling up over the iterations.
    void Close() {
        page.show_login_panel();
        search.Detach();
        main.Detach();
        controller.Clear();
        core.ClearLines();
    }

    HWND container = nullptr;
    person_page page;
    quillo::test::FakeZqCore core;
    quillo::test::FakeCoreLink link;
    CContactController controller;
    CContactTree main;
    CContactSearchTree search;
};

// The count matters only on the first call; later calls return the same World whatever they pass,
// so the benchmarks here all ask for 3,000.
World& W(int contacts) {
    static World* world = new World(contacts);
    return *world;
}

void BM_SignInToPaintedContacts(benchmark::State& state) {
    World& w = W(3000);
    for (auto _ : state) {
        w.Open();
        w.Paint();
        // Closing and painting the sign-in view again are not timed, but they must happen so that
        // the next Open starts from empty trees.
        state.PauseTiming();
        w.Close();
        w.Paint();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SignInToPaintedContacts)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state, const wchar_t* text) {
    World& w = W(3000);
    w.Open();
    w.Paint();
    ns_quillo_ui::icontrol* edit = w.page.get_search_edit();
    for (auto _ : state) {
        edit->set_text(text);
        w.Paint();
        state.PauseTiming();
        // Emptying the box outside the timed part makes the next set_text a real change from no
        // text to the key, so each iteration searches anew.
        edit->set_text(L"");
        w.Paint();
        state.ResumeTiming();
    }
    w.Close();
}
BENCHMARK_CAPTURE(BM_SearchKeystroke, zs, L"zs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, z, L"z")->Unit(benchmark::kMillisecond);

void BM_ContactTreeRepaint(benchmark::State& state) {
    World& w = W(3000);
    w.Open();
    ns_quillo_ui::itree* tree = w.page.get_contact_tree();
    // Walks the root's siblings, which are the groups, and opens each one. This and the paint
    // after it come before the loop, so the cost of expanding is not in the repaint figure.
    for (HTREEITEM node = tree->get_root_item(); node; node = tree->get_next_sibling(node)) tree->expand(node, true);
    w.Paint();
    for (auto _ : state) {
        // Marks the tree for painting; without it Paint would find nothing invalid and the loop
        // would time an empty queue.
        tree->get_control()->redraw();
        w.Paint();
    }
    w.Close();
}
BENCHMARK(BM_ContactTreeRepaint)->Unit(benchmark::kMillisecond);

void BM_PickerFill(benchmark::State& state) {
    World& w = W(3000);
    // The selection tree reads the process's contact list.
    CContactController::Instance().Load();
    select_contacts_page dialog;
    if (dialog.create(std::wstring(QUILLOPAX_INSTALL_DIR) + L"/theme/",
                      std::wstring(QUILLOPAX_INSTALL_DIR) + L"/theme/config/select_contacts/select_contacts.xml",
                      w.container) != 0) {
        state.SkipWithError("no selection window");
        return;
    }
    ContactListPanel panel(dialog.get_hwnd(), dialog.contact_tree->get_tree(), &dialog.receiver_box, nullptr);
    // From the second iteration on, Fill runs on a tree that already holds the rows of the one
    // before, so replacing them is part of the time.
    for (auto _ : state) panel.Fill();
    state.counters["rows"] = dialog.contact_tree->get_tree()->get_count();
    // The panel gives up its rows while the dialog's tree and the shared contact list still exist;
    // the list is cleared after it, leaving nothing loaded for a later benchmark.
    panel.Clear();
    CContactController::Instance().Clear();
}
BENCHMARK(BM_PickerFill)->Unit(benchmark::kMillisecond);

}  // namespace
