/*
 * Runs one COM control in a window of its own, from checking the options to teardown, and returns
 * an exit code. RunControlHost keeps the state in a Host on its stack and publishes it through
 * g_host for callbacks that get no pointer of their own. Events travel from the control through
 * EventSink to OnEvent, which records the lines a script waits for and opens notices, whose
 * answers are called back into the control. The sink is connected before the control is
 * initialised, and script and control are let go before OLE is shut down.
 */
#include "ControlHost.h"

#include <atlhost.h>
#include <fcntl.h>
#include <ocidl.h>
#include <oleidl.h>
#include <qcom.h>
#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <QuilloHost.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "HostScript.h"
#include "HostText.h"
#include "NoticeWindow.h"

namespace quillo::host {
namespace {

constexpr int kControlWidth = 300;
constexpr int kControlHeight = 640;

// The names of the control's events by DISPID, as the container's event lines show them.
const wchar_t* EventName(DISPID id) {
    // Indexed directly by DISPID; slot 0 is a filler because the events start at 1. The bound in
    // the return below must grow with the table.
    static const wchar_t* const kNames[] = {
        nullptr,           L"MyPortraitChanged", L"MyNickNameChanged",  L"CustomStatusListChanged",
        L"CurrentStatusChanged", L"ComMoodPhraseChanged", L"OnComS2Cerror", L"OnContactStateChange",
        L"OnComSystemMsg", L"OnComNormalMsg",    L"OnPopupLadderWindow", L"ComLoginClean",
        L"OnUserStateChange", L"GetSkinPath",    L"SyncMoodPhrase",     L"OnUserPresenceChange",
        L"OnCommonEvent",  L"GetLogPath"};
    return id >= 1 && id <= 17 ? kNames[id] : nullptr;
}

// Both numbers must agree with the positions of these names in the table above.
constexpr DISPID kGetSkinPath = 13;
constexpr DISPID kPopupLadderWindow = 10;

// The container's sink: each event becomes a line ("OnUserStateChange(1)"), GetSkinPath is answered with the skin
// folder and a notice document shows the notice window.
class EventSink : public quillo::com::DispatchObject<IDispatch> {
public:
    EventSink(IID events, std::wstring skin, std::function<void(DISPID, const std::wstring&)> onEvent)
        : m_events(events), m_skin(std::move(skin)), m_onEvent(std::move(onEvent)) {}

protected:
    HRESULT QueryExtraInterface(REFIID riid, void** ppv) override {
        // A connection point may ask the sink for the event interface itself rather than for
        // IDispatch. Events arrive through Invoke, so the IDispatch pointer answers for it.
        if (!IsEqualIID(riid, m_events)) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        // By COM's rules the pointer handed out carries a reference for the caller.
        AddRef();
        return S_OK;
    }
    HRESULT InvokeMember(DISPID member, WORD, const quillo::com::DispArgs& args, VARIANT*) override {
        // With no skin folder the argument is left as the control passed it.
        if (member == kGetSkinPath && !m_skin.empty()) args.SetOutText(0, m_skin);
        // An event outside the table still gets a line: number 42 shows as "Event42(...)".
        std::wstring line = EventName(member) ? EventName(member) : L"Event" + std::to_wstring(member);
        line += L"(";
        for (UINT i = 0; i < args.Count(); ++i) {
            VARIANT* v = args.At(i);
            // The separator comes before the out-parameter test, so positions stay visible: "x",
            // an out parameter and "y" give "x, , y".
            if (i > 0) line += L", ";
            if (v && (v->vt & VT_BYREF)) continue;  // out parameters are not shown
            std::wstring text;
            if (SUCCEEDED(args.GetText(i, &text))) line += text;
        }
        line += L")";
        if (m_onEvent) m_onEvent(member, line);
        return S_OK;
    }

private:
    IID m_events;
    std::wstring m_skin;
    std::function<void(DISPID, const std::wstring&)> m_onEvent;
};

}  // namespace

// An empty first line counts as no secret and gives false.
bool ReadSecret(const std::string& file, std::wstring* secret) {
    std::string line;
    if (file.empty()) {
        if (!std::getline(std::cin, line)) return false;
    } else {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The
        // checks then use the open descriptor, so they concern the very file that is read even if
        // the path changes meanwhile.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        // 077 covers the group and other bits: 0640 leaves 040 and is refused, while 0600 and 0400
        // pass.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || st.st_uid != ::getuid()) {
            ::close(fd);
            std::fprintf(stderr, "quillo_host: %s must be a regular file of the user's of mode 0600\n", file.c_str());
            return false;
        }
        char buffer[1024];
        // A single read, so only the first 1024 bytes are looked at for the line.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (n <= 0) return false;
        line.assign(buffer, static_cast<size_t>(n));
        std::fill(std::begin(buffer), std::end(buffer), '\0');
        // Without a newline find gives npos and the whole text is kept.
        line = line.substr(0, line.find('\n'));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *secret = Wide(line);
    std::fill(line.begin(), line.end(), '\0');
    return !secret->empty();
}

namespace {

HRESULT ClassOf(const std::wstring& name, CLSID* clsid) {
    if (name.empty()) return E_INVALIDARG;
    // A brace selects the CLSID form; anything else is looked up as a ProgID in the registry.
    if (name[0] == L'{') return CLSIDFromString(name.c_str(), clsid);
    return CLSIDFromProgID(name.c_str(), clsid);
}

// The outgoing interface the control names as its default source, for the sink.
bool EventsInterface(IUnknown* control, IID* events) {
    // False is no error for StartControl: such a control is hosted without a sink, and no events
    // are recorded.
    CComPtr<IProvideClassInfo2> info;
    if (FAILED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info))) || !info)
        return false;
    return SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, events));
}

// The COM pointers must be released by StopControl before OleUninitialize; left to this struct's
// destructor, they would go too late.
struct Host {
    ControlHostOptions options;
    HWND main = nullptr;
    HWND site = nullptr;
    CComPtr<IUnknown> control;
    CComPtr<IDispatch> dispatch;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    std::unique_ptr<std::ofstream> eventsOut;
    // Lines are only added. The script holds a pointer to this vector and an index into it, so
    // removing entries would upset its waits.
    std::vector<std::wstring> events;
    std::unique_ptr<HostScript> script;
    int exitCode = kExitOk;
};

Host* g_host = nullptr;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // lParam carries the client width in its low word and the height in its high word. The
        // site is still null when the main window is first resized.
        if (g_host && g_host->site) MoveWindow(g_host->site, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    default:
        return MainWindowProc(window, message, wParam, lParam);
    }
}

void OnEvent(DISPID member, const std::wstring& line) {
    // Uses g_host unchecked, which is why the sink is disconnected before g_host is cleared.
    Host& host = *g_host;
    host.events.push_back(line);
    if (host.eventsOut) {
        *host.eventsOut << Utf8(line) << "\n";
        // Flushed per event, so a program following the file sees each line at once.
        host.eventsOut->flush();
    }
    if (member != kPopupLadderWindow) return;
    const std::wstring prefix = L"OnPopupLadderWindow(";
    Notice notice;
    // Recovers the argument by cutting the name and brackets that the sink added: for
    // "OnPopupLadderWindow(<n/>)" it takes 25 - 20 - 1 = 4 characters from 20 on. It therefore
    // relies on the table's spelling of the name.
    if (!ParseNotice(line.substr(prefix.size(), line.size() - prefix.size() - 1), &notice)) return;
    ShowNotice(notice, [](int type, const std::wstring& value) {
        // The answer comes when the user acts on the notice, by which time the container may have
        // ended.
        if (!g_host || !g_host->dispatch) return;
        CallByName(g_host->dispatch, L"OnLadderWindowAction", {ScriptValue::Long(type), ScriptValue::Text(value)});
    });
}

bool Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "quillo_host: %s (0x%08X)\n", what, static_cast<unsigned>(hr));
    return false;
}

// On false, whatever was already created stays in host for StopControl to release.
bool StartControl(Host& host) {
    CLSID clsid{};
    HRESULT hr = ClassOf(host.options.control, &clsid);
    if (FAILED(hr)) return Fail("no control of that name is registered", hr);
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&host.control));
    if (FAILED(hr) || !host.control) return Fail("the control could not be created", hr);
    // The result is not checked: a control without IDispatch is still shown, but Initialize and
    // the sign-in are skipped.
    host.control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&host.dispatch));
    // The sink is connected before anything that may raise events.
    IID events{};
    CComPtr<IConnectionPointContainer> points;
    // Each link of this chain is optional, and a missing one just leaves the control without a
    // sink. A refused Advise, however, stops the start.
    if (EventsInterface(host.control, &events) &&
        SUCCEEDED(host.control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points))) &&
        points && SUCCEEDED(points->FindConnectionPoint(events, &host.point)) && host.point) {
        auto sink = quillo::com::MakeObject<EventSink>(events, host.options.skinPath, &OnEvent);
        hr = host.point->Advise(sink->GetUnknown(), &host.cookie);
        if (FAILED(hr)) return Fail("the control refused the event sink", hr);
    }
    CComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(host.control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) &&
        persist) {
        // A control that persists to a stream expects InitNew or Load before use; nothing is saved
        // here, so it starts fresh.
        hr = persist->InitNew();
        if (FAILED(hr)) return Fail("the control's InitNew failed", hr);
    }
    hr = AtlAxAttachControl(host.control, host.site, nullptr);
    if (FAILED(hr)) return Fail("the control could not be attached to the window", hr);
    // The result is ignored, so a control lacking this method still starts.
    if (host.dispatch) CallByName(host.dispatch, L"Initialize", {ScriptValue::Long(0), ScriptValue::Text(L"")});
    return true;
}

// Key messages go to the control's accelerator handling first.
bool ControlTakesKey(Host& host, MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !host.control) return false;
    CComPtr<IOleInPlaceActiveObject> active;
    if (FAILED(host.control->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))) ||
        !active)
        return false;
    // S_OK means the control has consumed the key. Any other result sends the message on to the
    // usual translation and dispatch.
    return active->TranslateAccelerator(&message) == S_OK;
}

// Also serves a start that failed halfway, since each member may still be empty. Unadvise comes
// first so that no event reaches the sink while the rest is released.
void StopControl(Host& host) {
    if (host.point && host.cookie) host.point->Unadvise(host.cookie);
    host.point.Release();
    host.dispatch.Release();
    host.control.Release();
}

}  // namespace

int RunControlHost(const ControlHostOptions& options) {
    Host host;
    host.options = options;
    g_host = &host;
    std::wstring password;
    std::vector<std::wstring> lines;
    if (!options.script.empty()) {
        // Options are checked and input is read before OLE or any window exists, so a usage error
        // has nothing of that kind to undo.
        if (!ReadScriptLines(options.script, &lines)) {
            std::fprintf(stderr, "quillo_host: cannot read the script %s\n", options.script.c_str());
            return kExitUsage;
        }
    }
    if (!options.loginId.empty()) {
        // A script from standard input is read to its end above, which leaves no line there for
        // the password.
        if (options.passwordFile.empty() && options.script == "-") {
            std::fprintf(stderr, "quillo_host: with --script - the password comes from --password-file\n");
            return kExitUsage;
        }
        if (!ReadSecret(options.passwordFile, &password)) {
            std::fprintf(stderr, "quillo_host: no password\n");
            return kExitUsage;
        }
    }
    if (!options.eventsFile.empty()) {
        host.eventsOut = std::make_unique<std::ofstream>(options.eventsFile, std::ios::app);
        if (!*host.eventsOut) {
            std::fprintf(stderr, "quillo_host: cannot write %s\n", options.eventsFile.c_str());
            return kExitUsage;
        }
    }
    OleInitialize(nullptr);
    // Registers the window class that the site below is created with.
    AtlAxWinInit();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MainProc;
    windowClass.lpszClassName = L"QuilloMainWindow";
    RegisterClassW(&windowClass);
    host.main = CreateWindowExW(0, windowClass.lpszClassName, kMainWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0,
                                kControlWidth, kControlHeight, nullptr, nullptr, nullptr, nullptr);
    if (host.main) {
        // The client area takes the control's size; the frame adds its own.
        RECT window{}, client{};
        GetWindowRect(host.main, &window);
        GetClientRect(host.main, &client);
        // GetClientRect's left and top are 0, so right and bottom are the client size. If a 300
        // wide window has a client area of 284, the frame is 16 and a width of 316 gives the
        // control its 300.
        const int frameWidth = (window.right - window.left) - client.right;
        const int frameHeight = (window.bottom - window.top) - client.bottom;
        SetWindowPos(host.main, nullptr, 0, 0, kControlWidth + frameWidth, kControlHeight + frameHeight,
                     SWP_NOMOVE | SWP_NOZORDER);
    }
    host.site = CreateWindowExW(0, CAxWindow_ClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, kControlWidth,
                                kControlHeight, host.main, nullptr, nullptr, nullptr);
    // Tested left to right: StartControl runs only when both windows exist.
    if (!host.main || !host.site || !StartControl(host)) {
        StopControl(host);
        if (host.main) DestroyWindow(host.main);
        g_host = nullptr;
        OleUninitialize();
        return kExitNoControl;
    }
    ShowWindow(host.main, SW_SHOW);
    UpdateWindow(host.main);
    // Without IDispatch the sign-in is skipped silently and the run goes on.
    if (!options.loginId.empty() && host.dispatch) {
        CallByName(host.dispatch, L"SetLoginInfo", {ScriptValue::Text(options.loginId), ScriptValue::Text(password)});
        // Overwritten first because clear() only sets the length and leaves the characters in
        // memory.
        std::fill(password.begin(), password.end(), L'\0');
        password.clear();
        CallByName(host.dispatch, L"Login", {});
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a program waiting for "ready" would not
    // see it yet.
    std::fflush(stdout);

    ScriptContext context;
    context.main = host.main;
    context.dispatch = host.dispatch;
    context.events = &host.events;
    context.shots = options.shots;
    context.finish = [](int code) {
        if (!g_host) return;
        // Only a still successful code is replaced, so an earlier failure is not hidden by a later
        // finish.
        if (g_host->exitCode == kExitOk) g_host->exitCode = code;
        if (IsWindow(g_host->main)) DestroyWindow(g_host->main);
    };
    // The second test covers an empty script file: the script still starts, finds no steps at its
    // first tick and ends the container.
    if (!lines.empty() || options.script.size()) {
        host.script = std::make_unique<HostScript>(std::move(context), lines);
        host.script->Start();
    }
    // A timer without a window posts to this thread's queue, and its callback runs from whichever
    // loop dispatches the message, modal loops included. The default of 120 seconds becomes 120000
    // ms.
    const UINT_PTR limit = SetTimer(nullptr, 0, static_cast<UINT>(options.timeLimitSeconds) * 1000,
                                    [](HWND, UINT, UINT_PTR, DWORD) {
                                        std::fprintf(stderr, "quillo_host: past the time limit\n");
                                        if (!g_host) return;
                                        g_host->exitCode = kExitTimeLimit;
                                        if (IsWindow(g_host->main)) DestroyWindow(g_host->main);
                                    });

    MSG message;
    // Ends on 0, which is WM_QUIT, and on -1, which is an error.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (ControlTakesKey(host, message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, limit);
    // The script goes first: its destructor stops its timer and removes the modal hook, so no step
    // can call a control that is being released.
    host.script.reset();
    StopControl(host);
    g_host = nullptr;
    OleUninitialize();
    return host.exitCode;
}

}  // namespace quillo::host
