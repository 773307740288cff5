// A module with a window class of a fixed name, built twice (MODULE_NUMBER 1 and 2) as two add-ins each register
// a class of one name: its windows answer WM_APP + 1 with the module's number.
#include <atlwin.h>

namespace {

class NumberWindow : public CWindowImpl<NumberWindow, CWindow, CNullTraits> {
public:
    DECLARE_WND_CLASS(L"MyOleControl")
    BEGIN_MSG_MAP(NumberWindow)
        MESSAGE_HANDLER(WM_APP + 1, OnNumber)
    END_MSG_MAP()

    LRESULT OnNumber(UINT, WPARAM, LPARAM, BOOL&) { return MODULE_NUMBER; }
    void OnFinalMessage(HWND) override { delete this; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HWND CreateNumberWindow() {
    auto* window = new NumberWindow;
    const HWND hwnd = window->Create(HWND_MESSAGE);
    if (!hwnd) delete window;
    return hwnd;
}
