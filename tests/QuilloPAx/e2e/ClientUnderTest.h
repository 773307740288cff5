// One client as the container runs it, in this process: a control window of 300 x 640, the main object started on
// it (PreCreate with an events proxy, Create, which starts libzqlib.so), the user signed in through SetLoginInfo
// and Login, and stopped by Uninitialize. The events proxy records what the container hears. libzqlib.so reads
// Client.config beside the program, which WriteClientConfig points at the local service.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>

#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "sim/lib/SimService.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/fakezq/EventsProxyRecorder.h"

namespace quillo::test {

// Each event as a line: "OnUserStateChange(1)", "OnComSystemMsg(<SysMsg>...)"; GetSkinPath answers the skin folder.
class ContainerEvents : public EventsProxyRecorder {
public:
    explicit ContainerEvents(std::wstring skin) : m_skin(std::move(skin)) {}

    HRESULT Fire_GetSkinPath(BSTR* path) override {
        if (path) *path = SysAllocString(m_skin.c_str());
        return S_OK;
    }
    HRESULT Fire_GetLogPath(BSTR*) override { return S_OK; }

    size_t Count(const std::wstring& line) const { return std::count(lines.begin(), lines.end(), line); }
    // The lines that begin with prefix, in order.
    std::vector<std::wstring> Starting(const std::wstring& prefix) const {
        std::vector<std::wstring> out;
        for (const std::wstring& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    std::vector<std::wstring> lines;

private:
    HRESULT Record(const wchar_t* name, const unsigned long* value, const wchar_t* text, bool) override {
        std::wstring line = std::wstring(name) + L"(";
        if (value) line += std::to_wstring(*value) + L", ";
        lines.push_back(line + (text ? text : L"") + L")");
        return S_OK;
    }
    std::wstring m_skin;
};

// Client.config beside the program: the service's navigation address, its connection test and its CA.
inline void WriteClientConfig(const sim::TSimEndpoints& endpoints) {
    const std::filesystem::path file = std::filesystem::path(Util::GetModuleFolder()) / "Client.config";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "\xEF\xBB\xBF<ImpsConfiguration><AppSettings>"
        << "<NavigatorUrl>" << endpoints.navigationUrl << "</NavigatorUrl>"
        << "<TestConnectionUrl>https://127.0.0.1:" << endpoints.httpsPort << "/test</TestConnectionUrl>"
        << "<ExtraCaFile>" << endpoints.caFile << "</ExtraCaFile>"
        << "</AppSettings></ImpsConfiguration>";
}

// Starts the service with its files below folder (emptied first) and points Client.config at it.
inline sim::TSimStartResult StartTestService(sim::CSimService& service, const std::filesystem::path& folder,
                                             const sim::TSimSeed& seed, sim::SimClock clock = {}) {
    std::filesystem::remove_all(folder);
    sim::TSimStartOptions options;
    options.dataDir = folder / "service";
    options.seed = seed;
    options.clock = std::move(clock);
    const sim::TSimStartResult started = service.Start(options);
    if (started.code == 0) WriteClientConfig(service.Endpoints());
    return started;
}

// Answers every message box with its first button, noting it as "caption: text" in boxes; other modal windows go
// to onModal (when set). Both must outlive the hook.
inline void AnswerBoxesWithFirstButton(std::vector<std::wstring>& boxes,
                                       const std::function<void(ns_quillo_ui::iwindow*)>& onModal) {
    qquilloui::SetModalHook([&boxes, &onModal](const std::wstring& layout, ns_quillo_ui::iwindow* w) {
        if (layout.find(L"msgbox.xml") == std::wstring::npos) {
            if (onModal) onModal(w);
            return;
        }
        wchar_t caption[64] = {};
        GetWindowTextW(w->get_hwnd(), caption, 64);
        boxes.push_back(std::wstring(caption) + L": " + w->get_root()->find_child(4)->get_text());
        w->get_root()->find_child(2)->get_event_source()->fire(ns_quillo_ui::kEventCommand, 2, 0);
    });
}

class ClientUnderTest {
public:
    explicit ClientUnderTest(const std::wstring& skin) : events(skin) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QuilloE2eControl";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 640, nullptr, nullptr,
                                 nullptr, nullptr);
        CQuilloMain& main = CQuilloMain::Instance();
        preCreate = main.PreCreate(&events);
        create = main.Create(window);
    }
    ~ClientUnderTest() { Stop(); }
    ClientUnderTest(const ClientUnderTest&) = delete;
    ClientUnderTest& operator=(const ClientUnderTest&) = delete;

    // The container's sign-in: SetLoginInfo, then Login.
    void SignIn(const std::wstring& id, const std::wstring& password) {
        CQuilloMain::Instance().SetLoginInfo(id, password);
        CQuilloMain::Instance().Login();
    }
    // Runs the message loop until done holds; false only past the (generous) limit.
    static bool WaitFor(const std::function<bool()>& done) { return PumpUntil(done, std::chrono::seconds(120)); }
    bool WaitForEvent(const std::wstring& line, size_t count = 1) {
        return WaitFor([&] { return events.Count(line) >= count; });
    }
    // The window's end as the control sees it: the main object stops, then the window goes.
    void Stop() {
        if (window == nullptr) return;
        CQuilloMain::Instance().Uninitialize();
        CQuilloMain::Instance().WithdrawEventsProxy(&events);
        DestroyWindow(window);
        window = nullptr;
        PumpOnce();
    }

    ContainerEvents events;
    HWND window = nullptr;
    int preCreate = -1;
    int create = -1;
};

}  // namespace quillo::test
