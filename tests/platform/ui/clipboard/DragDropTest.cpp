// Drag and drop: registration and revocation, the in-process drag loop (targets found through ancestors, keys and
// points as the input carries them, Esc, effects kept within what the source allows), drops from other programs
// as the toolkit delivers them, WM_DROPFILES for windows without an OLE target, and the drag-image helper.
#include <gtest/gtest.h>

#include <QUrl>

#include <ole2.h>
#include <qwin32memory.h>

#include "tests/support/ClipboardDoubles.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"

namespace quillo::test {
namespace {

// Checks drops along three routes: DoDragDrop with a source whose scripted steps send input while
// the call blocks, Qt drag events sent by SendQtDrag as if from another program, and WM_DROPFILES
// for a window that accepts files. OLE targets record their calls and data in a
// RecordingDropTarget, while the window procedure unpacks WM_DROPFILES into this shared list,
// which the fixture clears before each test. A message or input sent from outside a drag takes
// effect once InputScript::Pump has run, so tests pump before they check or start a drag.
std::vector<std::vector<std::wstring>>& DroppedFiles() {
    static std::vector<std::vector<std::wstring>> files;
    return files;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(wParam);
        std::vector<std::wstring> files;
        for (UINT i = 0, n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
            wchar_t path[MAX_PATH];
            DragQueryFileW(drop, i, path, MAX_PATH);
            files.push_back(path);
        }
        // The receiver of WM_DROPFILES owns the block and frees it here, after the names are
        // copied; otherwise TearDown would count it as leaked.
        DragFinish(drop);
        DroppedFiles().push_back(files);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* Class() {
    // The static initializer registers the class on the first call only, since a second
    // registration of the same name would fail.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"QuilloDragDropTest";
        return RegisterClassExW(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"QuilloDragDropTest";
}

// Points in the tests are screen coordinates. The top window covers x 100 to 400 and y 100 to 300,
// and its child the right half, from x 250. The other window covers x 500 to 600 and y 100 to 200.
// So 200,150 hits the top window itself, 320,160 the child and 550,150 the other window.
class DragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));  // the drag-image helper is made through COM
        top = CreateWindowExW(0, Class(), L"drop", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                              nullptr);
        child = CreateWindowExW(0, Class(), L"", WS_CHILD | WS_VISIBLE, 150, 0, 150, 200, top, nullptr, nullptr, nullptr);
        other = CreateWindowExW(0, Class(), L"other", WS_POPUP | WS_VISIBLE, 500, 100, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
        InputScript::Pump();
        DroppedFiles().clear();
        qwin32::ClearDragHelperCalls();
        // Counted after the windows exist and their messages have run, so blocks taken during
        // creation don't distort the comparison.
        blocks_ = qwin32::LiveGlobalBlocks();
    }
    void TearDown() override {
        DestroyWindow(top);
        DestroyWindow(other);
        InputScript::Pump();
        QtUiEnvironment::Ticks().Advance(1000);
        OleUninitialize();
        EXPECT_EQ(qwin32::LiveGlobalBlocks(), blocks_) << "a global block leaked";
    }
    size_t blocks_ = 0;
    // Input as the desktop delivers it while the loop runs.
    static std::function<void()> Mouse(POINT p, UINT buttons) {
        // Nothing is sent until the returned function is called, so the same helper serves as a
        // drag step or, with a second pair of parentheses, at once. It keeps copies of its
        // arguments. The tick count moves on by 20 first, giving events distinct times.
        return [=] {
            QtUiEnvironment::Ticks().Advance(20);
            qwin32::InputEvent e;
            e.point = p;
            e.buttons = buttons;
            qwin32::SendInput(e);
        };
    }
    // A key and a pointer event at the same place after it, so that the loop waiting for input wakes.
    static std::function<void()> KeyAt(UINT vk, bool down, POINT p, UINT buttons) {
        return [=] {
            Key(vk, down)();
            Mouse(p, buttons)();
        };
    }
    static std::function<void()> Key(UINT vk, bool down) {
        return [=] {
            QtUiEnvironment::Ticks().Advance(20);
            qwin32::InputEvent e;
            e.kind = qwin32::InputEvent::Kind::Key;
            e.virtualKey = vk;
            e.down = down;
            qwin32::SendInput(e);
        };
    }
    HWND top = nullptr, child = nullptr, other = nullptr;
};

// Revokes at the end of a test whatever happens in it, so that no window outlives its target's registration.
struct Revoke {
    HWND window;
    // Runs on an early return from a failed ASSERT too. Declare it after the target, so that it is
    // destroyed first and the registration ends while the target still exists. After an explicit
    // revoke the second call merely reports that nothing is registered.
    ~Revoke() { RevokeDragDrop(window); }
};

TEST_F(DragDrop, RegistrationIsCheckedAndEndsWithTheWindow) {
    RecordingDropTarget target({CF_HDROP});
    EXPECT_EQ(RegisterDragDrop(top, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x1234), &target), DRAGDROP_E_INVALIDHWND);
    ASSERT_EQ(RegisterDragDrop(top, &target), S_OK);
    // The refused second call must not take a reference: 2 is the test's own and the first
    // registration's.
    EXPECT_EQ(RegisterDragDrop(top, &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target.count.refs, 2);
    // Revoking looks at the given window alone; the parent's registration doesn't count for the
    // child.
    EXPECT_EQ(RevokeDragDrop(child), DRAGDROP_E_NOTREGISTERED);
    ASSERT_EQ(RegisterDragDrop(child, &target), S_OK);
    EXPECT_EQ(RevokeDragDrop(child), S_OK);
    DestroyWindow(top);
    EXPECT_EQ(target.count.refs, 1) << "revoked at destruction";
    EXPECT_FALSE(target.count.overReleased);
}

TEST_F(DragDrop, AnInProcessDragDeliversTheContactFormatToTheTargetOfTheNearestAncestor) {
    const CLIPFORMAT contact = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"QuilloUI.TreeRow"));
    RecordingDropTarget target({contact, CF_HDROP});
    target.window = top;
    target.dropEffect = DROPEFFECT_LINK;  // not allowed: the source must never see it
    ASSERT_EQ(RegisterDragDrop(top, &target), S_OK);
    Revoke revoke{top};
    {
        FakeDataObject data;
        data.Add(contact, "token-8b");
        ScriptedDropSource source;
        // Press in the other window, move over the child (the top window's target answers), hold Ctrl, release.
        Mouse(POINT{520, 120}, MK_LBUTTON)();
        InputScript::Pump();
        // The first step enters the top window and the second moves on to its child, which has no
        // target of its own. Ctrl goes down next, and the released button ends the drag with a
        // drop.
        source.steps = {Mouse(POINT{200, 150}, MK_LBUTTON), Mouse(POINT{320, 160}, MK_LBUTTON),
                        KeyAt(VK_CONTROL, true, POINT{320, 160}, MK_LBUTTON), Mouse(POINT{320, 160}, 0)};
        DWORD effect = 99;
        EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
        // The source allows copy and move, 1 + 2 = 3, and the target answers link, 4. They share
        // no bit, so the source gets 0; the starting 99 shows that the value was written.
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
        Key(VK_CONTROL, false)();
        InputScript::Pump();
        ASSERT_EQ(target.dropped.size(), 1u);
        EXPECT_EQ(target.dropped[0].second, "token-8b");
        ASSERT_GE(target.calls.size(), 3u);
        // The entry reads as key state, point, allowed effects and chosen effect: 1 is the left
        // button. At the drop the state is 8, Ctrl alone, because the button is already up.
        EXPECT_EQ(target.calls.front(), "DragEnter 1 200,150 3>1");
        EXPECT_EQ(target.calls.back(), "Drop 8 320,160 3>1");
        // Each step: the source is asked to go on and shown the effect the target chose.
        EXPECT_EQ(source.calls[0], "Query 0 1");
        EXPECT_NE(std::find(source.calls.begin(), source.calls.end(), "Feedback 1"), source.calls.end());
        EXPECT_EQ(source.count.refs, 1);
        EXPECT_EQ(data.count.refs, 1);
    }
    const auto helper = qwin32::DragHelperCalls();
    ASSERT_FALSE(helper.empty());
    EXPECT_EQ(helper.front(), "DragEnter 200,150 3");
    EXPECT_EQ(helper.back(), "Drop 320,160 3");
    RevokeDragDrop(top);
}

TEST_F(DragDrop, EscapeCancelsAndLeavesTheTarget) {
    RecordingDropTarget target({CF_UNICODETEXT});
    ASSERT_EQ(RegisterDragDrop(other, &target), S_OK);
    Revoke revoke{other};
    FakeDataObject data;
    data.AddText(CF_UNICODETEXT, L"x");
    ScriptedDropSource source;
    Mouse(POINT{150, 150}, MK_LBUTTON)();
    InputScript::Pump();
    // The pointer moves one pixel along with Esc. The button is still down, so the drag ends by
    // the key and not by a release.
    source.steps = {Mouse(POINT{550, 150}, MK_LBUTTON), KeyAt(VK_ESCAPE, true, POINT{551, 150}, MK_LBUTTON)};
    DWORD effect = 99;
    EXPECT_EQ(DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect), DRAGDROP_S_CANCEL);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    ASSERT_FALSE(target.calls.empty());
    EXPECT_EQ(target.calls.back(), "DragLeave");
    EXPECT_TRUE(target.dropped.empty());
    // Key and button are let go so that the next test doesn't start with them held.
    Key(VK_ESCAPE, false)();
    Mouse(POINT{550, 150}, 0)();
    InputScript::Pump();
    RevokeDragDrop(other);
}

TEST_F(DragDrop, TheEffectTableHoldsForDragsFromOtherPrograms) {
    RecordingDropTarget target({CF_HDROP});
    ASSERT_EQ(RegisterDragDrop(top, &target), S_OK);
    Revoke revoke{top};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/one")});
    struct Case {
        // Ctrl with Shift asks for a link, Ctrl for a copy, Shift for a move. If the source
        // doesn't allow what the keys ask for, the result is no effect instead of another one:
        // Shift with copy alone gives Ignore. Without keys copy comes first, and move is taken
        // when copy isn't allowed.
        Qt::KeyboardModifiers keys;
        Qt::DropActions allowed;
        Qt::DropAction expected;
    } cases[] = {
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::CopyAction, Qt::IgnoreAction},
        {Qt::NoModifier, Qt::MoveAction | Qt::LinkAction, Qt::MoveAction},
        {Qt::NoModifier, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {Qt::ControlModifier, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {Qt::ShiftModifier, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction},
        {Qt::ShiftModifier, Qt::CopyAction, Qt::IgnoreAction},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendQtDrag(top, mime, POINT{120, 120}, false, c.allowed, c.keys), c.expected)
            << int(c.keys) << " " << int(c.allowed);
    // Starts a drag over the window without dropping, so that the leave event below has something
    // to end.
    SendQtDrag(top, mime, POINT{120, 120}, false);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(qwin32::WindowWidget(top), &leave);
    EXPECT_EQ(target.calls.back(), "DragLeave");
    RevokeDragDrop(top);
}

TEST_F(DragDrop, LocalFilesDroppedFromOutsideArriveAsOneFileListInOrder) {
    RecordingDropTarget target({CF_HDROP});
    target.dropEffect = DROPEFFECT_COPY;
    ASSERT_EQ(RegisterDragDrop(top, &target), S_OK);
    Revoke revoke{top};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/1.txt"), QUrl("http://example.com/"), QUrl::fromLocalFile("/tmp/2 二.png"),
                  QUrl::fromLocalFile("/tmp/3")});
    EXPECT_EQ(SendQtDrag(top, mime, POINT{310, 150}, true), Qt::CopyAction);
    ASSERT_EQ(target.dropped.size(), 1u);
    ASSERT_EQ(target.dropped[0].first, CF_HDROP);
    // The target recorded plain bytes, so they go back into a global block before DragQueryFileW
    // can read them.
    HGLOBAL block = BlockOf(target.dropped[0].second.data(), target.dropped[0].second.size());
    auto drop = static_cast<HDROP>(block);
    std::vector<std::wstring> files;
    for (UINT i = 0, n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
        wchar_t path[MAX_PATH];
        DragQueryFileW(drop, i, path, MAX_PATH);
        files.push_back(path);
    }
    GlobalFree(block);
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/1.txt", L"/tmp/2 二.png", L"/tmp/3"}));
    RevokeDragDrop(top);
}

TEST_F(DragDrop, WindowsThatAcceptFilesGetThemAsAMessageOnlyWithoutAnOleTarget) {
    DragAcceptFiles(child, TRUE);
    EXPECT_TRUE(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b")});
    QMimeData text;
    text.setText(QStringLiteral("no files"));
    // The point lies over the accepting child, so it's the missing files that make this drop fail,
    // not the place.
    EXPECT_EQ(SendQtDrag(top, text, POINT{320, 150}, true), Qt::IgnoreAction);
    EXPECT_EQ(SendQtDrag(top, mime, POINT{120, 150}, true), Qt::IgnoreAction) << "outside the accepting window";
    EXPECT_EQ(SendQtDrag(top, mime, POINT{320, 150}, true), Qt::CopyAction);
    InputScript::Pump();
    ASSERT_EQ(DroppedFiles().size(), 1u);
    EXPECT_EQ(DroppedFiles()[0], (std::vector<std::wstring>{L"/tmp/a", L"/tmp/b"}));

    // An OLE target above it takes the drop instead.
    RecordingDropTarget target({CF_HDROP});
    // The target sits on the parent while the child still accepts files. The list staying at one
    // entry shows that the message wasn't sent as well.
    ASSERT_EQ(RegisterDragDrop(top, &target), S_OK);
    Revoke revoke{top};
    SendQtDrag(top, mime, POINT{320, 150}, true);
    InputScript::Pump();
    EXPECT_EQ(DroppedFiles().size(), 1u);
    EXPECT_EQ(target.dropped.size(), 1u);
    RevokeDragDrop(top);
}

}  // namespace
}  // namespace quillo::test
