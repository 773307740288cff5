// A parent window for controls that notify their parent: it reflects WM_COMMAND and WM_NOTIFY from a child back to
// that child as OCM_COMMAND and OCM_NOTIFY (answering what the child answers, as ATL reflection does) and records
// each notification as one readable line ("EN_CHANGE", "EN_SELCHANGE 0-3 SEL_TEXT", "EN_REQUESTRESIZE 40",
// "EN_LINK WM_LBUTTONDOWN 4-8"). EN_LINK is answered with linkAnswer. The messages 11025 to 11029 that editors send
// their page are recorded as "11026 13 28" (message, wParam, lParam), and with wParam 11027 as "11026 11027 " and
// the text lParam points to, in UTF-8. Header-only.
#pragma once

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <olectl.h>
#include <richedit.h>
#include <windows.h>

namespace quillo::test {

// Turns the messages a child control sends its parent into text lines that a test can compare. The
// window keeps the object's address in its user data, so the static Proc finds the object behind
// each message. For a reflected notification, Proc first lets the child handle it, then builds the
// line and passes it to Record, which stores it and calls onNotification before the sender gets
// its answer. Take and Lines read the same list. The object must stay at its address while the
// window lives.
class ReflectingParent {
public:
    // A visible top-level window at the rectangle (screen coordinates).
    explicit ReflectingParent(RECT r, DWORD style = WS_POPUP | WS_VISIBLE) {
        // The window class is registered once per process, on the first construction; later
        // parents reuse it, since registering the same name again would fail.
        static const bool registered = [] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &Proc;
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
            wc.lpszClassName = L"QuilloReflectingParent";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        // Passing this as the creation parameter lets Proc reach the object while CreateWindowExW
        // is still running, when hwnd is still null.
        hwnd = CreateWindowExW(0, L"QuilloReflectingParent", L"", style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, nullptr, this);
    }
    ~ReflectingParent() {
        // A test may have destroyed the window already, so the handle is checked first.
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    ReflectingParent(const ReflectingParent&) = delete;
    ReflectingParent& operator=(const ReflectingParent&) = delete;

    HWND hwnd = nullptr;
    LRESULT linkAnswer = 0;
    // Called after each notification was recorded and reflected (a test's page logic).
    std::function<void(const std::string& line)> onNotification;

    // Swapping empties the list, so the next call returns just the lines recorded since this one.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

    // A code without a name here comes back as its decimal number, so it still shows up in the
    // record.
    static std::string CodeName(UINT code) {
        switch (code) {
        case EN_SETFOCUS: return "EN_SETFOCUS";
        case EN_KILLFOCUS: return "EN_KILLFOCUS";
        case EN_CHANGE: return "EN_CHANGE";
        case EN_UPDATE: return "EN_UPDATE";
        case EN_MAXTEXT: return "EN_MAXTEXT";
        case EN_REQUESTRESIZE: return "EN_REQUESTRESIZE";
        case EN_SELCHANGE: return "EN_SELCHANGE";
        case EN_LINK: return "EN_LINK";
        default: return std::to_string(code);
        }
    }
    static std::string MouseName(UINT message) {
        switch (message) {
        case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
        case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
        case WM_LBUTTONUP: return "WM_LBUTTONUP";
        case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
        case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
        case WM_RBUTTONUP: return "WM_RBUTTONUP";
        case WM_SETCURSOR: return "WM_SETCURSOR";
        default: return std::to_string(message);
        }
    }

private:
    // SEL_EMPTY is 0 and has no bit to test, so it is compared first. The other values are flags
    // joined with "|": 5 gives "SEL_TEXT|SEL_MULTICHAR".
    static std::string SelType(WORD type) {
        if (type == SEL_EMPTY) return "SEL_EMPTY";
        std::string out;
        auto add = [&](WORD bit, const char* name) {
            if (!(type & bit)) return;
            if (!out.empty()) out += "|";
            out += name;
        };
        add(SEL_TEXT, "SEL_TEXT");
        add(SEL_OBJECT, "SEL_OBJECT");
        add(SEL_MULTICHAR, "SEL_MULTICHAR");
        add(SEL_MULTIOBJECT, "SEL_MULTIOBJECT");
        return out;
    }
    static std::string Range(const CHARRANGE& r) { return std::to_string(r.cpMin) + "-" + std::to_string(r.cpMax); }

    // The line is stored before the handler runs, so the handler finds it in Lines(). It may also
    // call Take(), because line refers to the caller's own string and not to the list's element.
    void Record(const std::string& line) {
        lines_.push_back(line);
        if (onNotification) onNotification(line);
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            // Messages that arrive before WM_NCCREATE find no object and go to DefWindowProcW.
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<ReflectingParent*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message >= 11025 && message <= 11029) {
            std::string line = std::to_string(message) + " " + std::to_string(wParam) + " ";
            // With this wParam, lParam is read as a pointer to zero-terminated wide text;
            // otherwise it is written as a number.
            if (wParam == 11027 && lParam) {
                for (const wchar_t* c = reinterpret_cast<const wchar_t*>(lParam); *c; ++c) {
                    // One, two or three bytes by size of the unit: 0xE9 becomes C3 A9, and 0x20AC
                    // becomes E2 82 AC.
                    const unsigned u = static_cast<unsigned>(*c);
                    if (u < 0x80) line += static_cast<char>(u);
                    else if (u < 0x800) line += {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F))};
                    else line += {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                                  static_cast<char>(0x80 | (u & 0x3F))};
                }
            } else {
                line += std::to_string(lParam);
            }
            self->Record(line);
            return 0;
        }
        // Menu and accelerator commands carry a zero lParam, so they have no child to reflect to
        // and fall through to the default procedure.
        if (self && message == WM_COMMAND && lParam) {
            const HWND child = reinterpret_cast<HWND>(lParam);
            // The child's answer is taken before recording, so the handler runs after the child
            // has reacted and can't alter this answer.
            const LRESULT answer = SendMessageW(child, OCM_COMMAND, wParam, lParam);
            self->Record(CodeName(HIWORD(wParam)));
            return answer;
        }
        if (self && message == WM_NOTIFY && lParam) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            std::string line = CodeName(header->code);
            LRESULT answer = SendMessageW(header->hwndFrom, OCM_NOTIFY, wParam, lParam);
            // The header is the first member of each of these structures, so the code decides
            // which one lParam may be cast to.
            if (header->code == EN_SELCHANGE) {
                const auto* s = reinterpret_cast<const SELCHANGE*>(lParam);
                line += " " + Range(s->chrg) + " " + SelType(s->seltyp);
            } else if (header->code == EN_REQUESTRESIZE) {
                const auto* r = reinterpret_cast<const REQRESIZE*>(lParam);
                // The requested height: top 10 and bottom 50 give "40".
                line += " " + std::to_string(r->rc.bottom - r->rc.top);
            } else if (header->code == EN_LINK) {
                const auto* l = reinterpret_cast<const ENLINK*>(lParam);
                line += " " + MouseName(l->msg) + " " + Range(l->chrg);
                // The child has still received the link notification, but its answer is replaced.
                // A handler that changes linkAnswer affects the next link, as this one is already
                // read.
                answer = self->linkAnswer;
            }
            self->Record(line);
            return answer;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::vector<std::string> lines_;
};

}  // namespace quillo::test
