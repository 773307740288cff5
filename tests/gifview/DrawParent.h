// DrawParent: a top-level window that receives gifview's draw notification. It records each notification as a line
// ("1 action=1 bg=ffffff t=0 rect=1,2,3,4 wnd=container") and, at stage 1, answers with a scripted action, device
// context, background colour, transparent flag or substitute window. Its child `container` is a rich edit (the
// editor the control is embedded in), subclassed to count WM_PAINT. Header-only; one UI thread.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <richedit.h>
#include <richole.h>
#include <windows.h>

#include "GifviewCtl.h"

namespace quillo::test {

// The control's notification reaches ParentProc, which records it first and then writes the
// scripted answer into the sender's own structure. The editor's messages pass through
// ContainerProc, which counts and forwards them. Both procedures find the object through a raw
// pointer stored with the window, so it must stay at one address while its windows exist.
class DrawParent {
public:
    // An unset field leaves the control's proposal as it came. The action is optional because 0 is
    // itself an answer worth scripting; for hdc and window, null means no answer, so a null handle
    // cannot be scripted.
    struct Script {
        std::optional<BYTE> action;
        HDC hdc = nullptr;
        std::optional<COLORREF> background;
        std::optional<DWORD> transparent;
        HWND window = nullptr;
    };

    explicit DrawParent(RECT r = RECT{0, 0, 300, 200}, DWORD style = WS_POPUP | WS_VISIBLE) {
        // Runs once per process, at the first construction. The window class must be registered
        // and RICHED20.DLL loaded before the two CreateWindowExW calls, because loading the
        // library is what registers RichEdit20W.
        static const bool registered = [] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &ParentProc;
            wc.lpszClassName = L"QuilloGifviewDrawParent";
            return RegisterClassExW(&wc) != 0 && LoadLibraryW(L"RICHED20.DLL") != nullptr;
        }();
        (void)registered;
        hwnd = CreateWindowExW(0, L"QuilloGifviewDrawParent", L"", style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, nullptr, this);
        container = CreateWindowExW(0, L"RichEdit20W", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0,
                                    r.right - r.left, r.bottom - r.top, hwnd, reinterpret_cast<HMENU>(7), nullptr,
                                    nullptr);
        // The property goes in before the subclassing, so ContainerProc finds its object from the
        // very first message it gets.
        SetPropW(container, L"QuilloDrawParent", reinterpret_cast<HANDLE>(this));
        editorProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(container, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ContainerProc)));
    }
    ~DrawParent() {
        // Destroying the parent destroys the editor with it. This happens in the destructor's
        // body, while editorProc_ and wrapOle are still alive for the messages sent on the way.
        // The check covers a window that was destroyed earlier.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    DrawParent(const DrawParent&) = delete;
    DrawParent& operator=(const DrawParent&) = delete;

    HWND hwnd = nullptr;
    HWND container = nullptr;
    Script script;
    // Filled together with records, so the same index in both means the same notification.
    std::vector<std::string> lines;
    std::vector<NMGIFVIEWDRAW> records;  // as received, before the answer
    int paints = 0;                      // WM_PAINT seen by the container
    // When set, EM_GETOLEINTERFACE answers what this makes of the editor's IRichEditOle (taking its reference).
    std::function<IRichEditOle*(IRichEditOle*)> wrapOle;

    // Types the text at the caret of the editor.
    void Type(const wchar_t* text) { SendMessageW(container, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
    // Embeds the object at the caret, width x height pixels, as the chat editor does.
    bool Embed(IOleObject* object, int width, int height) {
        IRichEditOle* ole = nullptr;
        SendMessageW(container, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole));
        if (!ole) return false;
        // Extents are in hundredths of a millimetre, 2540 to the inch, taken at a fixed 96 pixels
        // per inch. MulDiv rounds to the nearest unit: 4 x 2 pixels become 106 x 53.
        SIZEL extent{MulDiv(2540, width, 96), MulDiv(2540, height, 96)};
        object->SetExtent(DVASPECT_CONTENT, &extent);
        REOBJECT info{};
        info.cbStruct = sizeof info;
        // Places the object at the current selection instead of at a given character position, so
        // the caret decides where it lands.
        info.cp = REO_CP_SELECTION;
        info.clsid = CLSID_GifviewCtl;
        info.poleobj = object;
        info.sizel = extent;
        info.dvaspect = DVASPECT_CONTENT;
        const bool ok = SUCCEEDED(ole->InsertObject(&info));
        // The message handed out a reference that belongs to the caller. When wrapOle is set, this
        // is the wrapper's reference.
        ole->Release();
        return ok;
    }
    void Select(LONG from, LONG to) {
        CHARRANGE r{from, to};
        SendMessageW(container, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    }
    POINTL PosOf(LONG cp) const {
        POINTL p{};
        // In this form of the message the point is filled in through wParam and the character
        // index goes in lParam. The result is in the editor's client coordinates.
        SendMessageW(container, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), cp);
        return p;
    }

    // Names are relative to this object: the editor of a second DrawParent comes out as "other", a
    // null handle as "none".
    std::string Name(HWND w) const {
        if (w == container) return "container";
        if (w == hwnd) return "parent";
        return w ? "other" : "none";
    }

private:
    static LRESULT CALLBACK ParentProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
        // The pointer passed to CreateWindowExW arrives here and is stored for later messages.
        // Messages sent before this one find no object, hence the null check below. WM_NCCREATE
        // itself must go on to DefWindowProcW, or the window would not be created.
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        auto* self = reinterpret_cast<DrawParent*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (msg == WM_NOTIFY && self) {
            auto* record = reinterpret_cast<NMGIFVIEWDRAW*>(lParam);
            if (record->hdr.code == GVN_DRAW) {
                // Both the copy and the line are taken before the answer is written, so they show
                // what the control sent and not what the script made of it.
                self->records.push_back(*record);
                char line[160];
                std::snprintf(line, sizeof line, "%d action=%d bg=%06x t=%u rect=%d,%d,%d,%d wnd=%s", record->stage,
                              record->action, static_cast<unsigned>(record->crBackground), record->bTransparent,
                              record->rcObject.left, record->rcObject.top, record->rcObject.right,
                              record->rcObject.bottom, self->Name(record->hdr.hwndFrom).c_str());
                self->lines.push_back(line);
                // The answer is written only at stage 1; at stage 2 the structure is recorded and
                // left as it is.
                if (record->stage == GVDS_BEFORE) {
                    const Script& s = self->script;
                    if (s.action) record->action = *s.action;
                    if (s.hdc) record->hdc = s.hdc;
                    if (s.background) record->crBackground = *s.background;
                    if (s.transparent) record->bTransparent = *s.transparent;
                    if (s.window) record->hdr.hwndFrom = s.window;
                }
                return 0;
            }
        }
        return DefWindowProcW(h, msg, wParam, lParam);
    }
    static LRESULT CALLBACK ContainerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<DrawParent*>(GetPropW(h, L"QuilloDrawParent"));
        if (!self) return DefWindowProcW(h, msg, wParam, lParam);
        if (msg == WM_PAINT) ++self->paints;
        // The editor handles the message first, so that for EM_GETOLEINTERFACE the pointer is
        // already filled in when it is wrapped below. If the editor gave none, the wrapper
        // function is not called.
        const LRESULT result = CallWindowProcW(self->editorProc_, h, msg, wParam, lParam);
        if (msg == EM_GETOLEINTERFACE && self->wrapOle && lParam) {
            auto* out = reinterpret_cast<IRichEditOle**>(lParam);
            if (*out) *out = self->wrapOle(*out);
        }
        return result;
    }
    WNDPROC editorProc_ = nullptr;
};

}  // namespace quillo::test
