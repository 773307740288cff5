// The rich edit control's tests: editors made as the client makes them (a superclass of "RichEdit20W" after
// LoadLibrary("RICHED20.DLL")) in a reflecting parent shown by the Qt backend, offscreen, with the box font unless a
// test asks for the real faces.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <map>
#include <string>
#include <vector>

#include <olectl.h>
#include <qwin32.h>
#include <qwin32ui.h>
#include <richedit.h>
#include <windows.h>

#include "tests/support/BuildFiles.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"
#include "tests/support/ReflectingParent.h"

namespace quillo::test {

// The client's formats: the default format and the grey sender-line format.
inline CHARFORMAT2W ClientFormat(const wchar_t* face = L"宋体", LONG height = 240, COLORREF color = 0) {
    // The struct starts zeroed, so effects, offset and the fields after the face name are 0.
    // Heights are in twips, 20 to the point: 240 is 12 points.
    CHARFORMAT2W f = {};
    // 116 is the size of the full CHARFORMAT2W; the control tells the struct's version by it.
    f.cbSize = 116;
    f.dwMask = 0xE800002F;
    f.yHeight = height;
    f.crTextColor = color;
    // Copies at most 31 characters; the zeroed last element keeps a longer name terminated.
    wcsncpy(f.szFaceName, face, LF_FACESIZE - 1);
    return f;
}
inline CHARFORMAT2W SenderFormat() {
    CHARFORMAT2W f = ClientFormat(L"新宋体", 240, 0x808080);
    // Same mask as ClientFormat without bit 0x08000000, so the two formats do not set the same
    // attributes.
    f.dwMask = 0xE000002F;
    return f;
}

class RichEditFixture : public ::testing::Test {
protected:
    // The superclass the client's editor registers: its own procedure first, the control's after it.
    static const wchar_t* Superclass() {
        // The static's initialiser runs once per process, so the class is registered once however
        // many editors are made. The DLL is loaded first because loading it registers the base
        // class that is looked up next.
        static const bool registered = [] {
            if (!LoadLibraryW(L"RICHED20.DLL")) return false;
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            if (!GetClassInfoExW(nullptr, L"RichEdit20W", &wc)) return false;
            // Must be kept before SuperProc can receive a message, since SuperProc forwards
            // everything to it.
            base_ = wc.lpfnWndProc;
            wc.lpfnWndProc = &SuperProc;
            wc.lpszClassName = L"QuilloRichEditTest";
            wc.hInstance = nullptr;
            return RegisterClassExW(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        return L"QuilloRichEditTest";
    }

    void SetUp() override {
        // The font table is set before any window exists. A test that wants real faces calls
        // UseBoxFont(false) before it makes its editor.
        UseBoxFont(true);
        parent = std::make_unique<ReflectingParent>(RECT{20, 20, 420, 320});
    }
    void TearDown() override {
        // The parent goes before the pump, so messages left by its end are handled here and not in
        // the next test.
        parent.reset();
        InputScript::Pump();
        UseBoxFont(false);
        ticks.Advance(1000);  // no double click reaches into the next test
    }

    static void UseBoxFont(bool box) {
        if (!box) {
            qwin32::SetFontTable(qwin32::DefaultFontTable());
            return;
        }
        qwin32::FontTable table;
        table.fallbackFile = quillo::test::kBoxFontFile;
        // With installed families off, measures come from the box file and not from the fonts of
        // the machine.
        table.installedFamilies = false;
        qwin32::SetFontTable(table);
    }

    // An editor of the client's kind 0 .. 7 at the rectangle (parent client coordinates), set up as the client does.
    HWND Editor(int kind, RECT r = RECT{10, 10, 310, 210}, DWORD extraStyle = 0) {
        // Indexed by kind without a check, so kind must be 0 to 7. Only kind 1 has a different
        // style.
        static const DWORD kStyles[8] = {0x56001004, 0x50011004, 0x56001004, 0x56001004,
                                         0x56001004, 0x56001004, 0x56001004, 0x56001004};
        // The rectangle holds edges, but the call wants a size: {10, 10, 210, 70} gives 200 by 60.
        // The child id is 100 + kind, so two editors of one kind under the same parent share an
        // id.
        HWND h = CreateWindowExW(0, Superclass(), nullptr, kStyles[kind] | extraStyle, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent->hwnd, reinterpret_cast<HMENU>(100 + kind), nullptr, nullptr);
        EXPECT_TRUE(h);
        LRESULT lang = SendMessageW(h, EM_GETLANGOPTIONS, 0, 0);
        // Without this flag cleared, the control may change fonts by itself to suit the script of
        // inserted text, and the faces set by a test would not hold.
        SendMessageW(h, EM_SETLANGOPTIONS, 0, lang & ~IMF_AUTOFONT);
        SendMessageW(h, EM_SETBKGNDCOLOR, 0, 0xFFFFFF);
        DWORD mask = static_cast<DWORD>(SendMessageW(h, EM_GETEVENTMASK, 0, 0)) | ENM_REQUESTRESIZE | ENM_SELCHANGE;
        CHARFORMAT2W format = ClientFormat();
        bool readOnly = true;
        // Kinds 0 and 7 stay writable, the others become read-only. Kinds 1 and 5 keep the
        // 12-point default format; kind 5 asks for ENM_UPDATE but not ENM_CHANGE.
        switch (kind) {
        case 0:
            readOnly = false;
            mask |= ENM_CHANGE | ENM_UPDATE;
            format = ClientFormat(L"Tahoma", 200);
            break;
        case 1: mask |= ENM_LINK | ENM_CHANGE | ENM_UPDATE; break;
        case 2:
        case 3:
            mask |= ENM_LINK;
            format = ClientFormat(L"宋体", 180, 0x808080);
            break;
        case 4:
            mask |= ENM_LINK | ENM_CHANGE | ENM_UPDATE;
            format = ClientFormat(L"宋体", 180, 0x808080);
            break;
        case 5: mask |= ENM_LINK | ENM_UPDATE; break;
        case 6:
            mask |= ENM_LINK | ENM_CHANGE | ENM_UPDATE;
            format = ClientFormat(L"宋体", 180);
            break;
        default:
            readOnly = false;
            mask |= ENM_CHANGE | ENM_UPDATE;
            format = ClientFormat(L"宋体", 180);
            break;
        }
        // Read-only stops the user's typing, not EM_REPLACESEL, so Append still works on these
        // editors.
        if (readOnly) SendMessageW(h, EM_SETREADONLY, TRUE, 0);
        SendMessageW(h, EM_SETEVENTMASK, 0, mask);
        SendMessageW(h, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
        // Pumped and taken last, so notifications caused by the setup are not mixed with those a
        // test looks for.
        InputScript::Pump();
        parent->Take();
        return h;
    }

    // ---- raw messages
    static void SetSel(HWND h, LONG from, LONG to) {
        CHARRANGE r{from, to};
        SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    }
    static CHARRANGE GetSel(HWND h) {
        CHARRANGE r{};
        SendMessageW(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static void Replace(HWND h, const std::wstring& text, bool undo = false) {
        SendMessageW(h, EM_REPLACESEL, undo, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static void Append(HWND h, const std::wstring& text) {
        // Moves the caret to the end and drops any selection. If the caret was there already, a
        // format just set with SetSelFormat still applies to the text inserted next.
        SetSel(h, -1, -1);
        Replace(h, text);
    }
    static std::wstring TextEx(HWND h, DWORD flags = GT_DEFAULT) {
        std::wstring buffer(4096, L'\0');
        GETTEXTEX info = {};
        info.cb = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
        info.flags = flags;
        // 1200 is the UTF-16 code page. The size above is in bytes, while the result counts
        // characters, so it can trim the buffer directly; longer text is cut to fit.
        info.codepage = 1200;
        const LRESULT n = SendMessageW(h, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&info), reinterpret_cast<LPARAM>(buffer.data()));
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
    static CHARFORMAT2W SelFormat(HWND h) {
        CHARFORMAT2W f = {};
        f.cbSize = 116;
        // For an empty selection this gives the format that inserted text would take.
        SendMessageW(h, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
        return f;
    }
    static CHARFORMAT2W FormatOf(HWND h, LONG from, LONG to) {
        // Leaves the selection at from..to; a test that needs the old one must save it with
        // GetSel.
        SetSel(h, from, to);
        return SelFormat(h);
    }
    static void SetSelFormat(HWND h, CHARFORMAT2W f, WPARAM flags = SCF_SELECTION) {
        SendMessageW(h, EM_SETCHARFORMAT, flags, reinterpret_cast<LPARAM>(&f));
    }
    static void SetIndent(HWND h, LONG indent) {
        PARAFORMAT2 p = {};
        p.cbSize = 188;
        p.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
        p.dxStartIndent = indent;
        // The spacing rule stays 0, single spacing, for which this value is ignored.
        p.dyLineSpacing = 1;
        SendMessageW(h, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
    }
    static LONG IndentAt(HWND h, LONG cp) {
        SetSel(h, cp, cp);
        PARAFORMAT2 p = {};
        p.cbSize = 188;
        SendMessageW(h, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&p));
        return p.dxStartIndent;
    }
    static POINTL PosOf(HWND h, LONG cp) {
        // A point that the control did not fill in shows as -999 and cannot pass for a real
        // position at 0,0.
        POINTL p{-999, -999};
        SendMessageW(h, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), cp);
        return p;
    }
    static LONG CharAt(HWND h, LONG x, LONG y) {
        POINTL p{x, y};
        return static_cast<LONG>(SendMessageW(h, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)));
    }
    static std::wstring Face(const CHARFORMAT2W& f) { return f.szFaceName; }

    // The client's AppendMessage as raw messages: sender line in the grey sender format at indent 0, the body at
    // 200 twips in its own format; U+FFFC stands where an emoticon goes.
    void AppendMessage(HWND h, const std::wstring& sender, const std::wstring& time, const std::wstring& body,
                       const CHARFORMAT2W& bodyFormat) {
        SetSel(h, -1, -1);
        if (SendMessageW(h, WM_GETTEXTLENGTH, 0, 0) > 0) Replace(h, L"\n");
        SetSelFormat(h, SenderFormat(), SCF_SELECTION | SCF_WORD);
        // The new paragraph would otherwise inherit the 200 twips of the previous body.
        SetIndent(h, 0);
        Append(h, sender);
        Append(h, L" 说(" + time + L"):  ");
        Append(h, L"\n");
        // Set only after the line break, so it reaches the body's paragraph and leaves the sender
        // line at 0. 200 twips are about 13 pixels at 96 dpi.
        SetIndent(h, 200);
        SetSelFormat(h, bodyFormat);
        const CHARFORMAT2W current = SelFormat(h);
        Append(h, body);
        SetSelFormat(h, current);
        SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
    }

    static QImage Grab(HWND top) {
        // Pending paints are handled first, so the picture is current and a later GetUpdateRect
        // sees only what was invalidated after the grab.
        InputScript::Pump();
        QImage image;
        EXPECT_TRUE(qwin32::GrabWindow(top, &image));
        return image;
    }

    FakeTicks& ticks = QtUiEnvironment::Ticks();
    InputScript input{QtUiEnvironment::Ticks()};
    std::unique_ptr<ReflectingParent> parent;

private:
    static LRESULT CALLBACK SuperProc(HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProcW(base_, h, m, w, l); }
    // Static because a window procedure has no fixture object; filled in by Superclass before the
    // first editor is created.
    static inline WNDPROC base_ = nullptr;
};

}  // namespace quillo::test
