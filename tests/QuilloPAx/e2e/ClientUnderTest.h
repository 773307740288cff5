// One client as the container runs it, in this process: a control window of 300 x 640, the main object started on
// it (PreCreate with an events proxy, Create, which starts libzqlib.so), the user signed in through SetLoginInfo
// and Login, and stopped by Uninitialize. The events proxy records what the container hears. libzqlib.so reads
// Client.config beside the program, which WriteClientConfig points at the local service. A second client runs as
// a second process of the test program (SecondClientProcess).
#pragma once

#include <GifviewCtl.h>
#include <oleauto.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <qquilloui.h>
#include <quilloui.h>

#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "sim/lib/SimSeed.h"
#include "sim/lib/SimService.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/fakezq/EventsProxyRecorder.h"

extern char** environ;

namespace quillo::test {

// The repository's demo seed: 100001 (900001) and 100002 (900002) list each other; 100002 is asked for a picture
// code at sign-on unless secondSignsInWithoutCode.
inline sim::TSimSeed DemoSeed(bool secondSignsInWithoutCode = false) {
    const char* root = std::getenv("QUILLO_SOURCE_DIR");
    sim::TSimSeed seed = sim::LoadSeedFile(std::string(root ? root : ".") + "/sim/seed/demo.json");
    if (secondSignsInWithoutCode) seed.users[1].verification.sso = "none";
    return seed;
}

// A personal group "sip:PG<number>@example.com" of seed users, its members as given.
struct SeedMember {
    const char* user;
    int identity;
    const char* nickname;
};
inline sim::TSimPersonalGroup SeedGroup(uint32_t number, const std::string& name,
                                        std::initializer_list<SeedMember> members) {
    sim::TSimPersonalGroup group;
    group.uri = "sip:PG" + std::to_string(number) + "@example.com";
    group.name = name;
    for (const SeedMember& m : members) {
        sim::TSimPGroupMember member;
        member.userId = m.user;
        member.identity = m.identity;
        member.nickname = m.nickname;
        group.members.push_back(member);
    }
    return group;
}

// Emoticons are embedded as the animated image control, which the test program's folder does not hold: the one
// linked in is registered instead, once a process. False when it cannot be.
inline bool RegisterLinkedGifview() {
    static const bool registered = [] {
        CoInitialize(nullptr);
        return DllRegisterServer() == S_OK;
    }();
    return registered;
}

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

// A second client: this test program run again with the gtest arguments given and extra environment entries,
// its standard input and output piped to this process. Closing its input tells it to stop.
class SecondClientProcess {
public:
    SecondClientProcess(std::vector<std::string> arguments, const std::vector<std::string>& environment) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0) return;
        if (::pipe(fromChild) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<char*> argv{self.data()};
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_toChild = toChild[1];
        m_fromChild = fromChild[0];
    }
    ~SecondClientProcess() {
        Finish();
        if (m_fromChild >= 0) ::close(m_fromChild);
    }
    SecondClientProcess(const SecondClientProcess&) = delete;
    SecondClientProcess& operator=(const SecondClientProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The child's next line that begins with prefix (the rest of it), this process's loop running meanwhile; the
    // child's earlier lines stay in output. "(ended)" when the child's output ended first.
    std::string Line(const std::string& prefix) {
        std::string found = "(ended)";
        ClientUnderTest::WaitFor([&] {
            for (;;) {
                const size_t end = output.find('\n', m_consumed);
                if (end == std::string::npos) break;
                const std::string line = output.substr(m_consumed, end - m_consumed);
                m_consumed = end + 1;
                if (line.rfind(prefix, 0) == 0) {
                    found = line.substr(prefix.size());
                    return true;
                }
            }
            pollfd out{m_fromChild, POLLIN, 0};
            if (::poll(&out, 1, 0) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(m_fromChild, buffer, sizeof buffer);
            if (n <= 0) return true;
            output.append(buffer, static_cast<size_t>(n));
            return false;
        });
        return found;
    }
    // Closes the child's input and waits, the loop running, until it ends: true when it exited with 0.
    bool Finish() {
        if (m_toChild >= 0) ::close(m_toChild);
        m_toChild = -1;
        if (m_pid <= 0) return false;
        int status = -1;
        const bool ended = ClientUnderTest::WaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
        m_pid = 0;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string output;

private:
    pid_t m_pid = 0;
    int m_toChild = -1;
    int m_fromChild = -1;
    size_t m_consumed = 0;
};

}  // namespace quillo::test
