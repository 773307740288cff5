// The rich edit control's speed, offscreen, in a parent that reflects every notification back as OCM_ messages:
// - 10,000 text-only chat messages appended by the chat output's message sequence with every notification on:
//   at most 3 s in all (0.3 ms a message), the last 1,000 at most 1.5 times as slow as the first 1,000;
// - after an append to a long transcript, scrolling to the end and repainting within a 16 ms frame;
// - a keystroke in a 400-character input reaching the screen within 2 ms;
// - the markup reader's walk (select, type, text and format of each character) over 400 characters within 20 ms;
// - 10,000 messages with one embedded object each: at most 5 s, the last 1,000 at most 1.5 times as slow as the
//   first 1,000; an animation tick that asks for all 10,000 objects within 2 ms of the editor's time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <chrono>
#include <string>
#include <vector>

#include <olectl.h>
#include <qwin32ui.h>
#include <richedit.h>
#include <richole.h>
#include <windows.h>

#include <memory>

#include "tests/support/FakeOleObject.h"
#include "tests/support/PeakRss.h"

namespace {

// Drives a rich edit control through the messages of a chat window and times appending, typing and
// reading back formatted text. Window creates the parent and the control, and ParentProc sends the
// control's notifications back to it, so their cost is part of the results. AppendMessage builds
// on SetSel, Append and Indent, and AppendMessageWithObject adds an OLE object after it. These
// helpers work at the current selection, so the order of their calls decides which text gets which
// format. Pump delivers the messages still queued, including paints.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A zero lParam means that the command came from a menu or accelerator; there is no control to
    // reflect it to.
    if (message == WM_COMMAND && lParam) return SendMessageW(reinterpret_cast<HWND>(lParam), OCM_COMMAND, wParam, lParam);
    if (message == WM_NOTIFY && lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        return SendMessageW(header->hwndFrom, OCM_NOTIFY, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void EnsureBackend() {
    static bool attached = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_richedit";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        qwin32::AttachUiBackend();
        // Loading the library registers the rich edit window class, so it has to happen before
        // Window creates the control.
        LoadLibraryW(L"RICHED20.DLL");
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = L"BenchRichEditParent";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)attached;
}

void Pump() {
    MSG msg;
    // Returns as soon as the queue is empty instead of waiting for a message.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

CHARFORMAT2W Format(const wchar_t* face, LONG height, COLORREF color, DWORD mask = 0xE800002F) {
    CHARFORMAT2W f = {};
    f.cbSize = 116;
    f.dwMask = mask;
    // The height is in twips, twentieths of a point: 240 is 12 points.
    f.yHeight = height;
    f.crTextColor = color;
    // Copies at most LF_FACESIZE - 1 characters; the structure was zeroed, so the name stays
    // terminated even when cut.
    wcsncpy(f.szFaceName, face, LF_FACESIZE - 1);
    return f;
}

struct Window {
    HWND parent;
    HWND edit;
    Window(DWORD style, bool readOnly, DWORD events) {
        EnsureBackend();
        parent = CreateWindowExW(0, L"BenchRichEditParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 520, 420, nullptr,
                                 nullptr, nullptr, nullptr);
        edit = CreateWindowExW(0, RICHEDIT_CLASSW, nullptr, style, 10, 10, 500, 400, parent,
                               reinterpret_cast<HMENU>(1), nullptr, nullptr);
        // Read-only blocks the user's typing, while text sent with EM_REPLACESEL still goes in.
        if (readOnly) SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
        SendMessageW(edit, EM_SETEVENTMASK, 0, events);
        CHARFORMAT2W f = Format(L"宋体", 240, 0);
        SendMessageW(edit, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&f));
        SetActiveWindow(parent);
        Pump();
    }
    // The edit control is a child of the parent and is destroyed with it.
    ~Window() { DestroyWindow(parent); }
};

void SetSel(HWND h, LONG from, LONG to) {
    CHARRANGE r{from, to};
    SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}
void Append(HWND h, const std::wstring& text) {
    // The pair -1, -1 drops any selection and puts the insertion point at the end, so the
    // replacement below inserts and overwrites nothing.
    SetSel(h, -1, -1);
    // FALSE makes the insertion impossible to undo, so a long transcript does not fill the undo
    // buffer.
    SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}
void Indent(HWND h, LONG twips) {
    PARAFORMAT2 p = {};
    p.cbSize = 188;
    // Only the two masked properties change. The line spacing rule stays 0, which means single
    // spacing, and with that rule dyLineSpacing is ignored.
    p.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    p.dxStartIndent = twips;
    p.dyLineSpacing = 1;
    SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
}

// The chat output's sequence for one plain message.
void AppendMessage(HWND h, int i) {
    // The formats are static so that they are built once and not again for each timed message.
    static const CHARFORMAT2W sender = Format(L"新宋体", 240, 0x808080, 0xE000002F);
    static const CHARFORMAT2W body = Format(L"宋体", 240, 0);
    SetSel(h, -1, -1);
    // The line break goes before a message, not after it, so the first message starts without an
    // empty line and the transcript never ends in one.
    if (SendMessageW(h, WM_GETTEXTLENGTH, 0, 0) > 0) SendMessageW(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\n"));
    SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION | SCF_WORD, reinterpret_cast<LPARAM>(&sender));
    Indent(h, 0);
    Append(h, L"张三");
    Append(h, L" 说(09:30):  ");
    Append(h, L"\n");
    // Comes after the line break so that it indents the body's paragraph and leaves the sender
    // line at 0.
    Indent(h, 200);
    // With nothing selected, the format applies to the text inserted next, so it must be set
    // before the body is appended.
    SendMessageW(h, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&body));
    Append(h, L"第" + std::to_wstring(i) + L"条消息：今天下午三点在会议室开会，请准时参加。");
    SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
}

// The chat output's sequence for a message whose body ends with an emoticon (an embedded object keyed by i).
void AppendMessageWithObject(HWND h, IRichEditOle* ole, IOleObject* object, int i) {
    AppendMessage(h, i);
    IOleClientSite* site = nullptr;
    // The site comes back with a reference that this function owns and releases after the
    // insertion.
    ole->GetClientSite(&site);
    REOBJECT r = {};
    r.cbStruct = 56;
    r.cp = REO_CP_SELECTION;
    r.poleobj = object;
    r.polesite = site;
    r.sizel = quillo::test::FakeOleObject::Pixels(19, 19);
    r.dvaspect = DVASPECT_CONTENT;
    r.dwFlags = REO_BELOWBASELINE;
    r.dwUser = static_cast<DWORD_PTR>(i);
    // REO_CP_SELECTION inserts at the selection, so the caret must be at the end before
    // InsertObject is called.
    SetSel(h, -1, -1);
    ole->InsertObject(&r);
    site->Release();
    // AppendMessage scrolled before the object was there; the object can make the last line
    // taller, so the view is scrolled again.
    SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
}

constexpr DWORD kAllEvents = ENM_CHANGE | ENM_UPDATE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_LINK;
constexpr DWORD kOutputStyle = 0x50011004;
constexpr DWORD kInputStyle = 0x56001004;

void BM_AppendTenThousandMessages(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Window w(kOutputStyle, true, kAllEvents);
        std::vector<double> ms;
        ms.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            const auto start = Clock::now();
            AppendMessage(w.edit, i);
            // Records the append alone. The periodic Pump falls outside these figures, though it
            // still counts in the benchmark's own time.
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (i % 100 == 99) Pump();  // the transcript is shown as it grows
        }
        double first = 0, last = 0, all = 0;
        for (int i = 0; i < 10000; ++i) {
            all += ms[i];
            if (i < 1000) first += ms[i];
            if (i >= 9000) last += ms[i];
        }
        state.counters["total_ms"] = all;
        state.counters["per_message_ms"] = all / 10000;
        state.counters["first1000_ms"] = first;
        state.counters["last1000_ms"] = last;
        // A ratio near 1 means that the cost of an append does not grow with the transcript; 1.5
        // means the last thousand took half as long again.
        state.counters["last_to_first"] = last / first;
    }
}
// One iteration already holds 10,000 appends, and the counters are overwritten by each iteration.
BENCHMARK(BM_AppendTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AppendTenThousandMessagesWithObjects(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // Declared outside the window's block, so the objects outlive the control that refers to
        // them.
        std::vector<std::unique_ptr<quillo::test::FakeOleObject>> objects;
        for (int i = 0; i < 10000; ++i)
            objects.push_back(std::make_unique<quillo::test::FakeOleObject>(
                std::vector<COLORREF>{RGB(255, 160, 0), RGB(0, 160, 255)}, quillo::test::FakeOleObject::Pixels(19, 19)));
        double all = 0, first = 0, last = 0, tick = 0;
        {
            Window w(kOutputStyle, true, kAllEvents);
            IRichEditOle* ole = nullptr;
            SendMessageW(w.edit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
            for (int i = 0; i < 10000; ++i) {
                const auto start = Clock::now();
                AppendMessageWithObject(w.edit, ole, objects[static_cast<size_t>(i)].get(), i);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                all += ms;
                if (i < 1000) first += ms;
                if (i >= 9000) last += ms;
                if (i % 100 == 99) Pump();
            }
            // The animation's walk: every object, with its interface, by index.
            const auto start = Clock::now();
            for (LONG i = 0; i < ole->GetObjectCount(); ++i) {
                REOBJECT r = {};
                r.cbStruct = 56;
                // A successful call returns the object with an added reference; releasing it here
                // keeps the counts level and puts that cost inside the tick.
                if (ole->GetObject(i, &r, REO_GETOBJ_POLEOBJ) == S_OK) r.poleobj->Release();
            }
            tick = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // The interface is released while the control still exists, before the block ends and
            // destroys the window.
            ole->Release();
        }
        state.counters["total_ms"] = all;
        state.counters["first1000_ms"] = first;
        state.counters["last1000_ms"] = last;
        state.counters["last_to_first"] = last / first;
        state.counters["tick_ms"] = tick;
        state.counters["peak_rss_mb"] = static_cast<double>(quillo::test::PeakRssBytes()) / (1024 * 1024);
    }
}
BENCHMARK(BM_AppendTenThousandMessagesWithObjects)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AppendScrollAndRepaintLongTranscript(benchmark::State& state) {
    Window w(kOutputStyle, true, kAllEvents);
    // Builds the long transcript before timing starts. The timed appends then lengthen it further,
    // numbered on from 5000.
    for (int i = 0; i < 5000; ++i) AppendMessage(w.edit, i);
    Pump();
    int i = 5000;
    for (auto _ : state) {
        AppendMessage(w.edit, i++);
        SendMessageW(w.edit, WM_VSCROLL, SB_BOTTOM, 0);
        UpdateWindow(w.parent);
        Pump();
    }
}
BENCHMARK(BM_AppendScrollAndRepaintLongTranscript)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInFourHundredCharacterInput(benchmark::State& state) {
    Window w(kInputStyle, false, kAllEvents);
    std::wstring text;
    // Mixes scripts and word breaks: every seventh character is a space, and the others alternate
    // between a Latin letter and an ideograph by the parity of i.
    for (int i = 0; i < 400; ++i) text += (i % 7 == 6) ? L' ' : static_cast<wchar_t>(i % 2 ? L'字' : L'a');
    SetWindowTextW(w.edit, text.c_str());
    SetFocus(w.edit);
    SetSel(w.edit, 200, 200);
    Pump();
    for (auto _ : state) {
        // Sent straight to the control, so key translation is not part of the time.
        SendMessageW(w.edit, WM_CHAR, L'b', 1);
        UpdateWindow(w.parent);
        Pump();
        state.PauseTiming();
        SendMessageW(w.edit, EM_UNDO, 0, 0);  // keeps the input at 400 characters
        // Each iteration starts with an empty undo buffer, so the next EM_UNDO has just one
        // keystroke to take back.
        SendMessageW(w.edit, EM_EMPTYUNDOBUFFER, 0, 0);
        SetSel(w.edit, 200, 200);
        // Paints the undone state while the timer is paused; otherwise the next keystroke would
        // also pay for this repaint.
        UpdateWindow(w.parent);
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeInFourHundredCharacterInput)->Unit(benchmark::kMicrosecond);

void BM_MarkupWalkOverFourHundredCharacters(benchmark::State& state) {
    Window w(kInputStyle, false, kAllEvents);
    const CHARFORMAT2W a = Format(L"宋体", 240, 0);
    const CHARFORMAT2W b = Format(L"Tahoma", 200, 0xC00000);
    // 20 runs of 20 characters give the 400, with face, size and colour changing at each run's
    // boundary.
    for (int run = 0; run < 20; ++run) {
        SendMessageW(w.edit, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(run % 2 ? &b : &a));
        Append(w.edit, std::wstring(20, run % 2 ? L'x' : L'字'));
    }
    Pump();
    for (auto _ : state) {
        const LRESULT length = SendMessageW(w.edit, WM_GETTEXTLENGTH, 0, 0);
        // Hides the selection during the walk so that moving it does not draw a highlight at each
        // step.
        SendMessageW(w.edit, EM_HIDESELECTION, TRUE, 0);
        // The bound is inclusive, so 400 characters take 401 steps, the last of them starting at
        // the end of the text.
        for (LONG p = 0; p <= length; ++p) {
            SetSel(w.edit, p, p + 1);
            benchmark::DoNotOptimize(SendMessageW(w.edit, EM_SELECTIONTYPE, 0, 0));
            // One selected character and its terminator need two elements, so four are enough.
            wchar_t text[4];
            SendMessageW(w.edit, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text));
            CHARFORMAT2W f = {};
            f.cbSize = 116;
            SendMessageW(w.edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
            benchmark::DoNotOptimize(f);
        }
        SendMessageW(w.edit, EM_HIDESELECTION, FALSE, 0);
        Pump();
    }
}
BENCHMARK(BM_MarkupWalkOverFourHundredCharacters)->Unit(benchmark::kMillisecond);

}  // namespace
