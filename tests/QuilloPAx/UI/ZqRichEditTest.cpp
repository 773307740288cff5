// The client's rich edit control: what each kind sets up, the limits of inputs and transcripts, the fonts and the
// font dialog, measuring, and the callback's part in object removal.
#include <qwin32ui.h>

#include <memory>
#include <string>

#include "PaxUiTest.h"
#include "RichEdit/RichEditOleCallback.h"
#include "RichEdit/ZqRichEdit.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// Builds real edit controls under one shared parent window and reads their state back through
// window messages and the control's own getters. Make can be called several times in a test; the
// fixture owns all editors until TearDown.
class PaxRichEdit : public PaxUi {
protected:
    // The order matters. The dialog handler goes first because it can refer to locals of a test
    // that has ended. The editors go before the parent, since destroying a parent window destroys
    // its children, and the base fixture's environment goes last.
    void TearDown() override {
        qwin32::SetStandardDialogHandler(nullptr);
        editors.clear();
        parent.reset();
        PaxUi::TearDown();
    }
    // The parent is created on first use. The vector holds pointers, so a reference answered
    // earlier stays valid when a later call makes the vector grow. A font is handed over before
    // Create, because that is when the control sets up its default format.
    CZqRichEdit& Make(int kind, TSavedFont* font = nullptr) {
        if (!parent) parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
        editors.push_back(std::make_unique<CZqRichEdit>());
        CZqRichEdit& editor = *editors.back();
        if (font) editor.ApplyFont(0, font);
        RECT rect{10, 10, 310, 210};
        EXPECT_TRUE(editor.Create(parent->hwnd, rect, kind));
        return editor;
    }
    static CHARFORMAT2W DefaultFormat(CZqRichEdit& editor) {
        CHARFORMAT2W cf{};
        // The control tells the versions of this structure apart by cbSize, so it must be set
        // before the message is sent.
        cf.cbSize = 116;
        editor.SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
        return cf;
    }
    // GetWindowTextW writes a terminating null, so the buffer gets one character more than the
    // length. Its answer leaves the null out: for five characters the buffer holds six and is cut
    // back to five.
    static std::wstring Text(CZqRichEdit& editor) {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(editor)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(editor, text.data(), static_cast<int>(text.size()))));
        return text;
    }

    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
};

TEST_F(PaxRichEdit, EachKindSetsItsStyleReadOnlyStateEventsDefaultFormatAndLimit) {
    constexpr DWORD kBase = ENM_REQUESTRESIZE | ENM_SELCHANGE;
    struct Case {
        int kind;
        DWORD style;
        bool readOnly;
        DWORD events;
        // Heights are in twips, 20 to a point: 200 is 10 points, 240 is 12 and 180 is 9.
        LONG height;
        COLORREF color;
        const wchar_t* face;
        LONG limit;
    };
    const Case cases[] = {
        {0, 0x56001004, false, kBase | ENM_CHANGE | ENM_UPDATE, 200, 0, L"Tahoma", 32767},
        {1, 0x50011004, true, kBase | ENM_LINK | ENM_CHANGE | ENM_UPDATE, 240, 0, L"宋体", 0x7FFFFFFE},
        {2, 0x56001004, true, kBase | ENM_LINK, 180, 0x808080, L"宋体", 32767},
        {3, 0x56001004, true, kBase | ENM_LINK, 180, 0x808080, L"宋体", 32767},
        {4, 0x56001004, true, kBase | ENM_LINK | ENM_CHANGE | ENM_UPDATE, 180, 0x808080, L"宋体", 32767},
        {5, 0x56001004, true, kBase | ENM_LINK | ENM_UPDATE, 240, 0, L"宋体", 0x7FFFFFFE},
        {6, 0x56001004, true, kBase | ENM_LINK | ENM_CHANGE | ENM_UPDATE, 180, 0, L"宋体", 32767},
        {7, 0x56001004, false, kBase | ENM_CHANGE | ENM_UPDATE, 180, 0, L"宋体", 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CZqRichEdit& editor = Make(c.kind);
        EXPECT_EQ(editor.GetKind(), c.kind);
        // The read-only bit is masked out here and compared on its own in the next check, so the
        // style column stays free of it.
        EXPECT_EQ(editor.GetStyle() & ~static_cast<DWORD>(ES_READONLY), c.style);
        EXPECT_EQ((editor.GetStyle() & ES_READONLY) != 0, c.readOnly);
        EXPECT_EQ(editor.GetEventMask(), c.events);
        const CHARFORMAT2W cf = DefaultFormat(editor);
        EXPECT_EQ(cf.yHeight, c.height);
        EXPECT_EQ(cf.crTextColor, c.color);
        EXPECT_EQ(std::wstring(cf.szFaceName), c.face);
        EXPECT_EQ(cf.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT), 0u);
        EXPECT_EQ(editor.GetLimitText(), c.limit);
    }
    // A kind outside the range keeps the traits' style and the shared steps only.
    CZqRichEdit& odd = Make(9);
    EXPECT_EQ(odd.GetKind(), -1);
    // Only the upper half of the style is compared, which holds the general window styles; the
    // edit control's own bits are in the lower half.
    EXPECT_EQ(odd.GetStyle() & 0xFFFF0000u, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    EXPECT_EQ(odd.GetEventMask(), kBase);
}

TEST_F(PaxRichEdit, TheChatInputTakesTheStoredFontAndSavesIt) {
    // This control has no window, yet its stored font can be read. The first argument of ApplyFont
    // picks the direction: 0, as in Make, stores the given font, 1 copies the stored one out, and
    // an unknown value such as 5 answers 4.
    CZqRichEdit fresh;
    TSavedFont saved{};
    EXPECT_EQ(fresh.ApplyFont(1, &saved), 0);
    EXPECT_EQ(std::wstring(saved.face), L"Tahoma");
    EXPECT_EQ(saved.height, 200);
    EXPECT_EQ(saved.effects, 0u);
    EXPECT_EQ(saved.color, 0u);
    EXPECT_FALSE(saved.underline);
    EXPECT_EQ(fresh.ApplyFont(5, &saved), 4);

    TSavedFont chosen{L"微软雅黑", 280, CFE_BOLD | CFE_UNDERLINE, RGB(255, 0, 0), true};
    CZqRichEdit& input = Make(kEditInput, &chosen);
    const CHARFORMAT2W cf = DefaultFormat(input);
    EXPECT_EQ(std::wstring(cf.szFaceName), L"微软雅黑");
    EXPECT_EQ(cf.yHeight, 280);
    EXPECT_EQ(cf.crTextColor, RGB(255, 0, 0));
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
    EXPECT_EQ(input.ApplyFont(1, &saved), 0);
    EXPECT_EQ(std::wstring(saved.face), L"微软雅黑");
    EXPECT_EQ(saved.height, 280);
    EXPECT_TRUE(saved.underline);

    // After a send the emptied input starts in the saved font again.
    input.SetDefaultFont(L"Arial", 9, 0, 0);
    EXPECT_EQ(DefaultFormat(input).yHeight, 180);
    input.ApplyDefaultCharFormat();
    EXPECT_EQ(DefaultFormat(input).yHeight, 280);
    EXPECT_EQ(std::wstring(DefaultFormat(input).szFaceName), L"微软雅黑");
}

TEST_F(PaxRichEdit, TranscriptsTakeAnyLengthAndLimitsCutOnlyWhenAsked) {
    CZqRichEdit& output = Make(kEditOutput);
    // 40000 characters are more than the 32767 that the other kinds allow, so this fails if a
    // transcript is given the ordinary limit.
    const std::wstring block(40000, L'字');
    EXPECT_EQ(output.InsertTextLimited(0, block, false), 0);
    EXPECT_NE(output.InsertTextLimited(40000, L"尾巴", false), -1);
    // 40000 + 2 characters at two bytes each make 80004, while GetWindowTextString below gives
    // 40002 characters. The two lengths must not be mixed.
    EXPECT_EQ(output.GetTextLengthEx(), 80004);  // bytes in the ANSI code page
    std::wstring text;
    ASSERT_TRUE(output.GetWindowTextString(text));
    EXPECT_EQ(text.size(), 40002u);
    EXPECT_EQ(text.substr(40000), L"尾巴");

    // Ten characters in a read-only transcript cut to five; it stays read-only.
    CZqRichEdit& history = Make(kEditHistory);
    history.InsertTextLimited(0, L"0123456789", false);
    // The second argument decides about text already there: true cuts it down to the limit, false
    // leaves it alone.
    history.SetTextLimit(5, true);
    EXPECT_EQ(Text(history), L"01234");
    EXPECT_TRUE(history.GetStyle() & ES_READONLY);
    std::wstring cut;
    ASSERT_TRUE(history.GetWindowTextString(cut));
    EXPECT_EQ(cut, L"01234");
    // The five characters fill the limit of five, so there is no room left and the insertion
    // answers -1.
    EXPECT_EQ(history.InsertTextLimited(5, L"x", false), -1);

    // An input without a limit of its own reads nothing; a limit leaves only the room it gives.
    CZqRichEdit& input = Make(kEditInput);
    EXPECT_FALSE(input.GetWindowTextString(text));
    input.SetTextLimit(8, true);
    // Twelve characters meet a limit of eight and the first eight go in. The lower limit set
    // afterwards with false leaves these eight in place, so a text may be longer than its current
    // limit.
    input.InsertTextLimited(0, L"abcdefghijkl", true);
    EXPECT_EQ(Text(input), L"abcdefgh");
    input.SetTextLimit(4, false);
    EXPECT_EQ(Text(input), L"abcdefgh");
}

TEST_F(PaxRichEdit, LinesAndObjects) {
    CZqRichEdit& output = Make(kEditOutput);
    output.InsertTextLimited(0, L"one\rtwo\r", false);
    // GetLineLength answers a number of lines. After the second break the last line is empty and
    // isn't counted, which gives 2; once it holds "three" the answer is 3.
    EXPECT_EQ(output.GetLineLength(), 2);
    output.InsertTextLimited(8, L"three", false);
    EXPECT_EQ(output.GetLineLength(), 3);
    // A break counts as one character: "one" and its break take 0 to 3, so position 5 is the "w"
    // of the second line, whose index is 1.
    EXPECT_EQ(output.GetLineFromChar(5), 1);
    EXPECT_GT(output.GetContentHeight(0), 0);
    EXPECT_GT(output.GetContentHeight(2), 0);
    EXPECT_FALSE(output.IsObjectAt(0));
    output.DeleteRange(0, 4);
    // Deleting positions 0 to 3 removes "one" with its break. Reading the window's text gives the
    // remaining break as two characters, though it takes one position inside the control.
    EXPECT_EQ(Text(output), L"two\r\nthree");
    CZqRichEdit::ClearWindowText(output);
    EXPECT_EQ(output.GetTextLengthEx(), 0);
    EXPECT_EQ(GetValidHwnd(output), output.m_hWnd);
}

TEST_F(PaxRichEdit, TheFontDialogChoosesInWholeTwipsAndOkUnchangedKeepsTheSize) {
    CZqRichEdit& input = Make(kEditInput);
    input.InsertTextLimited(0, L"你好", false);
    // Selects the whole text, so the chosen font goes to existing characters and the selection's
    // format can be read back afterwards.
    input.SetSel(0, -1);
    std::vector<qwin32::StandardDialogRequest> requests;
    qwin32::StandardDialogAnswer bold;
    bold.accepted = true;
    wcscpy(bold.font.lfFaceName, L"宋体");
    bold.font.lfWeight = FW_BOLD;
    // The dialog counts in tenths of a point, so 100 is 10 points, or 200 twips.
    bold.pointSize = 100;
    bold.color = RGB(255, 0, 0);
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& r) {
        requests.push_back(r);
        return bold;
    });
    ASSERT_TRUE(input.ShowFontDialog());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].flags, 0x1002941u);
    EXPECT_EQ(requests[0].minSize, 6);
    EXPECT_EQ(requests[0].maxSize, 128);
    // Ten points at 96 dots per inch are 13.33 pixels, cut to 13; the minus sign means character
    // height. Going back from 13 pixels gives 9.75 points, or 195 twips, so the size has to come
    // from pointSize and not from lfHeight.
    EXPECT_EQ(requests[0].font.lfHeight, -13);  // the input's 10 points
    CHARFORMAT2W cf;
    input.GetSelectionCharFormat(cf);
    EXPECT_EQ(cf.yHeight, 200);
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
    EXPECT_EQ(cf.crTextColor, RGB(255, 0, 0));
    EXPECT_EQ(std::wstring(cf.szFaceName), L"宋体");
    EXPECT_EQ(input.GetSavedFont().height, 200);
    EXPECT_EQ(input.GetSavedFont().effects & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));

    // OK without a change answers what the dialog was given.
    qwin32::SetStandardDialogHandler([&](const qwin32::StandardDialogRequest& r) {
        requests.push_back(r);
        qwin32::StandardDialogAnswer same;
        same.accepted = true;
        same.font = r.font;
        same.pointSize = r.pointSize;
        same.color = r.color;
        return same;
    });
    ASSERT_TRUE(input.ShowFontDialog());
    input.GetSelectionCharFormat(cf);
    EXPECT_EQ(cf.yHeight, 200);
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
    EXPECT_EQ(input.GetSavedFont().height, 200);

    // An answer left at its defaults isn't accepted, so ShowFontDialog answers false and the saved
    // font stays as it was.
    qwin32::SetStandardDialogHandler([](const qwin32::StandardDialogRequest&) { return qwin32::StandardDialogAnswer{}; });
    EXPECT_FALSE(input.ShowFontDialog());
    EXPECT_EQ(input.GetSavedFont().height, 200);
}

TEST_F(PaxRichEdit, TheCallbackAllowsInsertionsAndForgetsRemovedObjects) {
    CZqRichEdit& output = Make(kEditOutput);
    // The callback starts without a reference, so the early Release answers 0 and the object stays
    // usable. QueryInterface then takes the one reference that the last line gives back, and the
    // raw pointer must not be used after that.
    auto* callback = new CRichEditOleCallbackImpl(&output);
    EXPECT_EQ(callback->Release(), 0u);  // nothing to release yet
    IUnknown* unknown = nullptr;
    ASSERT_EQ(callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    void* other = nullptr;
    EXPECT_EQ(callback->QueryInterface(IID_IRichEditOle, &other), E_NOINTERFACE);
    EXPECT_EQ(callback->QueryInsertObject(nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(callback->GetClipboardData(nullptr, RECO_CUT, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback->QueryAcceptData(nullptr, nullptr, 0, FALSE, nullptr), E_INVALIDARG);
    EXPECT_EQ(callback->GetContextMenu(0, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(callback->SetAcceptContactDrop(1), 0);

    // The pointer only serves as an address to compare. It doesn't point to an OLE object, so no
    // method may be called through it.
    auto* object = reinterpret_cast<IOleObject*>(&output);  // identity only
    const LONG key = output.NextObjectKey();
    EXPECT_EQ(output.NextObjectKey(), key + 1);
    // Ties the object to its key and the key to its shortcut. DeleteObject forgets only the first
    // link, so the shortcut can still be found by its key.
    output.RememberObject(object, key, L":)");
    EXPECT_EQ(output.GetShortcut(key), L":)");
    EXPECT_EQ(callback->DeleteObject(object), S_OK);
    EXPECT_EQ(output.GetShortcut(key), L":)");  // an undo may bring the object back
    EXPECT_EQ(callback->DeleteObject(object), S_OK);  // an unknown object changes nothing
    EXPECT_EQ(unknown->Release(), 0u);
}

}  // namespace
}  // namespace quillo::test
