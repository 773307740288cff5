// Records the messages windows get, one readable line each ("child WM_LBUTTONDOWN MK_LBUTTON 10,5"), by
// subclassing them. Windows are named when added; other windows show as their handle. Header-only.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

namespace quillo::test {

// Subclasses windows so that the messages they get can be compared as text. Add puts the static
// Proc in front of a window's own procedure and files the pair in a map shared by all recorders,
// since Proc gets only a handle and must find its recorder by it. Proc filters the message,
// appends a line built from Name, MessageName and Describe, then forwards it to the earlier
// procedure, so the window still behaves as before. Nothing is locked, so adding, dispatching and
// reading belong on one thread.
class MessageRecorder {
public:
    MessageRecorder() = default;
    // Windows still alive get their earlier procedure back first, so that no later message reaches
    // Proc for a recorder that is gone.
    ~MessageRecorder() {
        for (auto& [hwnd, entry] : Entries())
            if (entry.recorder == this && IsWindow(hwnd)) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.previous));
        // The map also holds the windows of other recorders, which must stay; erase returns the
        // following iterator, so the loop never steps on from a removed element.
        for (auto it = Entries().begin(); it != Entries().end();)
            it = it->second.recorder == this ? Entries().erase(it) : std::next(it);
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Add a window once only: a second call would read Proc back as the previous procedure, and
    // Proc would then forward to itself.
    void Add(HWND hwnd, const std::string& name) {
        names_[hwnd] = name;
        auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
        Entries()[hwnd] = Entry{this, previous};
    }
    // Only these messages are written (empty: all but the ignored ones).
    void Only(std::set<UINT> messages) { only_ = std::move(messages); }
    // Has no effect while Only holds a non-empty set; each call replaces the set given before.
    void Ignore(std::set<UINT> messages) { ignored_ = std::move(messages); }

    // Empties the recorder, so the next call returns only what came in between.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

    // Names stay after a window is destroyed, so a later message that refers to it still shows the
    // name rather than the handle.
    std::string Name(HWND hwnd) const {
        if (!hwnd) return "null";
        auto it = names_.find(hwnd);
        if (it != names_.end()) return it->second;
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(hwnd));
        return text;
    }

    // The macro pairs each constant with its own spelling. Messages outside the table come out as
    // at least four hex digits, so WM_USER + 1 gives "0x0401".
    static std::string MessageName(UINT message) {
        static const std::map<UINT, const char*> kNames = {
#define QUILLO_NAME(m) {m, #m}
            QUILLO_NAME(WM_MOVE), QUILLO_NAME(WM_SIZE), QUILLO_NAME(WM_ACTIVATE), QUILLO_NAME(WM_SETFOCUS),
            QUILLO_NAME(WM_KILLFOCUS), QUILLO_NAME(WM_ENABLE), QUILLO_NAME(WM_PAINT), QUILLO_NAME(WM_CLOSE),
            QUILLO_NAME(WM_ERASEBKGND), QUILLO_NAME(WM_SHOWWINDOW), QUILLO_NAME(WM_ACTIVATEAPP),
            QUILLO_NAME(WM_SETCURSOR), QUILLO_NAME(WM_MOUSEACTIVATE), QUILLO_NAME(WM_GETMINMAXINFO),
            QUILLO_NAME(WM_WINDOWPOSCHANGING), QUILLO_NAME(WM_WINDOWPOSCHANGED), QUILLO_NAME(WM_CONTEXTMENU),
            QUILLO_NAME(WM_NCCALCSIZE), QUILLO_NAME(WM_NCHITTEST), QUILLO_NAME(WM_NCPAINT), QUILLO_NAME(WM_NCACTIVATE),
            QUILLO_NAME(WM_NCMOUSEMOVE), QUILLO_NAME(WM_NCLBUTTONDOWN), QUILLO_NAME(WM_NCLBUTTONUP),
            QUILLO_NAME(WM_NCLBUTTONDBLCLK), QUILLO_NAME(WM_NCRBUTTONDOWN), QUILLO_NAME(WM_NCRBUTTONUP),
            QUILLO_NAME(WM_KEYDOWN), QUILLO_NAME(WM_KEYUP), QUILLO_NAME(WM_CHAR), QUILLO_NAME(WM_SYSKEYDOWN),
            QUILLO_NAME(WM_SYSKEYUP), QUILLO_NAME(WM_SYSCHAR), QUILLO_NAME(WM_SYSCOMMAND), QUILLO_NAME(WM_TIMER),
            QUILLO_NAME(WM_HSCROLL), QUILLO_NAME(WM_VSCROLL), QUILLO_NAME(WM_MOUSEMOVE), QUILLO_NAME(WM_LBUTTONDOWN),
            QUILLO_NAME(WM_LBUTTONUP), QUILLO_NAME(WM_LBUTTONDBLCLK), QUILLO_NAME(WM_RBUTTONDOWN),
            QUILLO_NAME(WM_RBUTTONUP), QUILLO_NAME(WM_RBUTTONDBLCLK), QUILLO_NAME(WM_MBUTTONDOWN),
            QUILLO_NAME(WM_MBUTTONUP), QUILLO_NAME(WM_MOUSEWHEEL), QUILLO_NAME(WM_SIZING),
            QUILLO_NAME(WM_CAPTURECHANGED), QUILLO_NAME(WM_MOVING), QUILLO_NAME(WM_ENTERSIZEMOVE),
            QUILLO_NAME(WM_EXITSIZEMOVE), QUILLO_NAME(WM_MOUSEHOVER), QUILLO_NAME(WM_MOUSELEAVE),
            QUILLO_NAME(WM_WTSSESSION_CHANGE), QUILLO_NAME(WM_DESTROY), QUILLO_NAME(WM_NCDESTROY),
#undef QUILLO_NAME
        };
        auto it = kNames.find(message);
        if (it != kNames.end()) return it->second;
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", message);
        return text;
    }

    static std::string HitName(int hit) {
        // Indexed by the hit code itself, so the order must follow the constants; "19" fills the
        // unnamed slot that keeps HTCLOSE at 20 and HTHELP at 21. The two negative codes are
        // handled apart as they cannot be an index.
        static const char* kHits[] = {"HTNOWHERE", "HTCLIENT", "HTCAPTION", "HTSYSMENU", "HTGROWBOX", "HTMENU",
                                      "HTHSCROLL", "HTVSCROLL", "HTMINBUTTON", "HTMAXBUTTON", "HTLEFT", "HTRIGHT",
                                      "HTTOP", "HTTOPLEFT", "HTTOPRIGHT", "HTBOTTOM", "HTBOTTOMLEFT",
                                      "HTBOTTOMRIGHT", "HTBORDER", "19", "HTCLOSE", "HTHELP"};
        if (hit == HTTRANSPARENT) return "HTTRANSPARENT";
        if (hit == HTERROR) return "HTERROR";
        return hit >= 0 && hit <= HTHELP ? kHits[hit] : std::to_string(hit);
    }

    // Names are joined in the fixed order of the calls below, so 0x0005 gives
    // "MK_LBUTTON|MK_SHIFT"; bits not listed are left out.
    static std::string MouseKeys(WPARAM mk) {
        std::string out;
        auto add = [&](WPARAM bit, const char* name) {
            if (!(mk & bit)) return;
            if (!out.empty()) out += "|";
            out += name;
        };
        add(MK_LBUTTON, "MK_LBUTTON");
        add(MK_RBUTTON, "MK_RBUTTON");
        add(MK_MBUTTON, "MK_MBUTTON");
        add(MK_SHIFT, "MK_SHIFT");
        add(MK_CONTROL, "MK_CONTROL");
        return out.empty() ? "0" : out;
    }

private:
    struct Entry {
        MessageRecorder* recorder;
        WNDPROC previous;
    };
    // A function-local static is built on first use and lets this header-only class keep one map
    // without a definition in a source file.
    static std::map<HWND, Entry>& Entries() {
        static std::map<HWND, Entry> entries;
        return entries;
    }

    // The macros read signed 16-bit halves, so a point left of or above the origin keeps its sign:
    // 0xFFF6 in the low word gives -10.
    static std::string Point(LPARAM lParam) {
        return std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam));
    }
    // digits is a minimum width: shorter values are padded with zeros and longer ones are never
    // cut.
    static std::string Hex(uint64_t value, int digits) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
        return text;
    }
    // The high word holds a position only for the two thumb codes, so it is shown just for them:
    // 0x00280005 gives "SB_THUMBTRACK 40".
    static std::string ScrollCode(WPARAM w) {
        static const char* kCodes[] = {"SB_LINEUP", "SB_LINEDOWN", "SB_PAGEUP", "SB_PAGEDOWN", "SB_THUMBPOSITION",
                                       "SB_THUMBTRACK", "SB_TOP", "SB_BOTTOM", "SB_ENDSCROLL"};
        const WORD code = LOWORD(w);
        std::string out = code <= SB_ENDSCROLL ? kCodes[code] : std::to_string(code);
        if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) out += " " + std::to_string(HIWORD(w));
        return out;
    }

    // Turns the parameters into text according to the message; an empty result means Proc writes
    // the line without a detail.
    std::string Describe(UINT m, WPARAM w, LPARAM l) const {
        switch (m) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEHOVER: return MouseKeys(w) + " " + Point(l);
        case WM_NCMOUSEMOVE:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN:
        case WM_NCRBUTTONUP: return HitName(static_cast<int>(w)) + " " + Point(l);
        case WM_NCHITTEST:
        case WM_MOVE: return Point(l);
        case WM_SETCURSOR:
        // The cast to short restores the sign of the hit code, so a low word of 0xFFFE is read as
        // -2, HTERROR. The high word is the mouse message that caused this one.
        case WM_MOUSEACTIVATE: return HitName(static_cast<short>(LOWORD(l))) + " " + MessageName(HIWORD(l));
        case WM_ACTIVATE: {
            static const char* kStates[] = {"WA_INACTIVE", "WA_ACTIVE", "WA_CLICKACTIVE"};
            // The remainder keeps the index inside the table; the high word, which tells whether
            // the window is minimized, is not shown.
            return std::string(kStates[LOWORD(w) % 3]) + " " + Name(reinterpret_cast<HWND>(l));
        }
        case WM_NCACTIVATE:
        case WM_ACTIVATEAPP:
        case WM_SHOWWINDOW:
        case WM_ENABLE: return w ? "TRUE" : "FALSE";
        case WM_SETFOCUS:
        // This is the other window of the focus change, the one losing focus for WM_SETFOCUS and
        // the one gaining it for WM_KILLFOCUS, or "null" when there is none.
        case WM_KILLFOCUS: return Name(reinterpret_cast<HWND>(w));
        case WM_CAPTURECHANGED: return Name(reinterpret_cast<HWND>(l));
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_CHAR:
        // A key release sets bit 31 of lParam; the 32-bit cast keeps a sign-extended value at
        // eight digits, such as 0xC01E0001.
        case WM_SYSCHAR: return Hex(w, 2) + " " + Hex(static_cast<uint32_t>(l), 8);
        case WM_MOUSEWHEEL: return std::to_string(GET_WHEEL_DELTA_WPARAM(w)) + " " + MouseKeys(LOWORD(w)) + " " + Point(l);
        // A menu asked for from the keyboard carries -1 in lParam and so reads "-1,-1".
        case WM_CONTEXTMENU: return Name(reinterpret_cast<HWND>(w)) + " " + Point(l);
        case WM_VSCROLL:
        case WM_HSCROLL: return ScrollCode(w);
        case WM_SIZE: {
            static const char* kKinds[] = {"SIZE_RESTORED", "SIZE_MINIMIZED", "SIZE_MAXIMIZED"};
            return std::string(w <= 2 ? kKinds[w] : "?") + " " + std::to_string(LOWORD(l)) + "x" + std::to_string(HIWORD(l));
        }
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED: {
            // The structure belongs to the sender and is readable only during the message, so its
            // values are turned into text at once. They are the values before the window's own
            // procedure has had a chance to change them.
            const auto* p = reinterpret_cast<const WINDOWPOS*>(l);
            return std::to_string(p->x) + "," + std::to_string(p->y) + " " + std::to_string(p->cx) + "x" + std::to_string(p->cy);
        }
        case WM_MOVING:
        case WM_SIZING: {
            const auto* r = reinterpret_cast<const RECT*>(l);
            return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
                   std::to_string(r->bottom);
        }
        case WM_SYSCOMMAND: return Hex(w, 4);
        case WM_WTSSESSION_CHANGE: return std::to_string(w);
        default: return "";
        }
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
        auto it = Entries().find(hwnd);
        // A window without an entry has no known previous procedure to forward to, so it gets the
        // default handling.
        if (it == Entries().end()) return DefWindowProcW(hwnd, m, w, l);
        // A copy, because the entry may be erased below or while the window handles the message,
        // and the previous procedure is still needed for the call.
        const Entry entry = it->second;
        MessageRecorder& r = *entry.recorder;
        // A non-empty only_ decides alone; ignored_ counts just when only_ is empty.
        const bool wanted = r.only_.empty() ? !r.ignored_.count(m) : r.only_.count(m) != 0;
        // The line is written before forwarding, so messages sent while this one is being handled
        // appear after it.
        if (wanted) {
            std::string line = r.Name(hwnd) + " " + MessageName(m);
            const std::string detail = r.Describe(m, w, l);
            if (!detail.empty()) line += " " + detail;
            r.lines_.push_back(line);
        }
        // This is the last message a window gets. Dropping the entry keeps a new window that
        // reuses the handle from being taken for this one.
        if (m == WM_NCDESTROY) Entries().erase(hwnd);
        return CallWindowProcW(entry.previous, hwnd, m, w, l);
    }

    std::map<HWND, std::string> names_;
    std::set<UINT> only_;
    std::set<UINT> ignored_;
    std::vector<std::string> lines_;
};

}  // namespace quillo::test
