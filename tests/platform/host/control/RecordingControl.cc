// A windowed control that quillo_host's tests host by ProgID ("QuilloTest.RecordingControl.1") in the program
// itself. It writes what reaches it as lines to the file $QUILLO_RECORDING_CONTROL_LOG: each key message the
// container offers to TranslateAccelerator ("TranslateAccelerator 256 9", answered S_FALSE: not used), each key
// message its window receives ("WM_KEYDOWN 9", "WM_CHAR 97"), its window's end ("WM_DESTROY") and, for a top-level
// window it opens, the close request that window receives ("other WM_CLOSE"), each button message with its
// position ("WM_LBUTTONDOWN 10 12"), each session change after WatchSession ("WM_WTSSESSION_CHANGE 7") and the item chosen from its menu ("menu 9", "menu 0" when dismissed). Methods by
// name: Focus (its window takes the focus), OpenWindow (a visible top-level window of its own) and ShowMenu (tracks a
// popup menu: "&Open\tCtrl+O" 7, a separator, a greyed "关闭" 8, and "More" with "Deep" 9) and WatchSession (its window registers for session notifications). A test peer, not part
// of the product.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TestControl.h"

namespace {

using quillo::com::DispArgs;
using quillo::com::DispMember;
using quillo::test::TestControl;

constexpr CLSID CLSID_RecordingControl = quillo::com::MakeGuid("6B2F0E41-93C8-4A57-8D1E-2F4C7A9B3E51");

std::atomic<long> g_objects{0};

void WriteLine(const std::string& line) {
    const char* file = std::getenv("QUILLO_RECORDING_CONTROL_LOG");
    if (!file) return;
    if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

LRESULT CALLBACK OtherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) WriteLine("other WM_CLOSE");
    return DefWindowProcW(window, message, wParam, lParam);
}

class RecordingControl : public TestControl {
public:
    RecordingControl() : TestControl(true) { ++g_objects; }
    ~RecordingControl() override { --g_objects; }

    BEGIN_MSG_MAP(RecordingControl)
    MESSAGE_RANGE_HANDLER(WM_KEYFIRST, WM_KEYLAST, OnKey)
    MESSAGE_RANGE_HANDLER(WM_LBUTTONDOWN, WM_RBUTTONDBLCLK, OnButton)
    MESSAGE_HANDLER(WM_WTSSESSION_CHANGE, OnSessionChange)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    CHAIN_MSG_MAP(TestControl)
    END_MSG_MAP()

    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override {
        if (message) WriteLine("TranslateAccelerator " + Describe(message->message, message->wParam));
        return TestControl::TranslateAccelerator(message);
    }

protected:
    std::span<const DispMember> Members() const override {
        static const DispMember members[] = {{L"Text", kTextId}, {L"Focus", 2}, {L"OpenWindow", 3}, {L"ShowMenu", 4}, {L"WatchSession", 5}};
        return members;
    }
    HRESULT InvokeMember(DISPID member, WORD flags, const DispArgs& args, VARIANT* result) override {
        if (member == 2) {
            ::SetFocus(m_hWnd);
            return S_OK;
        }
        if (member == 3) {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = OtherWindowProc;
            windowClass.lpszClassName = L"QuilloTestOtherWindow";
            RegisterClassW(&windowClass);
            HWND other = CreateWindowExW(0, windowClass.lpszClassName, L"other", WS_POPUP, 400, 100, 120, 80, nullptr,
                                         nullptr, nullptr, nullptr);
            if (!other) return E_FAIL;
            ::ShowWindow(other, SW_SHOWNOACTIVATE);
            return S_OK;
        }
        if (member == 4) {
            HMENU more = CreatePopupMenu();
            AppendMenuW(more, MF_STRING, 9, L"Deep");
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING, 7, L"&Open\tCtrl+O");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING | MF_GRAYED, 8, L"关闭");
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), L"More");
            const UINT chosen =
                static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD, 20, 20, m_hWnd, nullptr));
            DestroyMenu(menu);
            WriteLine("menu " + std::to_string(chosen));
            return S_OK;
        }
        if (member == 5) {
            HMODULE wts = LoadLibraryW(L"wtsapi32.dll");
            auto reg = reinterpret_cast<BOOL(WINAPI*)(HWND, DWORD)>(
                reinterpret_cast<void*>(GetProcAddress(wts, "WTSRegisterSessionNotification")));
            const BOOL registered = reg && reg(m_hWnd, 0);
            FreeLibrary(wts);
            return registered ? S_OK : E_FAIL;
        }
        return TestControl::InvokeMember(member, flags, args, result);
    }

private:
    static std::string Describe(UINT message, WPARAM wParam) {
        return std::to_string(message) + " " + std::to_string(wParam);
    }
    LRESULT OnKey(UINT message, WPARAM wParam, LPARAM, BOOL& handled) {
        const char* name = message == WM_KEYDOWN ? "WM_KEYDOWN" : message == WM_KEYUP ? "WM_KEYUP"
                           : message == WM_CHAR  ? "WM_CHAR"
                                                 : nullptr;
        WriteLine(name ? std::string(name) + " " + std::to_string(wParam) : "key " + Describe(message, wParam));
        handled = FALSE;
        return 0;
    }
    LRESULT OnButton(UINT message, WPARAM, LPARAM lParam, BOOL& handled) {
        static const char* const kNames[] = {"WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_LBUTTONDBLCLK",
                                             "WM_RBUTTONDOWN", "WM_RBUTTONUP", "WM_RBUTTONDBLCLK"};
        WriteLine(std::string(kNames[message - WM_LBUTTONDOWN]) + " " + std::to_string(GET_X_LPARAM(lParam)) + " " +
                  std::to_string(GET_Y_LPARAM(lParam)));
        handled = FALSE;
        return 0;
    }
    LRESULT OnSessionChange(UINT, WPARAM wParam, LPARAM, BOOL&) {
        WriteLine("WM_WTSSESSION_CHANGE " + std::to_string(wParam));
        return 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
        WriteLine("WM_DESTROY");
        handled = FALSE;
        return 0;
    }
};

quillo::com::ServerRegistration Registration() {
    quillo::com::ServerRegistration reg;
    reg.clsid = CLSID_RecordingControl;
    reg.progId = L"QuilloTest.RecordingControl.1";
    reg.versionIndependentProgId = L"QuilloTest.RecordingControl";
    reg.description = L"Recording control";
    reg.modulePath = quillo::com::ModulePathOf(reinterpret_cast<const void*>(&Registration));
    return reg;
}

}  // namespace

#define RECORDING_CONTROL_EXPORT __attribute__((visibility("default")))

extern "C" {

RECORDING_CONTROL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return quillo::com::GetClassObjectOf<RecordingControl>(rclsid, CLSID_RecordingControl, riid, ppv);
}
RECORDING_CONTROL_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
RECORDING_CONTROL_EXPORT HRESULT DllRegisterServer() { return quillo::com::RegisterServer(Registration()); }
RECORDING_CONTROL_EXPORT HRESULT DllUnregisterServer() { return quillo::com::UnregisterServer(Registration()); }

}  // extern "C"
