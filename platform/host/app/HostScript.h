// The container's scripts (SCRIPT.md): one step a line, run from a timer, so that steps also run while a modal
// loop of the control holds the thread. A failed step ends the run with exit code 3; the script's end closes the
// main window. UI thread.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace quillo::host {

// An argument of a method call: a number (LONG) or a text.
struct ScriptValue {
    bool isText = false;
    LONG number = 0;
    std::wstring text;
    static ScriptValue Long(LONG value) { return ScriptValue{false, value, {}}; }
    static ScriptValue Text(std::wstring value) { return ScriptValue{true, 0, std::move(value)}; }
};

// Calls the member of that name with the arguments; the result's text in *result when given. Fails when the name
// is unknown or the call fails.
HRESULT CallByName(IDispatch* target, const std::wstring& name, const std::vector<ScriptValue>& args,
                   std::wstring* result = nullptr);

// The lines of a script file, or of standard input for "-".
bool ReadScriptLines(const std::string& source, std::vector<std::wstring>* lines);

// Splits a line into words: blanks separate, "double quotes" keep blanks, \" and \\ inside quotes.
std::vector<std::wstring> SplitWords(const std::wstring& line);

struct ScriptContext {
    HWND main = nullptr;
    IDispatch* dispatch = nullptr;
    const std::vector<std::wstring>* events = nullptr;  // the event lines so far
    std::string shots;                                   // the folder of "shot"
    std::function<void(int code)> finish;                // ends the run with an exit code
};

class HostScript {
public:
    HostScript(ScriptContext context, std::vector<std::wstring> lines);
    ~HostScript();
    HostScript(const HostScript&) = delete;
    HostScript& operator=(const HostScript&) = delete;

    void Start();

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Step();
    // Runs the step; false when it has to wait (it runs again on a later tick).
    bool Run(const std::vector<std::wstring>& words);
    void Failed(const std::wstring& why);

    ScriptContext m_context;
    std::vector<std::wstring> m_lines;
    size_t m_next = 0;
    size_t m_announced = 0;  // the step last printed, counted from 1
    size_t m_eventsSeen = 0;  // expect-event looks at the events after the last one it matched
    ULONGLONG m_sleepUntil = 0;
    int m_quietTicks = 0;
    int m_settleTicks = 0;
    UINT_PTR m_timer = 0;
    bool m_done = false;
};

}  // namespace quillo::host
