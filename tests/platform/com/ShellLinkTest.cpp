// The shell link class: a shortcut saved through IPersistFile is a Desktop Entry whose Exec line starts the
// target whatever characters its path holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <atlcomcli.h>
#include <objbase.h>
#include <qcom.h>
#include <shobjidl.h>

namespace {

class ShellLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The class must be registered before Make asks CoCreateInstance for it.
    quillo::com::RegisterShellLinkClass();
    // SUCCEEDED also accepts S_FALSE, which still adds a reference for TearDown to give back.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("quillo-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    CoUninitialize();
  }
  // A new link object and its IPersistFile.
  static void Make(CComPtr<IShellLinkW>* link, CComPtr<IPersistFile>* file) {
    // CComPtr overloads the & operator to yield the address of its inner pointer, so &*link is an
    // IShellLinkW**. Callers need std::addressof to pass the address of the CComPtr itself.
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&*link)),
              S_OK);
    ASSERT_EQ((*link)->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&*file)), S_OK);
  }
  // Saves a link to `target` as name.desktop and returns the file's text.
  std::string Save(const std::wstring& target, const std::wstring& description, const std::wstring& directory) {
    CComPtr<IShellLinkW> link;
    CComPtr<IPersistFile> file;
    Make(std::addressof(link), std::addressof(file));
    // A failed ASSERT inside Make leaves only Make, so the pointers are checked here before they
    // are used.
    if (!link || !file) return {};
    EXPECT_EQ(link->SetPath(target.c_str()), S_OK);
    // With an empty description SetDescription is not called at all, which leaves the link to pick
    // its own Name.
    if (!description.empty()) {
      EXPECT_EQ(link->SetDescription(description.c_str()), S_OK);
    }
    EXPECT_EQ(link->SetWorkingDirectory(directory.c_str()), S_OK);
    const std::filesystem::path path = dir_ / "name.desktop";
    EXPECT_EQ(file->Save(path.wstring().c_str(), TRUE), S_OK);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path dir_;
};

// Two layers of escaping add up. Quoting puts a backslash before a double quote, dollar, backtick
// or backslash, then the entry's string rules double each backslash. So a dollar gets two
// backslashes before it, and one backslash in the path becomes four. A newline meets only the
// second layer and becomes \n, and a percent sign is doubled without needing quotes.
TEST_F(ShellLink, ExecLinesQuoteWhatTheDesktopEntryRulesReserve) {
  const struct {
    std::wstring target;
    std::string exec;
  } cases[] = {
      {L"/opt/quillo/bin/quillo", "/opt/quillo/bin/quillo"},
      {L"/opt/My Apps/quillo", "\"/opt/My Apps/quillo\""},
      {L"/opt/a\"b$c`d", "\"/opt/a\\\\\"b\\\\$c\\\\`d\""},
      {L"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {L"/opt/100%/q", "/opt/100%%/q"},
      {L"/opt/semi;colon&amp", "\"/opt/semi;colon&amp\""},
      {L"/opt/new\nline", "\"/opt/new\\nline\""},
      {L"/opt/程序/quillo", "/opt/程序/quillo"},
  };
  for (const auto& c : cases) {
    const std::string text = Save(c.target, L"Quillo", L"/opt/");
    // The newlines on both sides make the whole Exec line match, so extra text at its end would
    // fail.
    EXPECT_NE(text.find("\nExec=" + c.exec + "\n"), std::string::npos) << text;
  }
}

TEST_F(ShellLink, TheEntryNamesItsProgramAndFolder) {
  EXPECT_EQ(Save(L"/opt/q/quillo", L"Quillo 客户端", L"/opt/q/"),
            "[Desktop Entry]\nType=Application\nName=Quillo 客户端\nExec=/opt/q/quillo\nPath=/opt/q/\n");
  // Without a description the file's stem names the entry.
  EXPECT_NE(Save(L"/opt/q/quillo", L"", L"/opt/q/").find("\nName=name\n"), std::string::npos);
}

TEST_F(ShellLink, SavingIntoAMissingFolderFailsAndLeavesNothing) {
  CComPtr<IShellLinkW> link;
  CComPtr<IPersistFile> file;
  Make(std::addressof(link), std::addressof(file));
  ASSERT_TRUE(link && file);
  link->SetPath(L"/bin/true");
  const std::filesystem::path path = dir_ / "missing" / "x.desktop";
  // The parent folder does not exist, and Save must report that and not create it.
  EXPECT_TRUE(FAILED(file->Save(path.wstring().c_str(), TRUE)));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  CLSID clsid{};
  // A failed Save leaves the object usable: it still reports its class.
  EXPECT_EQ(file->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_ShellLink));
}

}  // namespace
