// Writing an editor's content: a chat message under its sender line with its runs, links and emoticons, marked-up
// text clipped to two lines, text from another program in the system code page, and typed shortcuts turning into
// emoticons within their window and never across an object.
#include <qwin32ui.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "PaxUiTest.h"
#include "QuilloPAx/Main/util/HostClock.h"
#include "RichEdit/HtmlString.h"
#include "RichEdit/ZqRichEdit.h"
#include "SkinScroll.h"
#include "tests/support/FakeGifviewControl.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {
namespace {

// Runs real rich edit controls inside a reflecting parent window and reads back what they show. A
// test creates its editors with Make, feeds them through AppendMessage, InsertHtml, ReplaceSel or
// typed input, and checks the result with the static helpers. FormatAt and IndentAt ask by moving
// the selection, so a test that cares about the caret reads it first or sets it again. The picture
// control is registered before the first editor exists, and at the end no instance of it may still
// be held.
class PaxEditorDisplay : public PaxUi {
protected:
    void SetUp() override {
        PaxUi::SetUp();
        gifview = std::make_unique<FakeGifviewRegistration>();
        parent = std::make_unique<ReflectingParent>(RECT{40, 40, 440, 340});
    }
    // The order matters. The clock override goes first, the editors go before the window that
    // parents them, and Held() is read only after both are gone, so an emoticon control that some
    // editor failed to release shows as a nonzero count.
    void TearDown() override {
        Util::SetHostClock(nullptr);
        editors.clear();
        parent.reset();
        EXPECT_EQ(gifview->Held(), 0u);
        gifview.reset();
        PaxUi::TearDown();
    }
    // The returned reference survives later calls: the vector owns pointers, so growing it moves
    // the pointers and not the editors.
    CZqRichEdit& Make(int kind, RECT rect = {10, 10, 310, 210}) {
        editors.push_back(std::make_unique<CZqRichEdit>());
        EXPECT_TRUE(editors.back()->Create(parent->hwnd, rect, kind));
        return *editors.back();
    }
    static std::wstring Text(HWND window) {
        // One extra character makes room for the terminating null that GetWindowTextW writes. The
        // resize below cuts to the count it returns, so an empty window gives an empty string and
        // not one holding a null.
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // Leaves the character at the position selected; a character format can only be asked for
    // through the selection here.
    static CHARFORMAT2W FormatAt(CZqRichEdit& editor, LONG position) {
        editor.SetSel(position, position + 1);
        CHARFORMAT2W cf{};
        editor.GetSelectionCharFormat(cf);
        return cf;
    }
    static LONG IndentAt(CZqRichEdit& editor, LONG position) {
        editor.SetSel(position, position);
        PARAFORMAT2 pf{};
        // The control tells the structure's version by cbSize, so it has to be set before the
        // message is sent.
        pf.cbSize = 188;
        editor.SendMessage(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
        return pf.dxStartIndent;
    }
    // How far the control has scrolled its text, in pixels.
    static LONG ScrolledBy(CZqRichEdit& editor) {
        POINT at{};
        editor.SendMessage(EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&at));
        return at.y;
    }
    static bool LastLineShown(CZqRichEdit& editor) {
        const POINT last = editor.PosFromChar(GetWindowTextLengthW(editor) - 1);
        RECT client{};
        editor.GetClientRect(&client);
        // PosFromChar gives the top of the character's line, so a line counts as shown once its
        // top is inside the client area, even if its lower part is cut off.
        return last.y >= 0 && last.y < client.bottom;
    }
    static LONG Objects(CZqRichEdit& editor) {
        IRichEditOle* ole = nullptr;
        // The control adds a reference for the caller; the Release below gives it back, so that
        // counting objects does not keep the OLE interface alive.
        editor.SendMessage(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        const LONG count = ole->GetObjectCount();
        ole->Release();
        return count;
    }
    // Five past nine today, local time.
    static void ClockAtFivePastNine() {
        // Starts from the real date and replaces only the time of day, so the message still counts
        // as one of today.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        local.tm_hour = 9;
        local.tm_min = 5;
        local.tm_sec = 0;
        const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
        // The instant is captured by value because the function outlives neither its locals nor
        // the test; the clock then stands still until TearDown removes it.
        Util::SetHostClock([at] { return at; });
    }

    std::unique_ptr<FakeGifviewRegistration> gifview;
    std::unique_ptr<ReflectingParent> parent;
    std::vector<std::unique_ptr<CZqRichEdit>> editors;
};

TEST_F(PaxEditorDisplay, AMessageShowsItsSenderLineAndItsIndentedRunsLinksAndEmoticons) {
    // The first message is appended with an empty time, so its header takes the time from the host
    // clock, which must be fixed before that. The second message passes "10:30" and shows exactly
    // that.
    ClockAtFivePastNine();
    CZqRichEdit& output = Make(kEditOutput);
    CHARFORMAT2W red{};
    wcscpy(red.szFaceName, L"宋体");
    red.crTextColor = RGB(255, 0, 0);
    red.yHeight = 10;  // points, as a run's format carries them
    red.dwEffects = CFE_BOLD;
    const std::wstring body = CHtmlString::RunToHtml(L"你好 https://a.b/c 再见:):(", red);
    const CHARFORMAT2W none{};
    ASSERT_TRUE(output.AppendMessage(0, body, L"张三", false, false, none, L""));
    const std::wstring header = L"张三 说(09:05):  ";
    std::wstring text = Text(output);
    ASSERT_EQ(text.substr(0, header.size() + 2), header + L"\r\n") << "no separator before the first message";
    EXPECT_EQ(text.substr(header.size() + 2), L"你好 https://a.b/c 再见\xFFFC\xFFFC");
    // The header has 14 characters, so the body starts at position 15 in the control, although in
    // the string from Text, where a break is two characters, it starts at 16.
    const LONG bodyStart = static_cast<LONG>(header.size() + 1);  // a line break is one character position
    EXPECT_EQ(Objects(output), 2);
    EXPECT_EQ(IndentAt(output, 0), 0);
    // One past the body's start, so that the question falls inside the second paragraph and not on
    // its edge.
    EXPECT_EQ(IndentAt(output, bodyStart + 1), 200);
    const CHARFORMAT2W headerFormat = FormatAt(output, 0);
    EXPECT_EQ(headerFormat.crTextColor, 0x808080u);
    EXPECT_EQ(std::wstring(headerFormat.szFaceName), L"新宋体");
    const CHARFORMAT2W run = FormatAt(output, bodyStart);
    EXPECT_EQ(run.crTextColor, RGB(255, 0, 0));
    EXPECT_TRUE(run.dwEffects & CFE_BOLD);
    // The 10 points of the run at 20 twips each.
    EXPECT_EQ(run.yHeight, 200);
    // The body begins with two characters and a space, so offset 4 is the second letter of the
    // address and offset 2 is the space before it, which must stay outside the link.
    EXPECT_TRUE(FormatAt(output, bodyStart + 4).dwEffects & CFE_LINK);
    EXPECT_FALSE(FormatAt(output, bodyStart + 2).dwEffects & CFE_LINK);

    // The second message: exactly one line break before it; a plain body in the chosen font, black.
    CHARFORMAT2W chosen{};
    chosen.cbSize = 116;
    chosen.dwMask = CFM_FACE | CFM_COLOR | CFM_SIZE;
    wcscpy(chosen.szFaceName, L"Tahoma");
    chosen.crTextColor = RGB(0, 0, 255);
    chosen.yHeight = 280;
    // GetWindowTextLengthW counts a break as two characters, as Text does, so this length is the
    // index where the second message's text begins.
    const LONG before = GetWindowTextLengthW(output);
    ASSERT_TRUE(output.AppendMessage(0, L"plain :)", L"李四:)", true, true, chosen, L"10:30"));
    text = Text(output);
    EXPECT_EQ(text.substr(static_cast<size_t>(before)), L"\r\n李四\xFFFC 说(10:30):  \r\nplain \xFFFC");
    // GTL_DEFAULT counts a break as one character, unlike the window text length, which makes the
    // result usable as a position. The last three positions are the "n" of "plain", the space and
    // the emoticon, so end - 3 asks for the format of a letter.
    GETTEXTLENGTHEX count{GTL_DEFAULT, 1200};
    const LONG end = static_cast<LONG>(output.SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&count), 0));
    const CHARFORMAT2W plain = FormatAt(output, end - 3);
    // The chosen format asked for blue: its size is kept and its colour is not.
    EXPECT_EQ(plain.crTextColor, 0u);
    EXPECT_EQ(plain.yHeight, 280);
    EXPECT_FALSE(output.AppendMessage(0, L"", L"x", true, false, none, L""));
}

TEST_F(PaxEditorDisplay, AViewAtTheEndFollowsNewMessagesAndAScrolledUpOneStays) {
    CZqRichEdit& output = Make(kEditOutput, {10, 10, 310, 110});
    const CHARFORMAT2W none{};
    // Each message takes a sender line and a body line, so thirty of them far overflow an editor
    // 100 pixels high.
    for (int i = 0; i < 30; ++i) output.AppendMessage(0, L"message " + std::to_wstring(i), L"a", true, false, none, L"");
    EXPECT_GT(ScrolledBy(output), 0);
    EXPECT_TRUE(LastLineShown(output)) << "followed to the end";
    output.SendMessage(WM_VSCROLL, SB_TOP, 0);
    output.AppendMessage(0, L"one more", L"a", true, false, none, L"");
    EXPECT_EQ(ScrolledBy(output), 0) << "a reader above stays";
    output.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    output.AppendMessage(0, L"and another", L"a", true, false, none, L"");
    EXPECT_TRUE(LastLineShown(output));
}

TEST_F(PaxEditorDisplay, ARequestedHeightBecomesTheSkinnedBarsRangeAndDecidesWhetherTheViewFollows) {
    CZqRichEdit& output = Make(kEditOutput, {10, 10, 310, 110});
    const CHARFORMAT2W none{};
    for (int i = 0; i < 30; ++i) output.AppendMessage(0, L"message " + std::to_wstring(i), L"a", true, false, none, L"");
    const int lines = static_cast<int>(output.SendMessage(EM_GETLINECOUNT, 0, 0));
    SCROLLINFO bar{};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_ALL;
    ASSERT_TRUE(SkinScroll_GetScrollInfo(output, SB_VERT, &bar));
    EXPECT_GT(bar.nMax, 100) << "the control's own requests, reflected by the page, set the range";
    // An integer division on both sides: the bar's minimum is not a position here but carries the
    // average height of a line.
    EXPECT_EQ(bar.nMin, bar.nMax / lines) << "the mean line height is the bar's step";
    EXPECT_EQ(bar.nPos, ScrolledBy(output));
    EXPECT_EQ(bar.nPage, 100u);

    // Sends the notification in the form in which the parent reflects it, straight to the editor,
    // so the test chooses the requested height itself.
    auto request = [&](int top, int bottom) {
        REQRESIZE resize{};
        resize.nmhdr = {output.m_hWnd, 0, EN_REQUESTRESIZE};
        resize.rc = {0, top, 280, bottom};
        EXPECT_EQ(output.SendMessage(OCM_NOTIFY, 0, reinterpret_cast<LPARAM>(&resize)), 0);
    };
    auto update = [&] { output.SendMessage(OCM_COMMAND, MAKEWPARAM(0, EN_UPDATE), reinterpret_cast<LPARAM>(output.m_hWnd)); };
    output.SendMessage(WM_VSCROLL, SB_TOP, 0);
    // The height is bottom minus top, 3010 - 10 = 3000, and not the bottom edge alone. The view
    // was put at the top first, so it lies well above the end of this range.
    request(10, 3010);
    int minimum = 0, maximum = 0;
    ASSERT_TRUE(SkinScroll_GetScrollRange(output, SB_VERT, &minimum, &maximum));
    EXPECT_EQ(maximum, 3000);
    EXPECT_EQ(minimum, 3000 / lines);
    update();
    EXPECT_EQ(ScrolledBy(output), 0) << "a view above the requested end stays";
    request(0, 40);  // shorter than the page: the view is at the end and follows
    update();
    EXPECT_TRUE(LastLineShown(output));
    EXPECT_GT(ScrolledBy(output), 0);
}

TEST_F(PaxEditorDisplay, MarkedUpTextIsClippedToTwoLinesAndTextOfTheSystemCodePageIsAppended) {
    CZqRichEdit& card = Make(kEditTipCard, {10, 10, 110, 210});
    // Two hundred wide characters cannot fit in two lines of a card 100 pixels wide, so the
    // clipping has to happen and the trailing ":)" is cut away with the rest.
    card.InsertHtml(L"签名 www.x.com " + std::wstring(200, L'长') + L":)", true);
    const std::wstring text = Text(card);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), L"...");
    EXPECT_LE(card.GetLineCount(), 2);
    // Position 4 is the second "w" of the address, after two characters and a space.
    EXPECT_TRUE(FormatAt(card, 4).dwEffects & CFE_LINK);
    EXPECT_TRUE(card.GetStyle() & ES_READONLY);

    CZqRichEdit& output = Make(kEditOutput);
    const char gbk[] = "\xC4\xE3\xBA\xC3 :)";  // "你好 :)" in code page 936
    EXPECT_EQ(output.SendMessage(CZqRichEdit::kAppendSystemText, 0, reinterpret_cast<LPARAM>(gbk)), 0);
    EXPECT_EQ(Text(output), L"你好 \xFFFC");
}

TEST_F(PaxEditorDisplay, TypedShortcutsBecomeOneEmoticonWithinTheirWindowAndNeverAcrossAnObject) {
    CZqRichEdit& input = Make(kEditInput);
    input.SetFocus();
    InputScript(QtUiEnvironment::Ticks()).Commit(L"a:)");
    EXPECT_EQ(Text(input), L"a\xFFFC");
    CHARRANGE caret{};
    input.GetSel(caret);
    // The letter is at 0 and the object at 1, so the caret belongs at 2, although three characters
    // were typed.
    EXPECT_EQ(caret.cpMin, 2) << "the caret after the emoticon";
    InputScript(QtUiEnvironment::Ticks()).Commit(L":)");
    EXPECT_EQ(Text(input), L"a\xFFFC\xFFFC") << "right after an emoticon";
    std::wstring markup;
    ASSERT_TRUE(input.GetHtmlText(markup));

    // A conversion of the first two characters stops where its window ends, also after shrinking it.
    input.ReplaceSel(L"", FALSE);
    input.SetWindowText(L"");
    CZqRichEdit& output = Make(kEditOutput);
    output.ReplaceSel(L":)ab:)", FALSE);
    // The window covers only the first ":)". Its two characters shrink to one object and the
    // answer is the 1 character that the window holds afterwards. The second ":)" moves from 4 to
    // 3 and still has to stay text.
    EXPECT_EQ(output.ConvertEmoticons(0, 2, false), 1);
    EXPECT_EQ(Text(output), L"\xFFFC" L"ab:)");

    // Without the picture control (its name unregistered) a shortcut stays text.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kGifviewProgId);
    CZqRichEdit& plain = Make(kEditOutput);
    plain.ReplaceSel(L"x:)", FALSE);
    // Nothing is converted, so the window from 1 to 3 keeps its 2 characters and the answer is 2.
    EXPECT_EQ(plain.ConvertEmoticons(1, 3, false), 2);
    EXPECT_EQ(Text(plain), L"x:)");
}

TEST_F(PaxEditorDisplay, EmoticonsThatCannotBeShownStayAsTheirShortcutText) {
    // Without the picture control (its name unregistered) no emoticon can be embedded.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kGifviewProgId);
    CZqRichEdit& output = Make(kEditOutput);
    const CHARFORMAT2W none{};
    // The message still counts as appended: a shortcut that cannot be embedded is no failure,
    // neither in the body nor in the sender's name.
    ASSERT_TRUE(output.AppendMessage(0, L"plain :) 再见:(", L"李四:)", false, false, none, L"10:30"));
    EXPECT_EQ(Text(output), L"李四:) 说(10:30):  \r\nplain :) 再见:(");
    CZqRichEdit& card = Make(kEditTipCard, {10, 10, 110, 210});
    card.InsertHtml(L"签名:)", false);
    EXPECT_EQ(Text(card), L"签名:)");
}

}  // namespace
}  // namespace quillo::test
