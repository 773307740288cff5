// The attachment points of the UI backend, the message-box fallback and the debug-output sink.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "Text.h"
#include "qwin32.h"
#include "winbase.h"
#include "winuser.h"

namespace {

// Keeps one process-wide set of hooks and sends message boxes and debug text to whichever of them
// is set. The narrow message box converts its text and goes through the wide one, while wide debug
// text goes through the narrow function. Callers copy what they need under the mutex and call it
// after the lock is released, so a hook may show another box or replace a hook without
// deadlocking. With neither handler nor backend, a message box is printed to stderr and answered
// with its default button.
struct Hooks {
    std::mutex mutex;
    std::atomic<qwin32::IUiBackend*> backend{nullptr};  // read on every input event: no lock
    qwin32::MessageBoxHandler messageBox;
    std::function<void(const std::string&)> debugOutput;
};

// The object is never deleted, so static destructors that run at exit can still use the hooks.
Hooks& TheHooks() {
    static auto* hooks = new Hooks;
    return *hooks;
}

// The button a message box answers when nobody can press one.
int DefaultButton(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},              // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},      // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},    // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},         // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},             // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},   // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
    };
    const UINT kind = type & MB_TYPEMASK;
    // The default-button bits become a column index: MB_YESNO with MB_DEFBUTTON2 (0x100) gives 1,
    // which selects IDNO.
    const UINT button = (type & MB_DEFMASK) >> 8;
    // The mask lets values up to 15 through, but the table has rows only for 0 to 6.
    if (kind > 6) return IDOK;
    // A fourth default button has no column, so index 3 falls back to the first button.
    return kButtons[kind][button > 2 ? 0 : button];
}

}  // namespace

namespace qwin32 {

void SetUiBackend(IUiBackend* backend) {
    TheHooks().backend.store(backend);
}

IUiBackend* UiBackend() {
    return TheHooks().backend.load();
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(TheHooks().mutex);
    TheHooks().messageBox = std::move(handler);
}

void SetDebugOutput(std::function<void(const std::string& text)> sink) {
    std::lock_guard<std::mutex> lock(TheHooks().mutex);
    TheHooks().debugOutput = std::move(sink);
}

}  // namespace qwin32

using namespace qwin32::detail;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::wstring body = WideArg(text);
    // Only a null caption becomes "Error"; an empty one stays empty. MessageBoxA passes null on
    // for this reason.
    const std::wstring title = caption ? std::wstring(caption) : std::wstring(L"Error");
    qwin32::MessageBoxHandler handler;
    qwin32::IUiBackend* backend;
    {
        std::lock_guard<std::mutex> lock(TheHooks().mutex);
        handler = TheHooks().messageBox;
        backend = TheHooks().backend.load();
    }
    if (handler) return handler(owner, body, title, type);
    if (backend) return backend->MessageBox(owner, body, title, type);
    std::fprintf(stderr, "[%s] %s\n", WideToUtf8(title).c_str(), WideToUtf8(body).c_str());
    std::fflush(stderr);
    return DefaultButton(type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring body = AnsiArg(text);
    const std::wstring title = AnsiArg(caption);
    return MessageBoxW(owner, body.c_str(), caption ? title.c_str() : nullptr, type);
}

void OutputDebugStringA(LPCSTR text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(TheHooks().mutex);
        sink = TheHooks().debugOutput;
    }
    if (sink && text) sink(text);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text) OutputDebugStringA(WideToAnsi(text).c_str());
}
