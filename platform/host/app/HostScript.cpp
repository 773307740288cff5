#include "HostScript.h"

#include "HostText.h"

#include <qcom.h>
#include <qmenutrack.h>
#include <qsens.h>
#include <qquilloui.h>
#include <quilloui.h>
#include <qwin32ui.h>

#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <utility>

namespace quillo::host {
namespace {

constexpr UINT kTickMs = 20;
constexpr LCID kUserLocale = 0x400;
// settle: ticks in a row that find the queue empty; and at most this many ticks in all.
constexpr int kQuietTicks = 2;
constexpr int kMaxSettleTicks = 100;

HostScript* g_script = nullptr;

// The modal windows QuilloUI has run, newest last.
std::vector<std::pair<HWND, ns_quillo_ui::iwindow*>>& ModalWindows() {
    static std::vector<std::pair<HWND, ns_quillo_ui::iwindow*>> windows;
    return windows;
}

bool ParseLong(const std::wstring& word, LONG* value) {
    if (word.empty()) return false;
    size_t i = word[0] == L'-' ? 1 : 0;
    if (i == word.size()) return false;
    for (size_t j = i; j < word.size(); ++j)
        if (!std::iswdigit(word[j])) return false;
    // A number the method's LONG cannot hold (an 11-digit mobile number) stays a text rather than wrapping.
    long long parsed = 0;
    try {
        parsed = std::stoll(word);
    } catch (...) {
        return false;
    }
    if (parsed < std::numeric_limits<LONG>::min() || parsed > std::numeric_limits<LONG>::max()) return false;
    *value = static_cast<LONG>(parsed);
    return true;
}

UINT VirtualKey(const std::wstring& name) {
    static const std::map<std::wstring, UINT> kKeys = {
        {L"Tab", VK_TAB},     {L"Return", VK_RETURN}, {L"Enter", VK_RETURN}, {L"Escape", VK_ESCAPE},
        {L"Space", VK_SPACE}, {L"Back", VK_BACK},     {L"Delete", VK_DELETE}, {L"Up", VK_UP},
        {L"Down", VK_DOWN},   {L"Left", VK_LEFT},     {L"Right", VK_RIGHT},   {L"Home", VK_HOME},
        {L"End", VK_END}};
    auto it = kKeys.find(name);
    if (it != kKeys.end()) return it->second;
    if (name.size() >= 2 && name[0] == L'F') {
        LONG n = 0;
        if (ParseLong(name.substr(1), &n) && n >= 1 && n <= 12) return VK_F1 + static_cast<UINT>(n - 1);
    }
    if (name.size() == 1 && std::iswalnum(name[0])) return static_cast<UINT>(std::towupper(name[0]));
    return 0;
}

// Where typed input goes: the focused window, else the active one, else the main window.
HWND InputTarget(HWND main) {
    if (HWND focus = GetFocus()) return focus;
    if (HWND active = GetActiveWindow()) return active;
    return main;
}

// A step as the output shows it: typed text and the password of SetLoginInfo as "***".
std::string Shown(const std::wstring& line) {
    std::vector<std::wstring> words = SplitWords(line);
    if (words.size() >= 2 && words[0] == L"type") words[1] = L"***";
    if (words.size() >= 4 && words[0] == L"call" && words[1] == L"SetLoginInfo") words[3] = L"***";
    std::wstring shown;
    for (const std::wstring& w : words) shown += (shown.empty() ? L"" : L" ") + w;
    return Utf8(shown);
}

std::vector<HWND> VisibleTopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM out) -> BOOL {
            if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The visible top-level window whose title holds `title`, the main window for an empty one.
HWND WindowTitled(const std::wstring& title, HWND main) {
    if (title.empty()) return main;
    for (HWND window : VisibleTopLevelWindows()) {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (std::wstring(text).find(title) != std::wstring::npos) return window;
    }
    return nullptr;
}

// Posts what a click at `at` (client coordinates of `top`) sends to the innermost visible child window there: a move,
// then the press and release (a double click: press, release, double click, release), in that window's coordinates.
void PostClick(HWND top, POINT at, const std::wstring& kind) {
    HWND target = top;
    POINT local = at;
    for (HWND child; (child = ChildWindowFromPointEx(target, local, CWP_SKIPINVISIBLE)) && child != target;) {
        MapWindowPoints(target, child, &local, 1);
        target = child;
    }
    const LPARAM where = MAKELPARAM(local.x, local.y);
    const bool right = kind == L"right";
    const UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    const WPARAM held = right ? MK_RBUTTON : MK_LBUTTON;
    PostMessageW(target, WM_MOUSEMOVE, 0, where);
    PostMessageW(target, down, held, where);
    PostMessageW(target, up, 0, where);
    if (kind == L"double") {
        PostMessageW(target, WM_LBUTTONDBLCLK, held, where);
        PostMessageW(target, up, 0, where);
    }
}

}  // namespace

HRESULT CallByName(IDispatch* target, const std::wstring& name, const std::vector<ScriptValue>& args,
                   std::wstring* result) {
    if (!target) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, kUserLocale, &id);
    if (FAILED(hr)) return hr;
    quillo::com::DispCall call(target, id);
    for (const ScriptValue& v : args) {
        if (v.isText) {
            call.InText(v.text.c_str());
        } else {
            call.InLong(v.number);
        }
    }
    VARIANT out;
    VariantInit(&out);
    hr = call.Invoke(&out);
    if (SUCCEEDED(hr) && result) {
        VARIANT text;
        VariantInit(&text);
        result->clear();
        if (out.vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&text, &out, 0, VT_BSTR)) && text.bstrVal)
            *result = text.bstrVal;
        VariantClear(&text);
    }
    VariantClear(&out);
    return hr;
}

bool ReadScriptLines(const std::string& source, std::vector<std::wstring>* lines) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (source != "-") {
        file.open(source);
        if (!file) return false;
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(Wide(line));
    }
    return true;
}

std::vector<std::wstring> SplitWords(const std::wstring& line) {
    std::vector<std::wstring> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::iswspace(line[i])) ++i;
        if (i >= line.size()) break;
        std::wstring word;
        if (line[i] == L'"') {
            ++i;
            while (i < line.size() && line[i] != L'"') {
                if (line[i] == L'\\' && i + 1 < line.size()) ++i;
                word.push_back(line[i++]);
            }
            ++i;  // the closing quote
        } else {
            while (i < line.size() && !std::iswspace(line[i])) word.push_back(line[i++]);
        }
        words.push_back(word);
    }
    return words;
}

HostScript::HostScript(ScriptContext context, std::vector<std::wstring> lines)
    : m_context(std::move(context)), m_lines(std::move(lines)) {
    qquilloui::SetModalHook([](const std::wstring&, ns_quillo_ui::iwindow* window) {
        if (window) ModalWindows().emplace_back(window->get_hwnd(), window);
    });
}

HostScript::~HostScript() {
    if (m_timer) KillTimer(nullptr, m_timer);
    qquilloui::SetModalHook(nullptr);
    ModalWindows().clear();
    g_script = nullptr;
}

void HostScript::Start() {
    g_script = this;
    m_timer = SetTimer(nullptr, 0, kTickMs, &HostScript::Tick);
}

void CALLBACK HostScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_script) g_script->Step();
}

void HostScript::Step() {
    while (!m_done) {
        if (m_next >= m_lines.size()) {
            m_done = true;
            std::printf("script: done\n");
            std::fflush(stdout);
            if (m_context.finish) m_context.finish(0);
            return;
        }
        const std::vector<std::wstring> words = SplitWords(m_lines[m_next]);
        if (words.empty() || words[0][0] == L'#') {
            ++m_next;
            continue;
        }
        const size_t running = m_next;
        if (!Run(words)) return;  // waits for a later tick
        if (m_next == running) ++m_next;
        // A step that may run a modal loop is the last one of this tick: the loop's own ticks go on from here.
        if (words[0] == L"call" || words[0] == L"key" || words[0] == L"answer-box" || words[0] == L"close-others" ||
            words[0] == L"click" || words[0] == L"menu")
            return;
    }
}

bool HostScript::Run(const std::vector<std::wstring>& words) {
    const std::wstring& op = words[0];
    if (m_announced != m_next + 1) {
        m_announced = m_next + 1;
        std::printf("script: %s\n", Shown(m_lines[m_next]).c_str());
        std::fflush(stdout);
    }
    if (op == L"call" && words.size() >= 2) {
        std::vector<ScriptValue> args;
        for (size_t i = 2; i < words.size(); ++i) {
            LONG number = 0;
            args.push_back(ParseLong(words[i], &number) ? ScriptValue::Long(number) : ScriptValue::Text(words[i]));
        }
        ++m_next;  // before the call: a modal loop inside it runs the next steps
        std::wstring result;
        const HRESULT hr = CallByName(m_context.dispatch, words[1], args, &result);
        if (FAILED(hr)) {
            Failed(L"call " + words[1] + L" failed");
        } else if (!result.empty()) {
            std::printf("script: %s -> %s\n", Utf8(words[1]).c_str(), Utf8(result).c_str());
        }
        return true;
    }
    if (op == L"expect-event" && words.size() >= 2) {
        const std::vector<std::wstring>& events = *m_context.events;
        const std::wstring prefix = words[1] + L"(";
        for (size_t i = m_eventsSeen; i < events.size(); ++i) {
            if (events[i].rfind(prefix, 0) != 0) continue;
            if (words.size() >= 3 && events[i].find(words[2], prefix.size()) == std::wstring::npos) continue;
            m_eventsSeen = i + 1;
            return true;
        }
        return false;  // the time limit ends a wait that never ends
    }
    if (op == L"answer-box" && words.size() == 2) {
        auto& windows = ModalWindows();
        while (!windows.empty() && !IsWindow(windows.back().first)) windows.pop_back();
        if (windows.empty()) return false;
        const int button = words[1] == L"2" ? 3 : 2;  // the first button's id is 2, the second's 3
        ns_quillo_ui::iwindow* box = windows.back().second;
        ns_quillo_ui::icontrol* control = box->get_root() ? box->get_root()->find_child(button) : nullptr;
        if (!control) {
            Failed(L"the box has no such button");
            return true;
        }
        ++m_next;
        control->get_event_source()->fire(ns_quillo_ui::kEventCommand, button, 0);
        return true;
    }
    if (op == L"type" && words.size() == 2) {
        HWND target = InputTarget(m_context.main);
        for (wchar_t c : words[1]) PostMessageW(target, WM_CHAR, c, 1);
        return true;
    }
    if (op == L"key" && words.size() == 2) {
        const UINT vk = VirtualKey(words[1]);
        if (vk == 0) {
            Failed(L"unknown key " + words[1]);
            return true;
        }
        HWND target = InputTarget(m_context.main);
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        return true;
    }
    if (op == L"click" && words.size() >= 3) {
        // click [right|double] X Y [TITLE]
        size_t i = 1;
        const std::wstring kind = words[1] == L"right" || words[1] == L"double" ? words[i++] : L"left";
        LONG x = 0, y = 0;
        if (words.size() < i + 2 || words.size() > i + 3 || !ParseLong(words[i], &x) || !ParseLong(words[i + 1], &y)) {
            Failed(L"click takes [right|double] X Y [TITLE]");
            return true;
        }
        const bool titled = words.size() == i + 3;
        HWND top = WindowTitled(titled ? words[i + 2] : L"", m_context.main);
        if (!top) {
            // A window that a click or call just asked for may show some ticks later on a loaded machine: wait for
            // it; the time limit ends a wait that never ends.
            if (titled) return false;
            Failed(L"no visible window has that title");
            return true;
        }
        PostClick(top, POINT{x, y}, kind);
        return true;
    }
    if (op == L"menu" && words.size() == 2) {
        if (!qwin32::IsMenuTracked()) return false;  // waits for the menu; the time limit ends a wait that never ends
        if (!qwin32::ChooseTrackedMenuItem(words[1])) Failed(L"the menu has no such item");
        return true;
    }
    if (op == L"session" && words.size() == 2 && (words[1] == L"lock" || words[1] == L"unlock")) {
        // As the desktop publishes it: the system event, and the session notification of the registered windows.
        qsens::Publish(words[1] == L"lock" ? qsens::SystemEvent::DisplayLock : qsens::SystemEvent::DisplayUnlock);
        return true;
    }
    if (op == L"settle") {
        MSG pending;
        const bool busy = PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE) && pending.message != WM_TIMER;
        m_quietTicks = busy ? 0 : m_quietTicks + 1;
        if (m_quietTicks < kQuietTicks && ++m_settleTicks < kMaxSettleTicks) return false;
        m_quietTicks = 0;
        m_settleTicks = 0;
        return true;
    }
    if (op == L"shot" && words.size() == 2) {
        int n = 0;
        for (HWND window : VisibleTopLevelWindows()) {
            const std::string file =
                (std::filesystem::path(m_context.shots) / (Utf8(words[1]) + "-" + std::to_string(++n) + ".png"))
                    .string();
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            if (!qwin32::GrabWindowToPng(window, file)) {
                Failed(L"the window could not be saved");
                return true;
            }
            std::printf("shot: %s %s\n", file.c_str(), Utf8(title).c_str());
        }
        std::fflush(stdout);
        return true;
    }
    if (op == L"close-others") {
        for (HWND window : VisibleTopLevelWindows())
            if (window != m_context.main) PostMessageW(window, WM_CLOSE, 0, 0);
        return true;
    }
    if (op == L"wait-file" && words.size() == 2) {
        // Something only the program that runs the script can see, told by a file it makes; the time limit ends a
        // wait that never ends.
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::path(Utf8(words[1])), ignored);
    }
    if (op == L"sleep" && words.size() == 2) {
        LONG ms = 0;
        if (!ParseLong(words[1], &ms) || ms < 0) {
            Failed(L"sleep takes milliseconds");
            return true;
        }
        const ULONGLONG now = GetTickCount64();
        if (m_sleepUntil == 0) m_sleepUntil = now + static_cast<ULONGLONG>(ms);
        if (now < m_sleepUntil) return false;
        m_sleepUntil = 0;
        return true;
    }
    Failed(L"unknown step");
    return true;
}

void HostScript::Failed(const std::wstring& why) {
    if (m_done) return;
    m_done = true;
    const size_t step = std::min(m_next, m_lines.size() - 1);
    std::fprintf(stderr, "quillo_host: step %zu (%s): %s\n", step + 1, Shown(m_lines[step]).c_str(), Utf8(why).c_str());
    if (m_context.finish) m_context.finish(3);
}

}  // namespace quillo::host
