// The control's data exchange with the client's callback: copy puts the callback's formats on the clipboard, paste
// and drop ask QueryAcceptData twice and insert only when told (cut to the limit), a bitmap-only clipboard is
// accepted and inserts nothing, a cut lets each object go through DeleteObject, the control's own text without a
// callback, drops refused by a read-only editor, the drop caret, and dragging a selection from one editor to another.
#include <QMimeData>

#include <qwin32memory.h>

#include "RichEditTest.h"
#include "tests/support/ClipboardDoubles.h"
#include "tests/support/FakeOleObject.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

class RichEditExchange : public RichEditFixture {
protected:
    void SetUp() override {
        RichEditFixture::SetUp();
        blocks_ = qwin32::LiveGlobalBlocks();
    }
    void TearDown() override {
        OleSetClipboard(nullptr);
        RichEditFixture::TearDown();
        EXPECT_EQ(qwin32::LiveGlobalBlocks(), blocks_) << "a global block leaked";
        for (auto& c : callbacks) {
            EXPECT_EQ(c->count.refs, 1);
            EXPECT_FALSE(c->count.overReleased);
        }
    }
    ClientOleCallback* Callback(HWND h) {
        callbacks.push_back(std::make_unique<ClientOleCallback>(h));
        SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callbacks.back().get()));
        return callbacks.back().get();
    }
    static std::wstring Clip(UINT format) {
        EXPECT_TRUE(OpenClipboard(nullptr));
        std::wstring text = qwin32::ReadClipboardText(GetClipboardData(format), CF_UNICODETEXT);
        CloseClipboard();
        return text;
    }
    static std::wstring Plain(HWND h) { return TextEx(h); }
    std::vector<std::unique_ptr<ClientOleCallback>> callbacks;
    size_t blocks_ = 0;
};

TEST_F(RichEditExchange, CopyWithTheCallbackAndPasteElsewhereThatTheCallbackTakesIn) {
    HWND from = Editor(0);
    HWND to = Editor(0, RECT{10, 220, 310, 280});
    ClientOleCallback* a = Callback(from);
    ClientOleCallback* b = Callback(to);
    Replace(from, L"你好\rworld");
    SetSel(from, 0, -1);
    SendMessageW(from, WM_COPY, 0, 0);
    EXPECT_EQ(a->calls, (std::vector<std::string>{"GetClipboardData 2"}));
    EXPECT_EQ(Clip(RegisterClipboardFormatW(kPrivateTextFormat)), L"你好\rworld");
    EXPECT_EQ(Clip(CF_UNICODETEXT), L"你好\r\nworld");

    Replace(to, L"<>");
    SetSel(to, 1, 1);
    SendMessageW(to, WM_PASTE, 0, 0);
    EXPECT_EQ(b->calls, (std::vector<std::string>{"QueryAcceptData 0 0", "QueryAcceptData 0 1"}));
    EXPECT_EQ(Plain(to), L"<你好\rworld>") << "inserted once, by the callback";

    // S_OK leaves the insertion to the control, cut to the room under the limit.
    b->reallyAnswer = S_OK;
    SendMessageW(to, EM_EXLIMITTEXT, 0, 16);
    SetSel(to, 0, 0);
    SendMessageW(to, WM_PASTE, 0, 0);
    EXPECT_EQ(Plain(to), L"你好\rwor<你好\rworld>");
    // Shift+Insert pastes too; a full control takes nothing.
    b->calls.clear();
    qwin32::InputEvent shift;
    shift.kind = qwin32::InputEvent::Kind::Key;
    shift.virtualKey = VK_SHIFT;
    qwin32::SendInput(shift);
    SendMessageW(to, WM_KEYDOWN, VK_INSERT, 0);
    shift.down = false;
    qwin32::SendInput(shift);
    InputScript::Pump();
    EXPECT_EQ(b->calls, (std::vector<std::string>{"QueryAcceptData 0 0", "QueryAcceptData 0 1"}));
    EXPECT_EQ(Plain(to), L"你好\rwor<你好\rworld>");
}

TEST_F(RichEditExchange, APasteWithoutACallbackIsCutToTheRoomCountingCharacters) {
    // "\r\n", "\r" and "\n" are one paragraph break each; a character outside the BMP is one character.
    struct Case {
        std::wstring before;  // the text before, the paste going at its end
        std::wstring clipboard;
        int limit;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {L"", L"ab\r\ncd", 3, L"ab\r"},
        {L"", L"ab\r\ncd", 4, L"ab\rc"},
        {L"", L"a\n\r\nb\rc", 100, L"a\r\rb\rc"},
        {L"", L"x\U0001F600y", 2, L"x\U0001F600"},
        {L"\U0001F600", L"\U0001F601\r\n\U0001F602z", 4, L"\U0001F600\U0001F601\r\U0001F602"},
        {L"abc", L"def", 3, L"abc"},
    };
    for (const Case& c : cases) {
        HWND h = Editor(0);
        SendMessageW(h, EM_EXLIMITTEXT, 0, c.limit);
        Replace(h, c.before);
        FakeDataObject data;
        data.AddText(CF_UNICODETEXT, c.clipboard);
        ASSERT_EQ(OleSetClipboard(&data), S_OK);
        SendMessageW(h, WM_PASTE, 0, 0);
        OleSetClipboard(nullptr);
        EXPECT_EQ(Plain(h), c.expected) << "limit " << c.limit;
        // Positions count the same characters: the last one selected alone is the text's last character.
        const auto length = c.expected.size();
        if (length > 0) {
            SetSel(h, static_cast<LONG>(length - 1), -1);
            std::wstring selected(8, L'\0');
            selected.resize(static_cast<size_t>(SendMessageW(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected.data()))));
            EXPECT_EQ(selected, c.expected.substr(c.expected.size() - 1)) << "limit " << c.limit;
        }
        DestroyWindow(h);
    }
}

TEST_F(RichEditExchange, ABitmapOnlyClipboardIsAcceptedAtTheQueryAndInsertsNothing) {
    HWND h = Editor(0);
    ClientOleCallback* callback = Callback(h);
    {
        FakeDataObject data;
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        data.bitmap = qwin32::CreateBitmapFromImage(picture);
        ASSERT_EQ(OleSetClipboard(&data), S_OK);
        EXPECT_TRUE(SendMessageW(h, EM_CANPASTE, 0, 0));
        EXPECT_FALSE(SendMessageW(h, EM_CANPASTE, CF_UNICODETEXT, 0));
        callback->calls.clear();
        SendMessageW(h, WM_PASTE, 0, 0);
        EXPECT_EQ(callback->calls, (std::vector<std::string>{"QueryAcceptData 0 0", "QueryAcceptData 0 1"}));
        EXPECT_EQ(Plain(h), L"");
        OleSetClipboard(nullptr);
    }
    // Without a callback the control takes text only.
    SendMessageW(h, EM_SETOLECALLBACK, 0, 0);
    EXPECT_FALSE(SendMessageW(h, EM_CANPASTE, 0, 0));
}

TEST_F(RichEditExchange, ACutLetsEveryObjectGoAndTheOwnDataLeavesObjectsOut) {
    HWND h = Editor(0);
    std::vector<std::unique_ptr<FakeOleObject>> objects;
    IRichEditOle* ole = nullptr;
    ASSERT_TRUE(SendMessageW(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)));
    Replace(h, L"ab");
    for (int i = 0; i < 2; ++i) {
        objects.push_back(std::make_unique<FakeOleObject>(std::vector<COLORREF>{RGB(0, 0, 255)}, FakeOleObject::Pixels(12, 12)));
        IOleClientSite* site = nullptr;
        ole->GetClientSite(&site);
        REOBJECT r = {};
        r.cbStruct = 56;
        r.cp = REO_CP_SELECTION;
        r.poleobj = objects.back().get();
        r.polesite = site;
        r.dvaspect = DVASPECT_CONTENT;
        ASSERT_EQ(ole->InsertObject(&r), S_OK);
        site->Release();
        Replace(h, i == 0 ? L"\r" : L"cd");
    }
    ole->Release();
    // Without a callback: the control's own CF_UNICODETEXT, objects left out, CRLF.
    SetSel(h, 0, -1);
    SendMessageW(h, WM_COPY, 0, 0);
    EXPECT_EQ(Clip(CF_UNICODETEXT), L"ab\r\ncd");
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(kPrivateTextFormat)));

    // A cut with the callback: the callback serves only copies, so the control's own data goes; each object is
    // let go through DeleteObject.
    ClientOleCallback* callback = Callback(h);
    SetSel(h, 1, -1);
    SendMessageW(h, WM_CUT, 0, 0);
    EXPECT_EQ(callback->calls,
              (std::vector<std::string>{"GetClipboardData 3", "DeleteObject", "DeleteObject"}));
    EXPECT_EQ(Plain(h), L"a");
    EXPECT_EQ(Clip(CF_UNICODETEXT), L"b\r\ncd");
    SendMessageW(h, EM_SETOLECALLBACK, 0, 0);
    for (auto& o : objects) EXPECT_EQ(o->refs, 1);
}

TEST_F(RichEditExchange, DropsGoThroughTheCallbackAndAReadOnlyEditorRefusesThem) {
    HWND editable = Editor(0);
    HWND readOnly = Editor(1, RECT{10, 220, 310, 280});
    ClientOleCallback* callback = Callback(editable);
    Callback(readOnly);
    Replace(editable, L"0123456789");
    QMimeData mime;
    mime.setText(QStringLiteral("XY"));
    const POINTL at = PosOf(editable, 5);
    POINT screen{at.x + 1, at.y + 3};
    ClientToScreen(editable, &screen);

    // Hovering shows where the drop goes.
    EXPECT_EQ(SendQtDrag(parent->hwnd, mime, screen, false), Qt::MoveAction);
    const QImage hover = Grab(parent->hwnd);
    PixelProbe(hover).Save("exchange_drop_caret");
    // The caret: one dark column of a line's height just left of the character it stands before.
    int dark = 0;
    for (int y = 0; y < hover.height(); ++y) dark += qGray(hover.pixel(10 + at.x, y)) < 100;
    EXPECT_GE(dark, 10);
    EXPECT_EQ(callback->calls.front(), "QueryAcceptData 1 0");
    EXPECT_NE(std::find(callback->calls.begin(), callback->calls.end(), "GetDragDropEffect 0"), callback->calls.end());

    callback->calls.clear();
    EXPECT_EQ(SendQtDrag(parent->hwnd, mime, screen, true), Qt::MoveAction);
    EXPECT_EQ(Plain(editable), L"01234XY56789");
    EXPECT_EQ(callback->calls.back(), "QueryAcceptData 1 1");

    POINT onReadOnly{40, 20};
    ClientToScreen(readOnly, &onReadOnly);
    EXPECT_EQ(SendQtDrag(parent->hwnd, mime, onReadOnly, true), Qt::IgnoreAction);
    EXPECT_EQ(Plain(readOnly), L"");

    // Files go to the callback, which tells the parent; the control inserts nothing.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/f1"), QUrl::fromLocalFile("/tmp/f2"), QUrl::fromLocalFile("/tmp/f3")});
    SendQtDrag(parent->hwnd, files, screen, true);
    EXPECT_EQ(callback->files, (std::vector<std::wstring>{L"/tmp/f1", L"/tmp/f2", L"/tmp/f3"}));
    EXPECT_EQ(Plain(editable), L"01234XY56789");
}

TEST_F(RichEditExchange, DraggingASelectionToAnotherEditorMovesIt) {
    HWND from = Editor(0);
    HWND to = Editor(0, RECT{10, 220, 310, 280});
    Replace(from, L"hello world");
    Replace(to, L"[]");
    SetSel(from, 0, 5);
    const POINTL inside = PosOf(from, 2);
    POINT start{inside.x + 2, inside.y + 4};
    ClientToScreen(from, &start);
    const POINTL end = PosOf(to, 1);
    POINT target{end.x + 1, end.y + 4};
    ClientToScreen(to, &target);
    // The press, a move past the drag distance and the release are all queued: the drag starts on the move and
    // drops where the button went up.
    auto send = [&](POINT p, UINT buttons) {
        ticks.Advance(20);
        qwin32::InputEvent e;
        e.point = p;
        e.buttons = buttons;
        qwin32::SendInput(e);
    };
    send(start, MK_LBUTTON);
    send(POINT{start.x + 20, start.y + 10}, MK_LBUTTON);
    send(target, 0);
    InputScript::Pump();
    EXPECT_EQ(Plain(to), L"[hello]");
    EXPECT_EQ(Plain(from), L" world");
}

}  // namespace
}  // namespace quillo::test
