// Embedded objects: insertion at the end, at a cp and over the selection, lookup by index and by cp, U+FFFC in the
// text, the size of objects in their lines, their release through the callback on every kind of removal (also when
// the callback removes more from inside DeleteObject), and an animated object in the chat output's picture.
#include <QPainter>

#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "RichEditTest.h"
#include "tests/support/FakeOleObject.h"
#include "tests/support/PixelProbe.h"

namespace quillo::test {
namespace {

class RichEditObjects : public RichEditFixture {
protected:
    // The editors go first: every object must then be back at the test's own reference.
    void TearDown() override {
        RichEditFixture::TearDown();
        for (auto& o : objects) {
            EXPECT_EQ(o->refs, 1) << "a reference was kept or released twice";
            EXPECT_FALSE(o->overReleased);
        }
    }

    static IRichEditOle* Ole(HWND h) {
        IRichEditOle* ole = nullptr;
        EXPECT_TRUE(SendMessageW(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)));
        return ole;
    }
    FakeOleObject* NewObject(LONG cx = 20, LONG cy = 20, std::vector<COLORREF> frames = {RGB(255, 0, 0)}) {
        objects.push_back(std::make_unique<FakeOleObject>(std::move(frames), FakeOleObject::Pixels(cx, cy)));
        return objects.back().get();
    }
    // The client's insertion: its own size in HIMETRIC (0 asks the object), below the baseline, a key in dwUser.
    static HRESULT Insert(HWND h, FakeOleObject* object, LONG cp, DWORD_PTR key, SIZEL size = {0, 0},
                          DWORD flags = REO_BELOWBASELINE) {
        IRichEditOle* ole = Ole(h);
        IOleClientSite* site = nullptr;
        EXPECT_EQ(ole->GetClientSite(&site), S_OK);
        REOBJECT r = {};
        r.cbStruct = 56;
        r.cp = cp;
        r.poleobj = object;
        r.polesite = site;
        r.sizel = size;
        r.dvaspect = DVASPECT_CONTENT;
        r.dwFlags = flags;
        r.dwUser = key;
        EXPECT_EQ(OleSetContainedObject(object->Unknown(), TRUE), S_OK);
        const HRESULT hr = ole->InsertObject(&r);
        site->Release();
        ole->Release();
        return hr;
    }
    static std::wstring Range(HWND h, LONG from, LONG to) {
        std::wstring buffer(static_cast<size_t>(to - from + 1), L'\0');
        TEXTRANGEW r{{from, to}, buffer.data()};
        buffer.resize(static_cast<size_t>(SendMessageW(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&r))));
        return buffer;
    }

    std::vector<std::unique_ptr<FakeOleObject>> objects;
};

TEST_F(RichEditObjects, ObjectsInsertedAtTheEndAtACpAndOverTheSelectionAreFoundByIndexAndByCp) {
    HWND h = Editor(1);
    SetWindowTextW(h, L"abcdef");
    FakeOleObject* a = NewObject();
    FakeOleObject* b = NewObject();
    FakeOleObject* c = NewObject();
    SetSel(h, -1, -1);
    EXPECT_EQ(Insert(h, a, REO_CP_SELECTION, 0xA), S_OK);
    EXPECT_EQ(Insert(h, b, 2, 0xB), S_OK);
    SetSel(h, 4, 6);  // "de"
    parent->Take();
    EXPECT_EQ(Insert(h, c, REO_CP_SELECTION, static_cast<DWORD_PTR>(0xC0000000C)), S_OK);
    EXPECT_EQ(parent->Take(), (std::vector<std::string>{"EN_SELCHANGE 5-5 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE"}));

    EXPECT_EQ(Range(h, 0, 7), L"ab\xFFFC" L"c\xFFFC" L"f\xFFFC");
    IRichEditOle* ole = Ole(h);
    EXPECT_EQ(ole->GetObjectCount(), 3);
    struct Want {
        LONG cp;
        FakeOleObject* object;
        DWORD_PTR key;
    };
    const Want want[] = {{2, b, 0xB}, {4, c, static_cast<DWORD_PTR>(0xC0000000C)}, {6, a, 0xA}};
    for (LONG i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        REOBJECT r = {};
        r.cbStruct = 56;
        ASSERT_EQ(ole->GetObject(i, &r, REO_GETOBJ_POLEOBJ), S_OK);
        EXPECT_EQ(r.cp, want[i].cp);
        EXPECT_EQ(r.poleobj, static_cast<IOleObject*>(want[i].object));
        EXPECT_EQ(r.dwUser, want[i].key);
        EXPECT_EQ(r.dwFlags & REO_BELOWBASELINE, static_cast<DWORD>(REO_BELOWBASELINE));
        EXPECT_EQ(r.sizel.cy, FakeOleObject::Pixels(20, 20).cy);
        EXPECT_EQ(want[i].object->refs, 3);  // the test's, the editor's and the one GetObject handed out
        r.poleobj->Release();
        // By cp, without interfaces: no reference.
        REOBJECT byCp = {};
        byCp.cbStruct = sizeof(REOBJECT);
        byCp.cp = want[i].cp;
        ASSERT_EQ(ole->GetObject(REO_IOB_USE_CP, &byCp, REO_GETOBJ_NO_INTERFACES), S_OK);
        EXPECT_EQ(byCp.dwUser, want[i].key);
        EXPECT_EQ(byCp.poleobj, nullptr);
        EXPECT_EQ(want[i].object->refs, 2);
    }
    REOBJECT none = {};
    none.cbStruct = 56;
    none.cp = 3;
    EXPECT_EQ(ole->GetObject(REO_IOB_USE_CP, &none, REO_GETOBJ_POLEOBJ), E_INVALIDARG);
    EXPECT_EQ(ole->GetObject(3, &none, REO_GETOBJ_POLEOBJ), E_INVALIDARG);
    none.cbStruct = 40;
    EXPECT_EQ(ole->GetObject(0, &none, 0), E_INVALIDARG);
    // Formatting over objects keeps them.
    SetSelFormat(h, ClientFormat(L"宋体", 300, RGB(0, 0, 255)), SCF_ALL);
    SetSel(h, 0, 7);
    SetSelFormat(h, ClientFormat(L"Tahoma", 200));
    EXPECT_EQ(ole->GetObjectCount(), 3);
    ole->Release();
    for (FakeOleObject* o : {a, b, c}) EXPECT_EQ(o->Count("Close"), 0u);

    // The markup reader's walk meets SEL_OBJECT exactly at the objects.
    for (LONG p = 0; p < 7; ++p) {
        SetSel(h, p, p + 1);
        const LRESULT type = SendMessageW(h, EM_SELECTIONTYPE, 0, 0);
        EXPECT_EQ(type == SEL_OBJECT, p == 2 || p == 4 || p == 6) << p;
    }
    for (FakeOleObject* o : {a, b, c}) EXPECT_EQ(o->Count("SetClientSite"), 1u);
}

TEST_F(RichEditObjects, TextInsertedAndRemovedAroundObjectsMovesThem) {
    HWND h = Editor(0);
    SetWindowTextW(h, L"abcd");
    FakeOleObject* a = NewObject();
    FakeOleObject* b = NewObject();
    ASSERT_EQ(Insert(h, a, 1, 0xA), S_OK);
    ASSERT_EQ(Insert(h, b, 4, 0xB), S_OK);  // "a|bc|d"
    IRichEditOle* ole = Ole(h);
    auto cps = [&] {
        std::vector<LONG> at;
        for (LONG i = 0; i < ole->GetObjectCount(); ++i) {
            REOBJECT r = {};
            r.cbStruct = 56;
            EXPECT_EQ(ole->GetObject(i, &r, REO_GETOBJ_NO_INTERFACES), S_OK);
            at.push_back(r.cp);
        }
        return at;
    };
    EXPECT_EQ(cps(), (std::vector<LONG>{1, 4}));
    struct Step {
        LONG from, to;
        const wchar_t* text;  // replaces [from, to); null: undo
        std::vector<LONG> objects;
        std::wstring all;
    };
    const std::vector<Step> steps = {
        {0, 0, L"xy", {3, 6}, L"xya\xFFFC" L"bc\xFFFC" L"d"},
        {5, 5, L"12\r34", {3, 11}, L"xya\xFFFC" L"b12\r34c\xFFFC" L"d"},
        {0, 0, nullptr, {3, 6}, L"xya\xFFFC" L"bc\xFFFC" L"d"},
        {0, 2, L"", {1, 4}, L"a\xFFFC" L"bc\xFFFC" L"d"},
        {7, 7, L"\r\ne", {1, 4}, L"a\xFFFC" L"bc\xFFFC" L"d\re"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.all);
        if (step.text) {
            SetSel(h, step.from, step.to);
            SendMessageW(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(step.text));
        } else {
            SendMessageW(h, EM_UNDO, 0, 0);
        }
        EXPECT_EQ(cps(), step.objects);
        EXPECT_EQ(Range(h, 0, static_cast<LONG>(step.all.size())), step.all);
    }
    ole->Release();
    for (FakeOleObject* o : {a, b}) EXPECT_EQ(o->Count("Close"), 0u);
}

TEST_F(RichEditObjects, EveryRemovalCallsDeleteObjectThenLetsTheObjectGoOnce) {
    HWND h = Editor(0);
    auto* callback = new RecordingOleCallback;
    SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback));
    SetWindowTextW(h, L"ab");
    FakeOleObject* x = NewObject();
    FakeOleObject* y = NewObject();
    FakeOleObject* z = NewObject();
    ASSERT_EQ(Insert(h, x, 1, 1), S_OK);
    ASSERT_EQ(Insert(h, y, 3, 2), S_OK);
    EXPECT_EQ(x->refs, 2);
    EXPECT_NE(x->sink, nullptr);

    // Backspace after x.
    SetActiveWindow(parent->hwnd);
    SetFocus(h);
    SetSel(h, 2, 2);
    input.Keys("Backspace");
    ASSERT_EQ(callback->deleted, std::vector<IOleObject*>{x});
    const std::vector<std::string> tail(x->events.end() - 2, x->events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetClientSite(NULL)", "Close"}));
    EXPECT_EQ(x->refs, 1);
    EXPECT_EQ(x->sink, nullptr);
    EXPECT_EQ(TextEx(h), L"ab\xFFFC");

    // WM_SETTEXT lets the rest go; destroying the editor lets go what was inserted after.
    SetWindowTextW(h, L"");
    EXPECT_EQ(callback->deleted, (std::vector<IOleObject*>{x, y}));
    EXPECT_EQ(y->refs, 1);
    ASSERT_EQ(Insert(h, z, 0, 3), S_OK);
    DestroyWindow(h);
    EXPECT_EQ(callback->deleted, (std::vector<IOleObject*>{x, y, z}));
    for (FakeOleObject* o : {x, y, z}) EXPECT_EQ(o->Count("Close"), 1u);
    callback->Release();
}

TEST_F(RichEditObjects, ACallbackThatRemovesAnotherObjectInsideDeleteObjectLeavesTheEditorConsistent) {
    HWND h = Editor(1);
    auto* callback = new RecordingOleCallback;
    SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback));
    SetWindowTextW(h, L"abc");
    FakeOleObject* x = NewObject();
    FakeOleObject* y = NewObject();
    ASSERT_EQ(Insert(h, x, 1, 1), S_OK);  // a x b c
    ASSERT_EQ(Insert(h, y, 3, 2), S_OK);  // a x b y c
    // The client's callback removes y's character when x goes, and reads the editor meanwhile.
    callback->onDelete = [&](IOleObject* object) {
        if (object != x) return;
        IRichEditOle* ole = Ole(h);
        REOBJECT r = {};
        r.cbStruct = 56;
        r.cp = 2;
        EXPECT_EQ(ole->GetObject(REO_IOB_USE_CP, &r, REO_GETOBJ_POLEOBJ), S_OK);
        EXPECT_EQ(r.poleobj, static_cast<IOleObject*>(y));
        r.poleobj->Release();
        ole->Release();
        SetSel(h, 2, 3);
        Replace(h, L"");
    };
    SetSel(h, 1, 2);
    Replace(h, L"");
    EXPECT_EQ(callback->deleted, (std::vector<IOleObject*>{x, y}));
    EXPECT_EQ(TextEx(h), L"abc");
    IRichEditOle* ole = Ole(h);
    EXPECT_EQ(ole->GetObjectCount(), 0);
    ole->Release();
    SendMessageW(h, EM_SETOLECALLBACK, 0, 0);
    callback->Release();
}

TEST_F(RichEditObjects, ObjectsTakeRoomInTheirLines) {
    HWND h = Editor(7, RECT{10, 10, 310, 210});
    SetSelFormat(h, ClientFormat(L"Box", 240), SCF_DEFAULT);  // 16-pixel lines
    SetWindowTextW(h, L"ab\rcd");
    const LONG line = PosOf(h, 3).y;
    ASSERT_GT(line, 0);

    // Short objects: on the baseline, or below it with the bottom on the line's descent; the line keeps its height.
    FakeOleObject* high = NewObject(10, 10);
    FakeOleObject* low = NewObject(10, 10);
    ASSERT_EQ(Insert(h, high, 1, 1, FakeOleObject::Pixels(10, 10), 0), S_OK);
    ASSERT_EQ(Insert(h, low, 3, 2, FakeOleObject::Pixels(10, 10)), S_OK);
    EXPECT_EQ(high->Count("GetExtent") + low->Count("GetExtent"), 0u);
    InputScript::Pump();
    ASSERT_FALSE(high->drawn.empty());
    ASSERT_FALSE(low->drawn.empty());
    const LONG baseline = high->drawn.back().bottom;
    EXPECT_GT(baseline, 10);
    EXPECT_LT(baseline, line);
    EXPECT_EQ(low->drawn.back().bottom, line);  // moved down by the descent
    EXPECT_EQ(low->drawn.back().bottom - low->drawn.back().top, 10);
    EXPECT_EQ(PosOf(h, 5).y, line);
    EXPECT_EQ(PosOf(h, 2).x, PosOf(h, 1).x + 10);

    // Size 0: the object is asked. A 25-pixel object on the baseline makes its line taller by what it stands above
    // the text, and the lines below move down by as much.
    SetWindowTextW(h, L"ab\rcd");
    FakeOleObject* tall = NewObject(12, 25);
    ASSERT_EQ(Insert(h, tall, 1, 3, SIZEL{0, 0}, 0), S_OK);
    EXPECT_EQ(tall->Count("GetExtent"), 1u);
    InputScript::Pump();
    ASSERT_FALSE(tall->drawn.empty());
    EXPECT_EQ(tall->drawn.back().top, 0);
    EXPECT_EQ(tall->drawn.back().bottom, 25);
    EXPECT_EQ(tall->drawn.back().right - tall->drawn.back().left, 12);
    EXPECT_NEAR(PosOf(h, 4).y, line + (25 - baseline), 1);  // the font's ascent is fractional
}

// Where an object is drawn is read again whenever its paragraph is laid out anew, also when only the wrapping moved
// it (its offset in the paragraph unchanged).
TEST_F(RichEditObjects, AnObjectIsDrawnWhereItsLineNowPutsIt) {
    HWND h = Editor(0, RECT{10, 10, 310, 210});
    SetSelFormat(h, ClientFormat(L"Box", 240), SCF_DEFAULT);
    SetWindowTextW(h, L"ab cd ef gh ij kl mn op qr st uv wx yz");
    FakeOleObject* o = NewObject(10, 10);
    ASSERT_EQ(Insert(h, o, 12, 1, FakeOleObject::Pixels(10, 10), 0), S_OK);
    struct Step {
        const char* what;
        std::function<void()> act;
        LONG cp;  // the object's cp after it
    };
    const std::vector<Step> steps = {
        {"inserted", [] {}, 12},
        {"text before it", [&] { SetSel(h, 0, 0), Replace(h, L"xy"); }, 14},
        {"wrapped", [&] { MoveWindow(h, 10, 10, 80, 200, TRUE); }, 14},
        {"a paragraph above", [&] { SetSel(h, 0, 0), Replace(h, L"\r"); }, 15},
        {"widened", [&] { MoveWindow(h, 10, 10, 300, 200, TRUE); }, 15},
    };
    RECTL before{-1, -1, -1, -1};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        InputScript::Pump();
        ASSERT_FALSE(o->drawn.empty());
        const RECTL at = o->drawn.back();
        const POINTL cp = PosOf(h, step.cp);
        EXPECT_EQ(at.left, cp.x);
        EXPECT_GE(at.top, cp.y);
        EXPECT_LE(at.bottom, cp.y + 16);
        EXPECT_TRUE(at.left != before.left || at.top != before.top);
        before = at;
    }
}

// The client's animation: every 150 ms it walks the objects and gives each animated one its next frame.
struct Animation {
    HWND edit = nullptr;
    std::map<DWORD_PTR, FakeOleObject*> byKey;
    static inline Animation* current = nullptr;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        IRichEditOle* ole = nullptr;
        SendMessageW(current->edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        for (LONG i = 0; i < ole->GetObjectCount(); ++i) {
            REOBJECT r = {};
            r.cbStruct = 56;
            if (ole->GetObject(i, &r, REO_GETOBJ_POLEOBJ) != S_OK) continue;
            const auto it = current->byKey.find(r.dwUser);
            if (it != current->byKey.end()) it->second->NextFrame();
            r.poleobj->Release();
        }
        ole->Release();
    }
};

TEST_F(RichEditObjects, AnAnimatedObjectInTheChatOutputChangesOnlyItsOwnPixels) {
    UseBoxFont(false);
    HWND h = Editor(1, RECT{10, 10, 390, 290});
    CHARFORMAT2W blue = ClientFormat(L"宋体", 240, RGB(0, 0, 192));
    AppendMessage(h, L"张三", L"09:30", L"你好，今天下午三点开会。", blue);
    AppendMessage(h, L"李四", L"09:31", L"好的，看这个：", ClientFormat());
    FakeOleObject* smiley = NewObject(19, 19, {RGB(255, 160, 0), RGB(0, 160, 255)});
    SetSel(h, -1, -1);
    const LONG cp = GetSel(h).cpMin;
    ASSERT_EQ(Insert(h, smiley, REO_CP_SELECTION, 7), S_OK);
    AppendMessage(h, L"张三", L"09:32", L"请带上上周的报告。", blue);

    Animation animation{h, {{7, smiley}}};
    Animation::current = &animation;
    SetTimer(parent->hwnd, 1111, 150, &Animation::Tick);
    const QRect editor(10, 10, 380, 280);
    const PixelProbe first(Grab(parent->hwnd).copy(editor));
    std::cout << "grab: " << first.Save("richedit_object_frame1") << "\n";
    // The object where EM_POSFROMCHAR puts its cp, below the baseline of its line.
    ASSERT_FALSE(smiley->drawn.empty());
    const RECTL at = smiley->drawn.back();
    EXPECT_EQ(at.left, PosOf(h, cp).x);
    EXPECT_GE(at.top, PosOf(h, cp).y);
    EXPECT_LE(at.bottom, PosOf(h, cp + 1 + 1).y);  // within its line: the next paragraph starts below
    EXPECT_EQ(at.right - at.left, 19);
    const QRect object(at.left, at.top, at.right - at.left, at.bottom - at.top);
    EXPECT_TRUE(PixelProbe::Near(first.At(object.center().x(), object.center().y()), 0xFFA000, 0));

    // A tick: the new frame repaints the object's rectangle and nothing else.
    ticks.Advance(150);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(smiley->Frame(), 1u);
    RECT dirty = {};
    ASSERT_TRUE(GetUpdateRect(h, &dirty, FALSE));
    EXPECT_EQ(QRect(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top), object);
    const PixelProbe second(Grab(parent->hwnd).copy(editor));
    std::cout << "grab: " << second.Save("richedit_object_frame2") << "\n";
    int changed = 0;
    for (int y = 0; y < editor.height(); ++y)
        for (int x = 0; x < editor.width(); ++x)
            if (first.At(x, y) != second.At(x, y)) {
                ++changed;
                EXPECT_TRUE(object.contains(x, y)) << x << "," << y;
            }
    EXPECT_EQ(changed, object.width() * object.height());
    EXPECT_TRUE(PixelProbe::Near(second.At(object.center().x(), object.center().y()), 0x00A0FF, 0));
    // And back.
    ticks.Advance(150);
    const PixelProbe third(Grab(parent->hwnd).copy(editor));
    EXPECT_EQ(smiley->Frame(), 0u);
    EXPECT_EQ(third.Image(), first.Image());
    KillTimer(parent->hwnd, 1111);
    Animation::current = nullptr;
    first.SaveIfFailed();
    second.SaveIfFailed("2");
}

TEST_F(RichEditObjects, TheBoxFontPictureWithAnObjectIsExact) {
    HWND h = Editor(1, RECT{10, 10, 210, 50});
    SetSelFormat(h, ClientFormat(L"Box", 300), SCF_DEFAULT);  // 20-pixel lines
    SetWindowTextW(h, L"abc");
    FakeOleObject* object = NewObject(10, 10, {RGB(255, 0, 0)});
    ASSERT_EQ(Insert(h, object, 2, 1, FakeOleObject::Pixels(10, 10)), S_OK);
    const PixelProbe probe(Grab(parent->hwnd).copy(QRect(10, 10, 200, 40)));
    probe.Save("richedit_box_object");
    // Boxes inset 2 pixels of their advance from 2 to 18 below the top; the object after "ab", its bottom on the
    // line's foot; "c" after it.
    QImage expected(200, 40, QImage::Format_RGB32);
    expected.fill(QColor(255, 255, 255));
    QPainter painter(&expected);
    painter.fillRect(QRect(1 + 2, 2, 6, 16), Qt::black);
    painter.fillRect(QRect(11 + 2, 2, 6, 16), Qt::black);
    painter.fillRect(QRect(21, 10, 10, 10), QColor(255, 0, 0));
    painter.fillRect(QRect(31 + 2, 2, 6, 16), Qt::black);
    painter.end();
    EXPECT_EQ(probe.Image().convertToFormat(QImage::Format_RGB32), expected);
    probe.SaveIfFailed();

    // A click on the object selects it alone: a dotted frame, no highlight.
    SetActiveWindow(parent->hwnd);
    POINT p{25, 15};
    ClientToScreen(h, &p);
    input.Click(p.x, p.y);
    EXPECT_EQ(GetSel(h).cpMin, 2);
    EXPECT_EQ(GetSel(h).cpMax, 3);
    EXPECT_EQ(SendMessageW(h, EM_SELECTIONTYPE, 0, 0), SEL_OBJECT);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const QRgb highlightRgb = qRgb(GetRValue(highlight), GetGValue(highlight), GetBValue(highlight)) & 0xFFFFFFu;
    const PixelProbe alone(Grab(parent->hwnd).copy(QRect(10, 10, 200, 40)));
    alone.Save("richedit_box_object_selected");
    int frame = 0;
    for (int x = 21; x < 31; ++x) frame += alone.At(x, 10) != 0xFF0000u;
    EXPECT_GT(frame, 0);
    EXPECT_EQ(alone.At(25, 15), 0xFF0000u);
    const QRect all(0, 0, 200, 40);
    EXPECT_EQ(alone.CountOther(all, highlightRgb), all.width() * all.height());
    // Inside a larger selection: the highlight behind it, the object over it.
    SetSel(h, 1, 4);
    const PixelProbe within(Grab(parent->hwnd).copy(QRect(10, 10, 200, 40)));
    within.Save("richedit_box_object_in_selection");
    EXPECT_EQ(within.At(25, 15), 0xFF0000u);
    EXPECT_EQ(within.At(25, 5), highlightRgb);
    EXPECT_EQ(within.At(1, 1), 0xFFFFFFu);  // before the selection
}

}  // namespace
}  // namespace quillo::test
