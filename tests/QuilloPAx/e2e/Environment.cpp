// The one QApplication and Qt backend of the end-to-end program, and its second-client mode: started with
// QUILLO_E2E_SECOND_CLIENT=ID and QUILLO_E2E_SECOND_PASSWORD, the program is a client of its own against the service
// the first process runs (Client.config beside the program): it signs ID in, prints "signed-in", keeps running until
// its standard input ends, stops as the control's window ends and exits 0 (1 when the sign-in failed). Meanwhile it
// can report how it sees a contact (QUILLO_E2E_SECOND_WATCH).
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <quilloui.h>
#include <zqlib/zqlib.h>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "tests/QuilloPAx/e2e/ClientUnderTest.h"
#include "tests/support/QtUiEnvironment.h"

namespace {

// With QUILLO_E2E_SECOND_WATCH=SID: "contact <presence> <mood phrase>" each time the contact's presence as the
// service sent it, or its mood phrase, changed in this client's view.
void PrintContactChange(const char* sid, std::string& shown) {
    const int32_t agent = Login::Instance().GetAgent();
    const std::wstring id(sid, sid + std::strlen(sid));
    _ZqContactCatalog* catalog = ZqQueryContactCatalog(agent, ZqFindOrCreateContact(agent, 1, id.c_str()));
    if (catalog == nullptr) return;
    const std::string line = "contact " + std::to_string(catalog->basicPresence) + " " +
                             Util::WideToUtf8(catalog->impresa ? catalog->impresa : L"");
    ZqFreeContactCatalog(catalog);
    if (line == shown) return;
    shown = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class SecondClientEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* id = std::getenv("QUILLO_E2E_SECOND_CLIENT");
        const char* password = std::getenv("QUILLO_E2E_SECOND_PASSWORD");
        const char* install = std::getenv("QUILLOPAX_INSTALL");
        if (!id || !password || !install) return;
        const std::filesystem::path installDir(install);
        ns_quillo_ui::ifactory* factory = get_factory(nullptr);
        factory->get_resources()->set_folder((installDir / "theme" / "default").wstring().c_str());
        factory->get_resources()->load(L"resource.xml");
        Util::SetInstallPath(installDir.wstring());
        int code = 1;
        {
            quillo::test::ClientUnderTest client(installDir.wstring());
            client.SignIn(std::wstring(id, id + std::strlen(id)), std::wstring(password, password + std::strlen(password)));
            if (client.WaitForEvent(L"OnUserStateChange(1)")) {
                code = 0;
                std::printf("signed-in\n");
                std::fflush(stdout);
                const char* watched = std::getenv("QUILLO_E2E_SECOND_WATCH");
                std::string shown;
                quillo::test::ClientUnderTest::WaitFor([&] {
                    if (watched) PrintContactChange(watched, shown);
                    pollfd in{STDIN_FILENO, POLLIN, 0};
                    return ::poll(&in, 1, 0) > 0;
                });
            }
        }
        std::fflush(nullptr);
        std::_Exit(code);
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new quillo::test::QtUiEnvironment);
[[maybe_unused]] auto* const secondClient = ::testing::AddGlobalTestEnvironment(new SecondClientEnvironment);

}  // namespace
