// The application object's data folders and the host's secret files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QuilloHost.h>
#include <atlcomcli.h>

#include "ControlHost.h"
#include "HostText.h"

namespace {

using quillo::host::Utf8;

// Each test gets a temporary directory of its own and an initialised COM, builds the application
// object through its class factory from a config, and checks the answers against the file system
// or the call log. The fixture shares the log with that object, so a test can read afterwards what
// was recorded. Interface pointers held in a test body are released before TearDown uninitialises
// COM.
class HostFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/quillo-host-test-XXXXXX";
        root = ::mkdtemp(pattern);
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code error;
        // With the error code, a failed removal does not throw out of TearDown.
        std::filesystem::remove_all(root, error);
    }
    // ASSERT macros return without a value and cannot be used here, hence the EXPECT ones.
    CComPtr<eQuilloApp> App(std::shared_ptr<quillo::host::HostConfig> config) {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(quillo::host::CreateApplicationFactory(config, log, &factory), S_OK);
        CComPtr<eQuilloApp> app;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_eQuilloApp, reinterpret_cast<void**>(&app)), S_OK);
        return app;
    }
    std::string root;
    std::shared_ptr<quillo::host::CallLog> log = std::make_shared<quillo::host::CallLog>();
};

// An add-in's identity becomes a private folder under the root only when it is one plain name.
TEST_F(HostFolders, DataFolderIsPrivateAndOnlyForPlainNames) {
    auto config = std::make_shared<quillo::host::HostConfig>();
    // Nothing creates this directory beforehand, so the first accepted identity must bring it into
    // being too.
    config->dataRoot = quillo::host::Wide(root + "/data");
    auto app = App(config);
    struct Case {
        const wchar_t* identity;
        bool made;
    } cases[] = {
        {L"weather.WeatherInfo", true}, {L"memo.MyMemo", true}, {L"a_b-1", true},
        {L"", false}, {L".", false}, {L"..", false}, {L"a/b", false}, {L"../x", false}, {L"a\\b", false},
        {L"天气", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.identity));
        CComBSTR folder;
        const HRESULT hr = app->GetDataFolder(CComBSTR(c.identity), &folder);
        if (!c.made) {
            EXPECT_EQ(hr, E_INVALIDARG);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        const std::string path = root + "/data/" + Utf8(c.identity);
        EXPECT_EQ(Utf8(std::wstring(folder, folder.Length())), path);
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask drops the file type bits: 040700 becomes 0700, access for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        CComBSTR again;
        EXPECT_EQ(app->GetDataFolder(CComBSTR(c.identity), &again), S_OK);  // a second time finds it
    }
    // Only the three accepted names may leave a folder; a refused "a/b" that had still created "a"
    // would make it four.
    size_t made = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/data")) made += entry.is_directory();
    EXPECT_EQ(made, 3u);
}

TEST_F(HostFolders, DefaultRootIsTheUsersDataFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer; afterwards the pointer only
    // tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    // This config names no data root, so the folder must come from the variable set above.
    auto app = App(std::make_shared<quillo::host::HostConfig>());
    CComBSTR folder;
    EXPECT_EQ(app->GetDataFolder(CComBSTR(L"memo.MyMemo"), &folder), S_OK);
    EXPECT_EQ(Utf8(std::wstring(folder, folder.Length())), root + "/share/quillo-host/memo.MyMemo");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/share/quillo-host/memo.MyMemo"));
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

// A secret comes only from the user's own file closed to others; the single-sign-on text it gives is answered to
// "GetSSO" and never written to the call record.
TEST_F(HostFolders, SecretFileMustBeTheUsersAlone) {
    const std::string file = root + "/sso";
    // The temporary stream closes at the end of the statement, so both lines are on disk before
    // any read.
    std::ofstream(file) << "ticket-1\nsecond line\n";
    const std::string link = root + "/link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    struct Case {
        mode_t mode;
        const std::string* path;
        bool read;
    } cases[] = {{0600, &file, true}, {0400, &file, true}, {0640, &file, false}, {0604, &file, false},
                 {0600, &link, false}};
    // Group read (0640) or others' read (0604) is enough for refusal. The link is refused although
    // its target has mode 0600, and a refusal leaves the secret empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::wstring secret;
        EXPECT_EQ(quillo::host::ReadSecret(*c.path, &secret), c.read);
        EXPECT_EQ(secret, c.read ? L"ticket-1" : L"");
    }

    auto config = std::make_shared<quillo::host::HostConfig>();
    // Set again so that this part does not depend on which case ran last.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(quillo::host::ReadSecret(file, &config->ssoText));
    auto app = App(config);
    VARIANT command, context, out1, out2;
    // VariantClear reads the type field, so all four need a valid one even if the call fills
    // nothing.
    for (VARIANT* v : {&command, &context, &out1, &out2}) VariantInit(v);
    command.vt = context.vt = VT_BSTR;
    command.bstrVal = SysAllocString(L"GetSSO");
    context.bstrVal = SysAllocString(L"weather.WeatherInfo");
    EXPECT_EQ(app->ExecuteCommand(command, context, &out1, &out2), S_OK);
    EXPECT_EQ(out1.vt, VT_BSTR);
    // bstrVal is meaningful only for this type, and a fatal assertion would skip the clearing
    // below.
    if (out1.vt == VT_BSTR) {
        EXPECT_STREQ(out1.bstrVal, L"ticket-1");
    }
    for (VARIANT* v : {&command, &context, &out1, &out2}) VariantClear(v);
    for (const auto& line : log->Lines()) EXPECT_EQ(line.find(L"ticket-1"), std::wstring::npos) << Utf8(line);
}

}  // namespace
