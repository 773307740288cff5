// The control as the client drives it: the eight editor kinds, text in and out (paragraph marks, buffer sizes,
// characters outside the BMP), the chat output's AppendMessage replayed as raw messages, and GetHtmlText's walk.
#include "RichEditTest.h"

namespace quillo::test {
namespace {

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns the object and deletes it; the variable exists only to give the call a place at
// namespace scope.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtUiEnvironment);

using Lines = std::vector<std::string>;
using RichEdit = RichEditFixture;

// Creates one editor per kind and compares its style, event mask and default format with the row
// at the same index, so a new kind needs both a row here and a higher loop bound.
TEST_F(RichEdit, EveryKindIsASuperclassWithItsStateAndDefaultFormat) {
    struct Kind {
        bool readOnly;
        DWORD events;
        const wchar_t* face;
        LONG height;
        COLORREF color;
    };
    const DWORD base = ENM_REQUESTRESIZE | ENM_SELCHANGE;
    // Rows are in the order of the kind numbers. Heights are in twips, twentieths of a point: 180
    // is 9 points, 200 is 10 and 240 is 12.
    const Kind kinds[8] = {
        {false, base | ENM_CHANGE | ENM_UPDATE, L"Tahoma", 200, 0},
        {true, base | ENM_LINK | ENM_CHANGE | ENM_UPDATE, L"宋体", 240, 0},
        {true, base | ENM_LINK, L"宋体", 180, 0x808080},
        {true, base | ENM_LINK, L"宋体", 180, 0x808080},
        {true, base | ENM_LINK | ENM_CHANGE | ENM_UPDATE, L"宋体", 180, 0x808080},
        {true, base | ENM_LINK | ENM_UPDATE, L"宋体", 240, 0},
        {true, base | ENM_LINK | ENM_CHANGE | ENM_UPDATE, L"宋体", 180, 0},
        {false, base | ENM_CHANGE | ENM_UPDATE, L"宋体", 180, 0},
    };
    for (int kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(kind);
        HWND h = Editor(kind);
        wchar_t name[64] = {};
        GetClassNameW(h, name, 64);
        EXPECT_EQ(std::wstring(name), L"QuilloRichEditTest");
        EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & ES_READONLY) != 0, kinds[kind].readOnly);
        EXPECT_EQ(static_cast<DWORD>(SendMessageW(h, EM_GETEVENTMASK, 0, 0)), kinds[kind].events);
        EXPECT_EQ(SendMessageW(h, EM_GETLANGOPTIONS, 0, 0) & IMF_AUTOFONT, 0);
        EXPECT_EQ(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 32767);
        CHARFORMAT2W f = {};
        // The control tells the format record's version by this size, so it must be set before the
        // message is sent.
        f.cbSize = 116;
        SendMessageW(h, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&f));
        EXPECT_EQ(Face(f), kinds[kind].face);
        EXPECT_EQ(f.yHeight, kinds[kind].height);
        EXPECT_EQ(f.crTextColor, kinds[kind].color);
        // With the automatic colour bit set, crTextColor would not count. It must be clear even
        // for the kinds whose colour is 0, which is then an explicit black.
        EXPECT_EQ(f.dwEffects & (CFE_AUTOCOLOR | CFE_BOLD | CFE_LINK), 0u);
        // What is typed into the empty editor takes the default format.
        Replace(h, L"x");
        SetSel(h, 0, 1);
        EXPECT_EQ(Face(SelFormat(h)), kinds[kind].face);
        DestroyWindow(h);
    }
}

TEST_F(RichEdit, ParagraphBreaksAreOneCharacterAndTextComesOutWithItsBreaks) {
    HWND h = Editor(0);
    // CR LF, a lone LF and a lone CR each become one break, kept as \r. Six letters and three
    // breaks make 9 positions, or 12 characters when each break is written as CR LF.
    SetWindowTextW(h, L"ab\r\ncd\ne\rf");
    EXPECT_EQ(TextEx(h), L"ab\rcd\re\rf");
    EXPECT_EQ(TextEx(h, GT_USECRLF), L"ab\r\ncd\r\ne\r\nf");
    EXPECT_EQ(GetWindowTextLengthW(h), 12);
    wchar_t window[32];
    EXPECT_EQ(GetWindowTextW(h, window, 32), 12);
    EXPECT_EQ(std::wstring(window), L"ab\r\ncd\r\ne\r\nf");
    GETTEXTLENGTHEX length = {GTL_DEFAULT, 1200};
    // This message counts breaks as the flags say: 9 by default and 12 with GTL_USECRLF.
    // GetWindowTextLengthW above has no flags and counts the CR LF form.
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0), 9);
    length.flags = GTL_USECRLF;
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0), 12);

    // Ranges count the break as one character.
    wchar_t range[8] = {};
    // The end is exclusive. The text starts a 0, b 1, break 2, c 3, d 4, so 1 to 4 yields b, the
    // break and c, and the selection 2 to 5 below yields the break, c and d.
    TEXTRANGEW r = {{1, 4}, range};
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&r)), 3);
    EXPECT_EQ(std::wstring(range), L"b\rc");
    SetSel(h, 2, 5);
    wchar_t selected[8] = {};
    EXPECT_EQ(SendMessageW(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected)), 3);
    EXPECT_EQ(std::wstring(selected), L"\rcd");
}

TEST_F(RichEdit, NoBufferIsWrittenPastItsSize) {
    HWND h = Editor(0);
    SetWindowTextW(h, L"abcdef");
    wchar_t buffer[8];
    // The # fill shows how far a write went. A size of 4 holds abc and its terminator at index 3,
    // so index 4 must still be #.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(GetWindowTextW(h, buffer, 4), 3);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    EXPECT_EQ(buffer[4], L'#');

    std::fill(std::begin(buffer), std::end(buffer), L'#');
    GETTEXTEX info = {};
    // Here cb is in bytes, not characters. Room for three wide characters gives ab and the
    // terminator, and the answer of 2 leaves the terminator out.
    info.cb = 3 * sizeof(WCHAR);
    info.codepage = 1200;
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&info), reinterpret_cast<LPARAM>(buffer)), 2);
    EXPECT_EQ(std::wstring(buffer), L"ab");
    EXPECT_EQ(buffer[3], L'#');

    // The system code page: whole GBK characters only.
    SetWindowTextW(h, L"a你好");
    char bytes[8];
    std::fill(std::begin(bytes), std::end(bytes), '#');
    // In GBK the text takes 1 + 2 + 2 bytes. Five bytes less the terminator leave room for four,
    // which would split the second Chinese character, so the copy stops after three.
    info.cb = 5;
    info.codepage = CP_ACP;
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&info), reinterpret_cast<LPARAM>(bytes)), 3);
    EXPECT_EQ(std::string(bytes), "a\xC4\xE3");
    EXPECT_EQ(bytes[5], '#');
    GETTEXTLENGTHEX length = {GTL_DEFAULT, CP_ACP};
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0), 5);
}

TEST_F(RichEdit, ACharacterOutsideTheBmpCountsOnePosition) {
    HWND h = Editor(0);
    // The positions are a 0, the emoji 1, b 2, the break 3 and c 4. Counting the emoji as a
    // surrogate pair would shift everything behind it by one.
    Replace(h, L"a\U0001F600b\rc");
    EXPECT_EQ(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0), 6);  // a, the emoji, b, CR LF, c
    wchar_t range[4] = {};
    TEXTRANGEW r = {{1, 2}, range};
    EXPECT_EQ(SendMessageW(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&r)), 1);
    EXPECT_EQ(range[0], L'\U0001F600');
    SetSel(h, 2, 5);
    EXPECT_EQ(TextEx(h, GT_SELECTION), L"b\rc");
    EXPECT_EQ(SendMessageW(h, EM_EXLINEFROMCHAR, 0, 4), 1);
    EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 1, 0), 4);
    // The round trip from position to point and back must agree on what lies behind the emoji too.
    EXPECT_EQ(CharAt(h, PosOf(h, 2).x, PosOf(h, 2).y), 2);
    // Later paragraphs count from the right place.
    Append(h, L"\r\U0001F600\U0001F600x");
    wchar_t x[2] = {};
    TEXTRANGEW last = {{8, 9}, x};
    SendMessageW(h, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&last));
    EXPECT_EQ(std::wstring(x), L"x");
    EXPECT_EQ(SendMessageW(h, EM_LINEINDEX, 2, 0), 6);
    // The appended break is at 5, the two emoji at 6 and 7 and x at 8, so the third line starts at
    // 6 and the text ends at 9.
    SetSel(h, 7, 9);
    EXPECT_EQ(TextEx(h, GT_SELECTION), L"\U0001F600x");
    EXPECT_EQ(GetSel(h).cpMax, 9);
}

TEST_F(RichEdit, AppendMessageShowsSenderLinesAndBodiesWithTheirFormatsAndNotifications) {
    HWND h = Editor(1);
    // This body has the sender line's height of 240 but another face, colour and weight. That is
    // why the check over both formats below tests those three mask bits and leaves the size out.
    CHARFORMAT2W body = ClientFormat(L"宋体", 240, 0x0000C0);
    body.dwEffects = CFE_BOLD;
    AppendMessage(h, L"Alice", L"09:30", L"你好\xFFFC", body);
    // Taking the notifications between the two messages keeps each message's sequence apart for
    // the comparisons at the end.
    const Lines first = parent->Take();
    AppendMessage(h, L"Bob", L"09:31", L"hello", ClientFormat());
    const Lines second = parent->Take();

    // The first sender line fills 0 to 16 with its break at 17, and its body 18 to 20 with the
    // separator at 21. Bob starts at 22, his line's break is at 37 and hello fills 38 to 42. The
    // ranges below rest on these numbers.
    EXPECT_EQ(TextEx(h), L"Alice 说(09:30):  \r你好\xFFFC\rBob 说(09:31):  \rhello");
    // The sender lines: the font default as set.
    for (LONG at : {0L, 5L, 22L}) {
        SCOPED_TRACE(at);
        const CHARFORMAT2W f = FormatOf(h, at, at + 1);
        EXPECT_EQ(Face(f), L"新宋体");
        EXPECT_EQ(f.yHeight, 240);
        EXPECT_EQ(f.crTextColor, 0x808080u);
        EXPECT_EQ(f.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR), 0u);
    }
    const CHARFORMAT2W line = FormatOf(h, 0, 17);
    // A mask bit stays set only if the whole range agrees on that attribute. The sender line goes
    // in as two pieces, the name and the rest, so this shows that both got the same format.
    EXPECT_EQ(line.dwMask & (CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD), static_cast<DWORD>(CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD));
    // The first body in its own format, the second in the client default.
    const CHARFORMAT2W b1 = FormatOf(h, 18, 21);
    EXPECT_EQ(Face(b1), L"宋体");
    EXPECT_EQ(b1.crTextColor, 0x0000C0u);
    EXPECT_EQ(b1.dwEffects & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));
    EXPECT_EQ(b1.dwMask & CFM_BOLD, static_cast<DWORD>(CFM_BOLD));
    const CHARFORMAT2W b2 = FormatOf(h, 38, 43);
    EXPECT_EQ(b2.crTextColor, 0u);
    EXPECT_EQ(b2.dwEffects & CFE_BOLD, 0u);
    // A range over both formats has the bits that differ cleared from its mask.
    EXPECT_EQ(FormatOf(h, 0, 21).dwMask & (CFM_FACE | CFM_COLOR | CFM_BOLD), 0u);

    EXPECT_EQ(IndentAt(h, 3), 0);
    EXPECT_EQ(IndentAt(h, 19), 200);
    // Position 23 is in Bob's line, right after an indented body: the indent must not carry over
    // into the next sender's paragraph.
    EXPECT_EQ(IndentAt(h, 23), 0);
    EXPECT_EQ(IndentAt(h, 39), 200);

    // Per message: each insertion at the end moves the caret and changes the text; the height grows (16 pixels a
    // line) with each new line. The second message starts with its separator line.
    const Lines expectedFirst = {
        "EN_REQUESTRESIZE 16", "EN_SELCHANGE 5-5 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_SELCHANGE 17-17 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_REQUESTRESIZE 32", "EN_SELCHANGE 18-18 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_SELCHANGE 21-21 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
    };
    // The carets 5, 17, 18 and 21 are the ends of four insertions: the name, the rest of the
    // sender line, its break and the body. Only the first and the break report a height.
    EXPECT_EQ(first, expectedFirst);
    const Lines expectedSecond = {
        "EN_REQUESTRESIZE 48", "EN_SELCHANGE 22-22 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_SELCHANGE 25-25 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_SELCHANGE 37-37 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_REQUESTRESIZE 64", "EN_SELCHANGE 38-38 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
        "EN_SELCHANGE 43-43 SEL_EMPTY", "EN_UPDATE", "EN_CHANGE",
    };
    // Five insertions this time, since the separator at 21 comes first and moves the caret to 22.
    // It and the break after Bob's line each add 16 pixels.
    EXPECT_EQ(second, expectedSecond);
}

TEST_F(RichEdit, WhileRedrawingIsOffChangesAreLaidOutAndPaintedOnceWhenItIsOnAgain) {
    HWND h = Editor(1);
    // Painting now empties the update region, so that any dirty area found later comes from the
    // appended text.
    UpdateWindow(h);
    parent->Take();
    SendMessageW(h, WM_SETREDRAW, FALSE, 0);
    Append(h, L"a");
    Append(h, L"\n");
    Append(h, L"b");
    // Text and selection are told at once; the size, the update and the paint wait.
    EXPECT_EQ(parent->Take(), (Lines{"EN_SELCHANGE 1-1 SEL_EMPTY", "EN_CHANGE", "EN_SELCHANGE 2-2 SEL_EMPTY",
                                     "EN_CHANGE", "EN_SELCHANGE 3-3 SEL_EMPTY", "EN_CHANGE"}));
    RECT dirty{};
    EXPECT_FALSE(GetUpdateRect(h, &dirty, FALSE));
    EXPECT_EQ(PosOf(h, 2).y, 16);  // positions are exact meanwhile
    SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    // Three insertions made while paused end in a single request with the final height: two lines
    // of 16 pixels.
    EXPECT_EQ(parent->Take(), (Lines{"EN_REQUESTRESIZE 32", "EN_UPDATE"}));
    ASSERT_TRUE(GetUpdateRect(h, &dirty, FALSE));
    EXPECT_LE(dirty.top, 0);
    EXPECT_GE(dirty.bottom, 32);
    // Turning redrawing on when it is on already, with nothing waiting, must not notify again.
    SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(parent->Take(), Lines{});
}

// Paused, the paragraphs are laid out in another order (the end first, for the view at the end): each top still
// follows the heights above it.
TEST_F(RichEdit, MessagesAppendedWhileRedrawingIsOffLayOutAsWhenItIsOn) {
    // Both editors are 180 by 200, so the same text wraps at the same places. The first, never
    // paused, is the reference for the second.
    HWND shown = Editor(1, RECT{10, 10, 190, 210});
    HWND paused = Editor(1, RECT{200, 10, 380, 210});
    // The heights differ from message to message, so a paragraph placed by the wrong heights above
    // it would show up as a different y.
    const CHARFORMAT2W bodies[] = {ClientFormat(L"宋体", 360), ClientFormat(L"Tahoma", 200, 0x0000C0),
                                   ClientFormat(L"宋体", 480)};
    for (int i = 0; i < 3; ++i) {
        const std::wstring body = L"第" + std::to_wstring(i) + L"条 some words that wrap in the narrow window";
        AppendMessage(shown, L"Alice", L"09:30", body, bodies[i]);
        SendMessageW(paused, WM_SETREDRAW, FALSE, 0);
        AppendMessage(paused, L"Alice", L"09:30", body, bodies[i]);
        SendMessageW(paused, WM_SETREDRAW, TRUE, 0);
    }
    const LRESULT length = SendMessageW(shown, WM_GETTEXTLENGTH, 0, 0);
    ASSERT_EQ(SendMessageW(paused, WM_GETTEXTLENGTH, 0, 0), length);
    // The length counts each break as two characters and a position counts it as one, so this
    // bound reaches at least the end of the text and leaves no position out.
    for (LONG cp = 0; cp <= length; ++cp) {
        const POINTL a = PosOf(shown, cp), b = PosOf(paused, cp);
        ASSERT_EQ(std::make_pair(a.x, a.y), std::make_pair(b.x, b.y)) << cp;
    }
    EXPECT_EQ(SendMessageW(shown, EM_GETLINECOUNT, 0, 0), SendMessageW(paused, EM_GETLINECOUNT, 0, 0));
}

TEST_F(RichEdit, TheOutputHasNoLimitForCodeAndALongConversationKeepsGrowing) {
    HWND h = Editor(1);
    const std::wstring body(200, L'字');
    for (int i = 0; i < 200; ++i) AppendMessage(h, L"Alice", L"09:30", body, ClientFormat());
    GETTEXTLENGTHEX length = {GTL_DEFAULT, 1200};
    // The bodies alone are 40000 characters, short of the 42767 asked for. With 17 for the sender
    // line, its break and the separator, a message adds 219, which makes 43799 in all.
    EXPECT_GT(SendMessageW(h, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0), 32767 + 10000);
    EXPECT_EQ(TextEx(h).size(), 0u + 4095);  // the caller's buffer bounds what it reads
}

TEST_F(RichEdit, GetHtmlTextsWalkSeesRunsAndAnEmptyEnd) {
    HWND h = Editor(0);
    CHARFORMAT2W a = ClientFormat(L"Tahoma", 200, 0x000080);
    CHARFORMAT2W b = ClientFormat(L"宋体", 240, 0x008000);
    b.dwEffects = CFE_ITALIC;
    // Nothing is selected, so the format applies to what is inserted next at the caret. Each
    // format must therefore be set just before its text.
    SetSelFormat(h, a);
    Replace(h, L"ab");
    SetSelFormat(h, b);
    Replace(h, L"cd");
    SendMessageW(h, EM_HIDESELECTION, TRUE, 0);

    struct Step {
        LRESULT type;
        std::wstring text;
        CHARFORMAT2W format;
    };
    std::vector<Step> steps;
    // Five steps for four characters: the last selects 4 to 5, beyond the text, and must come back
    // as an empty selection with no text. That is how the walk finds the end.
    for (LONG p = 0; p <= 4; ++p) {
        SetSel(h, p, p + 1);
        Step s;
        s.type = SendMessageW(h, EM_SELECTIONTYPE, 0, 0);
        wchar_t text[8] = {};
        SendMessageW(h, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text));
        s.text = text;
        s.format = SelFormat(h);
        steps.push_back(s);
    }
    const std::wstring texts[5] = {L"a", L"b", L"c", L"d", L""};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(steps[p].text, texts[p]) << p;
    EXPECT_EQ(steps[0].type, SEL_TEXT);
    EXPECT_EQ(steps[4].type, SEL_EMPTY);
    // A run ends where two neighbouring characters differ in one of these fields. The masks are
    // compared too, since they say which of the other fields count.
    auto same = [](const CHARFORMAT2W& x, const CHARFORMAT2W& y) {
        return x.dwMask == y.dwMask && x.dwEffects == y.dwEffects && x.yHeight == y.yHeight &&
               x.crTextColor == y.crTextColor && x.crBackColor == y.crBackColor && Face(x) == Face(y);
    };
    EXPECT_TRUE(same(steps[0].format, steps[1].format));
    EXPECT_TRUE(same(steps[2].format, steps[3].format));
    EXPECT_FALSE(same(steps[1].format, steps[2].format));
    // A single character cannot disagree with itself, so each attribute of the full record is
    // reported as valid.
    EXPECT_EQ(steps[0].format.dwMask, static_cast<DWORD>(CFM_ALL2));
    EXPECT_EQ(Face(steps[0].format), L"Tahoma");
    EXPECT_EQ(steps[0].format.crTextColor, 0x000080u);
    EXPECT_EQ(Face(steps[2].format), L"宋体");
    EXPECT_EQ(steps[2].format.dwEffects & CFE_ITALIC, static_cast<DWORD>(CFE_ITALIC));
}

TEST_F(RichEdit, SettingsAreKeptAndAnsweredWithTheirPreviousValues) {
    HWND h = Editor(0);
    // Unlike the word wrap, background and event mask setters below, this one answers 1 and not
    // the old value.
    EXPECT_EQ(SendMessageW(h, EM_SETLANGOPTIONS, 0, IMF_AUTOFONT | IMF_DUALFONT), 1);
    EXPECT_EQ(SendMessageW(h, EM_GETLANGOPTIONS, 0, 0), IMF_AUTOFONT | IMF_DUALFONT);
    const LRESULT wrap = SendMessageW(h, EM_GETWORDWRAPMODE, 0, 0);
    EXPECT_EQ(SendMessageW(h, EM_SETWORDWRAPMODE, WBF_WORDBREAK, 0), wrap);
    EXPECT_EQ(SendMessageW(h, EM_GETWORDWRAPMODE, 0, 0), WBF_WORDBREAK);
    EXPECT_EQ(SendMessageW(h, EM_SETBKGNDCOLOR, 0, 0x123456), 0xFFFFFF);
    // A nonzero wParam selects the system's window colour and ignores lParam. The answer is the
    // colour set one line earlier.
    EXPECT_EQ(SendMessageW(h, EM_SETBKGNDCOLOR, TRUE, 0), 0x123456);
    const LRESULT mask = SendMessageW(h, EM_GETEVENTMASK, 0, 0);
    // With only this event enabled, the explicit request below must leave exactly one line with
    // the parent. Its height is left open, as only the start of the line is compared.
    EXPECT_EQ(SendMessageW(h, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE), mask);
    SendMessageW(h, EM_REQUESTRESIZE, 0, 0);
    const Lines lines = parent->Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("EN_REQUESTRESIZE", 0), 0u);
    SendMessageW(h, EM_SETREADONLY, TRUE, 0);
    EXPECT_NE(GetWindowLongW(h, GWL_STYLE) & ES_READONLY, 0);
    SendMessageW(h, EM_SETREADONLY, FALSE, 0);
    EXPECT_EQ(GetWindowLongW(h, GWL_STYLE) & ES_READONLY, 0);
    // Zero does not mean that no text is allowed: the limit becomes 65536.
    SendMessageW(h, EM_EXLIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessageW(h, EM_GETLIMITTEXT, 0, 0), 65536);
}

TEST_F(RichEdit, RecordsOfUnknownSizeAreRefusedAndShortRecordsKeepTheirSize) {
    HWND h = Editor(0);
    Replace(h, L"abc");
    SetSel(h, 0, 3);
    CHARFORMAT2W bad = ClientFormat();
    // The control knows records of 92 and 116 bytes. 100 is neither, so the call must fail instead
    // of reading the record as one of them.
    bad.cbSize = 100;
    EXPECT_EQ(SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bad)), FALSE);
    CHARFORMAT2W shortFormat = {};
    shortFormat.cbSize = 92;
    shortFormat.dwMask = CFM_COLOR;
    shortFormat.crTextColor = 0x123456;
    EXPECT_EQ(SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&shortFormat)), TRUE);
    CHARFORMAT2W out = {};
    // On a read the size tells the control how much it may fill. For the short record the mask is
    // therefore CFM_ALL, not the CFM_ALL2 of the full one.
    out.cbSize = 92;
    out.wWeight = 0x5A5A;  // beyond a short record: left alone
    SendMessageW(h, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(out.cbSize, 92u);
    EXPECT_EQ(out.crTextColor, 0x123456u);
    EXPECT_EQ(out.dwMask, static_cast<DWORD>(CFM_ALL));
    EXPECT_EQ(out.wWeight, 0x5A5A);
}

}  // namespace
}  // namespace quillo::test
