/*
 * Checks the XML settings store: the bytes a save produces, how a load merges into values already
 * in memory, and the per-user configuration built on top of it, from before login to after logout.
 * Values go through real files, either in the fixture's folder or below the base data folder. The
 * user configuration is shared process state, so tests that open it rely on the teardown to close
 * it again. The login test has to pump messages, because the profile opens some time after the
 * notification.
 */
#include "QuilloPAx/Main/util/XMLProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostText.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "tests/QuilloPAx/Main/util/UtilTestFolder.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/RecordingWndProc.h"

namespace {

// Binary mode keeps \r\n and raw UTF-8 as they are on disk, so layouts compare byte for byte. A
// missing file reads as an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path BaseFolder() { return Util::ToFsPath(Util::GetBaseDataFolder()); }

// The open user configuration is static and would carry over into the next test, so it is closed
// before the base fixture tears down.
class XMLProfileTest : public quillo::test::UtilTestFolder {
protected:
    void TearDown() override {
        CConfigManager::CloseUserConfigForTest();
        UtilTestFolder::TearDown();
    }
};

TEST_F(XMLProfileTest, SavesTheExactLayoutAndSkipsNamesThatAreNoXmlNames) {
    CXMLProfile profile;
    profile.SetStringNoSave(L"Setting", L"OnlineNotifyType", L"2");
    profile.SetStringNoSave(L"CUserConfig", L"m_setContactOnlineNeedNotify", L"");
    // The key is no XML name and is dropped, but its section is one and is still written, as an
    // empty element. Of the next two, "bad section" vanishes whole, while "bad/key" is left out
    // and Setting keeps its other key.
    profile.SetStringNoSave(L"\u8BBE\u7F6E", L"a<b", L"x&y");
    profile.SetStringNoSave(L"bad section", L"k", L"v");
    profile.SetStringNoSave(L"Setting", L"bad/key", L"v");
    // Save creates the missing folders sub/dir. Sections come out sorted, not in the order they
    // were set: CUserConfig precedes Setting although Setting came first.
    ASSERT_TRUE(profile.Save(Wide("sub/dir/p.xml")));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuilloPAx V=\"1.1\">\r\n"
              "<CUserConfig>\r\n<m_setContactOnlineNeedNotify/>\r\n</CUserConfig>\r\n"
              "<Setting>\r\n<OnlineNotifyType>2</OnlineNotifyType>\r\n</Setting>\r\n"
              "<\xE8\xAE\xBE\xE7\xBD\xAE/>\r\n</QuilloPAx>\r\n",
              ReadBytes(dir / "sub/dir/p.xml"));
}

TEST_F(XMLProfileTest, LoadingMergesBySectionAndReadsDefaults) {
    std::ofstream(dir / "p.xml") << "<?xml version=\"1.0\"?><QuilloPAx V=\"1.1\"><A><x>1</x><x>2</x><e/></A>"
                                    "<C><n>&lt;7&gt;</n></C></QuilloPAx>";
    std::ofstream(dir / "other.xml") << "<Other><A><z>9</z></A></Other>";
    CXMLProfile profile;
    profile.SetStringNoSave(L"A", L"y", L"old");
    profile.SetStringNoSave(L"B", L"z", L"kept");
    // A well-formed file with another root element still loads with success, but adds nothing: A/y
    // keeps its old value.
    EXPECT_TRUE(profile.Load(Wide("other.xml")));
    EXPECT_EQ(L"old", profile.GetString(L"A", L"y", L""));
    EXPECT_TRUE(profile.Load(Wide("p.xml")));
    // Of two elements with the same name the later one wins, here 2 over 1.
    EXPECT_EQ(L"2", profile.GetString(L"A", L"x", L""));
    // A section found in the file replaces the one in memory as a whole, so y is gone. Section B
    // is not in the file and survives below.
    EXPECT_EQ(L"gone", profile.GetString(L"A", L"y", L"gone"));
    // An empty element counts as a stored empty value, so the default is not used.
    EXPECT_EQ(L"", profile.GetString(L"A", L"e", L"def"));
    EXPECT_EQ(L"kept", profile.GetString(L"B", L"z", L""));
    EXPECT_EQ(L"<7>", profile.GetString(L"C", L"n", L""));
    const int five = 5;
    // The default serves a missing key only. A value that is present but is no number, such as
    // <7>, gives 0 and not 5.
    EXPECT_EQ(5, profile.GetInt(L"C", L"missing", &five));
    EXPECT_EQ(0, profile.GetInt(L"C", L"n", &five));
    EXPECT_EQ(L"d", profile.GetString(L"", L"x", L"d"));
    // A failed load must leave the values from the earlier one in place.
    EXPECT_FALSE(profile.Load(Wide("missing.xml")));
    EXPECT_EQ(L"2", profile.GetString(L"A", L"x", L""));
}

TEST_F(XMLProfileTest, OnlineNotificationFollowsTheTypeAndTheSet) {
    CConfigManager::Open(L"u1");
    CUserConfig& config = CUserConfig::Instance();
    // Stray commas yield no empty names: ",,a,,b," gives just a and b.
    CConfigManager::GetCurUserConfig().SetStringNoSave(L"CUserConfig", L"m_setContactOnlineNeedNotify", L",,a,,b,");
    config.LoadOnlineNotifySet();
    EXPECT_EQ((std::set<std::wstring>{L"a", L"b"}), config.Contacts());
    struct Case {
        const wchar_t* type;
        const wchar_t* contact;
        bool notified;
    };
    // Type 0 or no type notifies nobody, 1 notifies everybody, even zz outside the set, and 2
    // notifies members of the set. The case without a type must stay first, since a type once set
    // remains in the profile.
    const Case cases[] = {{nullptr, L"a", false}, {L"0", L"a", false}, {L"1", L"zz", true},
                          {L"2", L"a", true},     {L"2", L"zz", false}};
    for (const Case& c : cases) {
        if (c.type) CConfigManager::GetCurUserConfig().SetStringNoSave(L"Setting", L"OnlineNotifyType", c.type);
        EXPECT_EQ(c.notified, config.NeedOnlineNotify(c.contact)) << (c.type ? c.type : L"none") << c.contact;
    }
    config.SetOnlineNotify(L"a", false);
    config.SetOnlineNotify(L"b", false);
    // Saved at once, with an empty value for an empty set.
    EXPECT_NE(std::string::npos, ReadBytes(BaseFolder() / "u1" / "roridavidozuraz.xml")
                                     .find("<m_setContactOnlineNeedNotify/>"));
    config.SetOnlineNotify(L"c", true);
    EXPECT_NE(std::string::npos, ReadBytes(BaseFolder() / "u1" / "roridavidozuraz.xml")
                                     .find("<m_setContactOnlineNeedNotify>c</m_setContactOnlineNeedNotify>"));
}

TEST_F(XMLProfileTest, NothingIsWrittenForAUserBeforeLogin) {
    CConfigManager& early = CConfigManager::GetCurUserConfig();
    // Before a user is opened the call still returns a usable profile, one that lives in memory
    // and carries an entry telling of the early call.
    EXPECT_TRUE(early.MemoryOnly());
    EXPECT_EQ(L"\u672A\u767B\u5F55\u6210\u529F\u5C31\u8C03\u7528 GetCurUserConfig()",
              early.GetString(L"CConfigManager", L"\u53D1\u751F\u9519\u8BEF", L""));
    // Neither this call nor SaveAllProfiles may bring the value to disk.
    early.SetString(L"S", L"k", L"v", true);
    SaveAllProfiles();
    EXPECT_FALSE(std::filesystem::exists(BaseFolder() / "123456"));
    for (const auto& entry : std::filesystem::directory_iterator(BaseFolder()))
        EXPECT_FALSE(entry.is_regular_file() && ReadBytes(entry.path()).find("<S>") != std::string::npos);
    // The user name becomes a folder name, so one that climbs out of the base folder or is 65
    // characters long is refused.
    EXPECT_FALSE(CConfigManager::Open(L"../escape"));
    EXPECT_FALSE(CConfigManager::Open(std::wstring(65, L'a')));
    EXPECT_FALSE(std::filesystem::exists(BaseFolder().parent_path() / "escape"));
}

TEST_F(XMLProfileTest, LoginOpensTheUsersProfileOnceTheCoreKnowsTheUser) {
    quillo::test::RecordingWindow window;
    MsgMgr::Instance().Attach(window.Handle());
    quillo::test::FakeCoreLink core;
    core.agent = 3;
    core.mobile = L"13800000000";
    // Scoped connections drop the slots at the end of the test, before the window and the core
    // they work with are destroyed.
    std::vector<boost::signals2::scoped_connection> connections;
    for (auto& c : ConnectLoginProfiles()) connections.emplace_back(c);
    bool loginSlotSawProfile = false;
    boost::signals2::scoped_connection login = MsgMgr::Connect(LOGIN_SUCCESS_MSG, [&](unsigned long, boost::any) {
        loginSlotSawProfile = CConfigManager::HasUserConfig();
    }, 0);
    MsgMgr::Notify(LOGIN_SUCCESS_MSG, 0, false);
    EXPECT_FALSE(loginSlotSawProfile);
    // The predicate is never true, so this pumps for the full time and gives the wait a chance to
    // open a profile too early.
    quillo::test::PumpUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_FALSE(CConfigManager::HasUserConfig());
    core.serviceId = L"sid_42";
    EXPECT_TRUE(quillo::test::PumpUntil([] { return CConfigManager::HasUserConfig(); }));
    // Opening the profile also records the phone number, prefixed with MB, against the service id
    // in the common configuration.
    EXPECT_EQ(L"sid_42", CConfigManager::Instance().GetString(L"MobileToSid", L"MB13800000000", L""));
    EXPECT_EQ(Util::GetBaseDataFolder() + L"/sid_42/roridavidozuraz.xml", CConfigManager::GetCurUserConfig().Path());

    // A logout ends the wait for a user record that never comes.
    CConfigManager::CloseUserConfigForTest();
    core.serviceId.clear();
    MsgMgr::Notify(LOGIN_SUCCESS_MSG, 0, false);
    MsgMgr::Notify(LOGOUT_MSG, 0, false);
    // If the wait were still running, it would now find a user and open a profile within the
    // pumped time.
    core.serviceId = L"late";
    quillo::test::PumpUntil([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_FALSE(CConfigManager::HasUserConfig());
}

TEST_F(XMLProfileTest, LocalConfigPlaceholderMeansNoSkin) {
    Util::SetInstallPath(Wide());
    std::ofstream(dir / "LocalConfig.xml")
        << "<QuilloPAx><LocalConfig><SkinPath>\xE5\x9C\xA8\xE8\xBF\x99\xE9\x87\x8C\xE5\xA1\xAB\xE5\x86\x99"
           "\xE6\x9C\xAC\xE5\x9C\xB0\xE8\xB5\x84\xE6\xBA\x90\xE8\xB7\xAF\xE5\xBE\x84</SkinPath></LocalConfig></QuilloPAx>";
    CXMLProfile local;
    // The placeholder text in SkinPath counts as no path. A real path, as in the second file, is
    // returned unchanged.
    EXPECT_EQ(L"", LoadLocalConfig(local));
    std::ofstream(dir / "LocalConfig.xml") << "<QuilloPAx><LocalConfig><SkinPath>/skins/a/</SkinPath></LocalConfig></QuilloPAx>";
    CXMLProfile other;
    EXPECT_EQ(L"/skins/a/", LoadLocalConfig(other));
    // The install path outlives the test, so it is reset here.
    Util::SetInstallPath(L"");
}

}  // namespace
