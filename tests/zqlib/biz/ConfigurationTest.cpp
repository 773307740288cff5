// Configuration models, the overlay of XML trees, the local application settings, Setting.dat with the proxy, the
// operator's number ranges and the user's settings files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/AgentHarness.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnv.h"
#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/config/GlobalConfiguration.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {
namespace {

using quillo::test::AgentHarness;
using zqsys::xml::CXmlDocument;

// Overlays the source on the target and returns the target as text. ToString writes its own form,
// for example a blank before the slash of an empty element, so expected texts have to be written
// that way.
std::wstring Merged(const std::wstring& target, const std::wstring& source) {
    CXmlDocument a, b;
    a.Parse(target);
    b.Parse(source);
    MergeXml(&a, &b);
    return a.ToString();
}

TEST(ConfigurationModels, AFreshSetHasTheDefaultsAndNoNavigation) {
    // Nothing is loaded here, so the values below are those built into the set.
    CConfigurationSet set;
    EXPECT_FALSE(set.HasNavigationVersion());
    EXPECT_EQ(set.servers.GetQlpProxy(), L"");
    EXPECT_EQ(set.clientConfig.Get(L"info-redirect-url"), L"https://ssi.example.com/SSIPortal/Redirect.aspx?key=");
    EXPECT_EQ(set.httpApplications.Get(L"get-portrait"), L"https://apps.example.com/getportrait.aspx");
    EXPECT_EQ(set.httpApplications.At(28), L"https://tarvo.example.com/GetFriendTarvoInfo.ashx");
    EXPECT_EQ(set.serviceNo.Get(L"help-desk"), L"999");
    EXPECT_EQ(set.parameters.maxSmsLength, 182);
    EXPECT_EQ(set.hints.Get(L"i-not-online"), L"您当前的状态设置为“{0}”");
    EXPECT_EQ(set.user.fontName, L"宋体");
    EXPECT_EQ(set.user.CityID, 0);
    EXPECT_EQ(set.user.directSmsReceive, -1);
    EXPECT_EQ(set.user.multiClient, 0);
    EXPECT_FALSE(set.user.WindowHideLeftColumn);
    EXPECT_EQ(set.user.GetVersion(), L"0");
    // Two keys, one field; two addressbook keys, two fields.
    EXPECT_TRUE(set.httpApplications.SetByKey(L"get-personal-blog-info", L"a"));
    EXPECT_TRUE(set.httpApplications.SetByKey(L"get-contact-blog-info", L"b"));
    // The second write shows through the first key, because both blog keys lead to the same field.
    EXPECT_EQ(set.httpApplications.Get(L"get-personal-blog-info"), L"b");
    set.httpApplications.SetByKey(L"set-addressbook-info", L"s");
    EXPECT_NE(set.httpApplications.Get(L"get-addressbook-info"), L"s");
    // The navigation parser knows 21 client-config keys, the start-up request all 28.
    EXPECT_FALSE(set.clientConfig.SetByKey(L"get-pwd-url", L"x", CClientConfig::kNavigationKeyCount));
    EXPECT_TRUE(set.clientConfig.SetByKey(L"AMS_URL", L"x", CClientConfig::kNavigationKeyCount));
}

TEST(MergeXml, OverlaysAttributesTextsAndElements) {
    // Attributes and text of the source win, and what only the target has stays. An element found
    // in both is merged level by level, and one found only in the source is added. In the case
    // with two l elements the whole tree under a is taken from the source, so the target's o
    // disappears too.
    struct Case {
        const wchar_t* target;
        const wchar_t* source;
        const wchar_t* merged;
    } cases[] = {
        {L"<a x=\"1\" y=\"2\"/>", L"<a y=\"3\" z=\"4\"/>", L"<a x=\"1\" y=\"3\" z=\"4\" />"},
        {L"<a><b>old</b></a>", L"<a><b>new</b></a>", L"<a><b>new</b></a>"},
        {L"<a><b>1</b></a>", L"<a><c>2</c></a>", L"<a><b>1</b><c>2</c></a>"},
        {L"<a><b><c k=\"1\"/></b></a>", L"<a><b><c v=\"2\"/><d/></b></a>", L"<a><b><c k=\"1\" v=\"2\" /><d /></b></a>"},
        // A repeated element in the target: the source's tree takes the target's place.
        {L"<a><l>1</l><l>2</l><o/></a>", L"<a><l>3</l></a>", L"<a><l>3</l></a>"},
        // The same at the top of a document, whose root has no parent element.
        {L"<a/><a/>", L"<b/><a v=\"1\"/>", L"<b /><a v=\"1\" />"},
    };
    for (const Case& c : cases) EXPECT_EQ(Merged(c.target, c.source), c.merged) << c.target;
    CXmlDocument doc;
    doc.Parse(L"<a version=\"1\"><b version=\"2\" k=\"v\"/></a>");
    // The attribute is removed at all depths, here from a and from the nested b, while k stays.
    StripVersionAttributes(&doc);
    EXPECT_EQ(doc.ToString(), L"<a><b k=\"v\" /></a>");
}

TEST(GlobalConfiguration, LocalSettingsMergeTheOverlayOverTheBase) {
    CGlobalConfiguration global;
    EXPECT_EQ(global.appSettings.navigatorUrl, L"https://nav.example.com/nav/getsystemconfig.aspx");
    EXPECT_EQ(global.appSettings.navigatorUrlCandidateIp, L"");
    EXPECT_EQ(global.appSettings.ShareContentType, 0xffff);
    // The base file comes first and the overlay second; an empty overlay leaves the base as it is.
    global.LoadLocalConfiguration(
        L"<ImpsConfiguration version=\"3\"><AppSettings><NavigatorUriCandidateIP>https://10.0.0.1/nav</NavigatorUriCandidateIP>"
        L"<ShareContentType>ff</ShareContentType><ShowChatTime> FALSE </ShowChatTime><HTKeepAliveInterval> 45\t"
        L"</HTKeepAliveInterval><HTMode/></AppSettings></ImpsConfiguration>",
        L"");
    EXPECT_EQ(global.appSettings.navigatorUrlCandidateIp, L"https://10.0.0.1/nav");
    // This number is written in hexadecimal, so ff is 255. The interval below is decimal.
    EXPECT_EQ(global.appSettings.ShareContentType, 255);
    // Blanks around a value and its letter case do not matter: " FALSE " reads as false, and 45
    // with a blank before and a tab after reads as 45.
    EXPECT_FALSE(global.appSettings.ShowChatTime);
    EXPECT_EQ(global.appSettings.HTKeepAliveInterval, 45);
    EXPECT_EQ(global.appSettings.HTMode, L"Nav");  // no text: unchanged

    // An overlay that sets the navigation address leaves no candidate address, also when the base has one.
    CGlobalConfiguration overlaid;
    overlaid.LoadLocalConfiguration(
        L"<ImpsConfiguration><AppSettings><NavigatorUriCandidateIP>https://10.0.0.1/nav</NavigatorUriCandidateIP>"
        L"<ShareContentType>10</ShareContentType></AppSettings></ImpsConfiguration>",
        L"<ImpsConfiguration><AppSettings><NavigatorUrl>https://nav.test/n</NavigatorUrl></AppSettings>"
        L"</ImpsConfiguration>");
    EXPECT_EQ(overlaid.appSettings.navigatorUrl, L"https://nav.test/n");
    EXPECT_EQ(overlaid.appSettings.navigatorUrlCandidateIp, L"");
    // The overlay does not mention this setting, so the base's value stays: hexadecimal 10 is 16.
    EXPECT_EQ(overlaid.appSettings.ShareContentType, 16);

    // Broken or foreign files leave the defaults.
    for (const wchar_t* text : {L"", L"<ImpsConfiguration><AppSettings><HTMode>x</Broken>", L"<Other/>",
                                L"<ImpsConfiguration><AppSettings><ShareContentType>zz</ShareContentType>"
                                L"<HTKeepAliveInterval>99999999999</HTKeepAliveInterval></AppSettings></ImpsConfiguration>"}) {
        // A new object for each text, so that nothing read from one can hide a failure in the
        // next.
        CGlobalConfiguration fresh;
        fresh.LoadLocalConfiguration(text, L"");
        // The text zz is no hexadecimal number, so 0xffff stays.
        EXPECT_EQ(fresh.appSettings.ShareContentType, 0xffff);
        // 99999999999 does not fit into 32 bits and is refused rather than cut off, so the default
        // 30 stays.
        EXPECT_EQ(fresh.appSettings.HTKeepAliveInterval, 30);
    }
}

TEST(GlobalConfiguration, StartupFilesAreReadPlainOrEncodedAndSetTheDataFolder) {
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("quillo-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto base = folder / "LocalConfig.xml";
    const auto overlay = folder / "Overlay.xml";
    // The file starts with the three bytes of a UTF-8 byte order mark, which the reader has to
    // skip. The stream is a temporary, so it is closed at the end of the statement and the text is
    // on disk before it is read.
    std::ofstream(base, std::ios::binary) << "\xEF\xBB\xBF<ImpsConfiguration><AppSettings><HTMode>Tunnel</HTMode>"
                                             "<HelpPageUrl>https://help.test/</HelpPageUrl></AppSettings></ImpsConfiguration>";
    std::ofstream(overlay, std::ios::binary)
        << EncodeDataFileText(L"<ImpsConfiguration><AppSettings><HTMode>Nav2</HTMode></AppSettings></ImpsConfiguration>");
    CGlobalConfiguration global;
    // The base is plain text and the overlay is encoded, so one call covers both forms. The third
    // argument becomes the data folder.
    global.ReadStartupFiles(zqsys::Utf8ToWide(base.string()), zqsys::Utf8ToWide(overlay.string()), L"/tmp/quillo-x/");
    // The overlay's Nav2 replaces Tunnel, while the help page, which only the base sets, stays.
    EXPECT_EQ(global.appSettings.HTMode, L"Nav2");
    EXPECT_EQ(global.appSettings.helpPageUrl, L"https://help.test/");
    EXPECT_EQ(GetDataFolder(), L"/tmp/quillo-x/");
    // The data folder outlives the configuration object, so it has to be reset for the tests that
    // follow.
    SetDataFolder(L"");
    std::filesystem::remove_all(folder);
}

TEST(GlobalConfiguration, ClientKeyIgnoresTrailingLineEnds) {
    CGlobalConfiguration a, b;
    a.SetClientKey(L"machine-1");
    // The same name as read from a line of text with its line end still attached.
    b.SetClientKey(L"machine-1\r\n");
    EXPECT_EQ(a.clientKey.size(), 32u);
    EXPECT_EQ(a.clientKey, b.clientKey);
    // The key is 32 characters long, and its text contains none of the lower-case letters a to f.
    EXPECT_EQ(a.clientKey.find_first_of(L"abcdef"), std::wstring::npos);
}

// Gives each test a data folder of its own, so that Setting.dat is not shared with other tests or
// with real settings. The process-wide data folder is reset before the directory is removed.
class GlobalSettingFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("quillo-global-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        SetDataFolder(zqsys::Utf8ToWide(folder.string()));
    }
    void TearDown() override {
        SetDataFolder(L"");
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(GlobalSettingFile, ProxySettingsRoundTripPrivatelyWithoutLoggingThePassword) {
    // Capturing starts before the save and ends after the load, so that a password logged by
    // either would be found.
    quillo::test::LogCapture log;
    CGlobalConfiguration saved;
    saved.userConfig.proxy.mode = 2;
    saved.userConfig.proxy.proxyType = 1;
    saved.userConfig.proxy.server = L"proxy.test";
    saved.userConfig.proxy.port = 8080;
    saved.userConfig.proxy.user = L"alice";
    saved.userConfig.proxy.password = L"s3cret-pw";
    ASSERT_TRUE(saved.SaveGlobalUserConfig());
    const auto file = folder / "Setting.dat.xml";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second object, so that the values can only have come from the file.
    CGlobalConfiguration loaded;
    loaded.LoadGlobalUserConfig();
    // No version was set before saving, so it still reads as 0.
    EXPECT_EQ(loaded.userConfig.GetVersion(), L"0");
    EXPECT_EQ(loaded.userConfig.proxy.mode, 2);
    EXPECT_EQ(loaded.userConfig.proxy.proxyType, 1);
    EXPECT_EQ(loaded.userConfig.proxy.server, L"proxy.test");
    EXPECT_EQ(loaded.userConfig.proxy.port, 8080);
    EXPECT_EQ(loaded.userConfig.proxy.user, L"alice");
    EXPECT_EQ(loaded.userConfig.proxy.password, L"s3cret-pw");
    // The password must come back from the file but must not appear anywhere in the captured log.
    EXPECT_EQ(log.Finish().find(L"s3cret-pw"), std::wstring::npos);
}

TEST_F(GlobalSettingFile, SystemProxyAndBadPortsAreHandled) {
    // The expected values are the state after loading: the mode, the server and port in effect,
    // and the credentials.
    struct Case {
        const wchar_t* document;
        int mode;
        const wchar_t* server;
        int port;
        const wchar_t* user;
        const wchar_t* password;
    } cases[] = {
        // UserProxy 1: server and port from the system, the saved credentials where the system has none.
        {L"<UserConfiguration version=\"7\"><ServerUri>old.test</ServerUri><ServerPort>1</ServerPort>"
         L"<UserName>bob</UserName><Password>pw</Password><Type>0</Type><UserProxy>1</UserProxy></UserConfiguration>",
         1, L"127.0.0.1", 3128, L"bob", L"pw"},
        // A server without UserProxy turns the proxy on (and so takes the system's).
        {L"<UserConfiguration version=\"7\"><ServerUri>old.test</ServerUri><ServerPort>80</ServerPort>"
         L"</UserConfiguration>",
         1, L"127.0.0.1", 3128, L"", L""},
        // A port the system cannot give and the file has wrong leaves the proxy off.
        {L"<UserConfiguration version=\"7\"><ServerUri>p.test</ServerUri><ServerPort>70000</ServerPort>"
         L"<UserProxy>2</UserProxy></UserConfiguration>",
         0, L"p.test", 0, L"", L""},
        {L"<UserConfiguration version=\"7\"><ServerUri>p.test</ServerUri><ServerPort>-1</ServerPort>"
         L"<UserProxy>2</UserProxy></UserConfiguration>",
         0, L"p.test", 0, L"", L""},
        {L"<UserConfiguration><ServerUri>p.test</Server", 0, L"", 0, L"", L""},
    };
    // The system proxy is read from these variables. They are set for both schemes and stay in
    // force for all cases, so the cases that keep p.test show that UserProxy 2 does not fall back
    // to the system's server.
    quillo::test::ScopedEnv http("http_proxy", "http://127.0.0.1:3128");
    quillo::test::ScopedEnv https("https_proxy", "http://127.0.0.1:3128");
    for (const Case& c : cases) {
        // Each case overwrites Setting.dat and reads it into a new object. Ports end at 65535, so
        // 70000 is rejected just like -1: the port becomes 0 and the mode 0, but the server name
        // is kept. The cut-off document leaves all defaults, including an empty server.
        ASSERT_TRUE(SaveGlobalFile(c.document, GlobalFileSetting));
        CGlobalConfiguration global;
        global.LoadGlobalUserConfig();
        EXPECT_EQ(global.userConfig.proxy.mode, c.mode) << c.document;
        EXPECT_EQ(global.userConfig.proxy.server, c.server) << c.document;
        EXPECT_EQ(global.userConfig.proxy.port, c.port) << c.document;
        EXPECT_EQ(global.userConfig.proxy.user, c.user) << c.document;
        EXPECT_EQ(global.userConfig.proxy.password, c.password) << c.document;
    }
}

TEST(GlobalConfiguration, OperatorNumbersComeFromTheRanges) {
    CGlobalConfiguration global;
    // The return value says whether ranges are known at all; the answer itself comes back through
    // the second argument.
    bool result = true;
    EXPECT_FALSE(global.IsKrvnMobileNo(L"13800138000", result));  // nothing known yet
    // The ranges include both ends. 13900000000 is one past the end of the first range and so does
    // not belong to the operator.
    global.SetMobileNoDist(L"<r><c><d s=\"13800000000\" e=\"13899999999\"/><d s=\"15000000000\" e=\"15099999999\"/>"
                           L"</c></r>");
    // Besides numbers outside the ranges, the table has a number one digit short and one a digit
    // too long. Both start with 138 and must still be refused.
    struct Case {
        const wchar_t* number;
        bool operatorNumber;
    } cases[] = {{L"13800138000", true},  {L"15012345678", true}, {L"13900000000", false},
                 {L"1380013800", false},  {L"138001380001", false}, {L"", false}};
    for (const Case& c : cases) {
        // Starts with the opposite of the expected answer, so a call that leaves the argument
        // untouched fails the test.
        result = !c.operatorNumber;
        EXPECT_TRUE(global.IsKrvnMobileNo(c.number, result));
        EXPECT_EQ(result, c.operatorNumber) << c.number;
    }
    // A broken document still replaces the earlier ranges. The call goes on returning true,
    // meaning that a distribution was set, but 13800138000, which matched before, no longer does.
    global.SetMobileNoDist(L"<r><c><d s=");
    result = true;
    EXPECT_TRUE(global.IsKrvnMobileNo(L"13800138000", result));
    EXPECT_FALSE(result);
}

// The user's settings files, through an agent without connection.
class UserSettingsTest : public ::testing::Test {
  protected:
    // Returns the manager of the given agent, so the settings in these tests belong to that agent
    // and not to the fixture.
    CConfigurationManager& Config(AgentHarness& agent) { return agent.Manager().GetConfigurationManager(); }
    CProcessContext context;
};

TEST_F(UserSettingsTest, TheWrittenSettingsRoundTrip) {
    AgentHarness agent(context, {}, false);
    // Refers into the current set. ResetConfiguration below puts a fresh set in place, so this
    // reference is not used after it.
    CUserConfiguration& s = Config(agent).GetSet().user;
    s.SetVersion(L"12");
    s.ShowLatestMessages = true;
    s.AutoReplyEnabled = true;
    s.MessageToSMS = true;
    s.AutoReplyIndex = 3;
    s.LongSMSSetting = false;
    s.AwayOnIdle = false;
    s.AwayOnIdleMinutes = 17;
    s.AwayOnScreenSaver = false;
    s.BusyOnFullScreen = false;
    // The empty phrase must keep its place in the list, and the last one has characters that XML
    // needs escaped.
    s.MoodPhrases = {L"开会中", L"", L"a<b&c"};
    s.AutoReplies = {L"r0", L"r1", L"r2", L"r3", L"r4"};
    s.CustomerPresences = {{400, L"在家"}, {600, L"忙"}};
    s.SaveMessage = false;
    s.WeatherDefault = false;
    s.CityID = 101010100;
    s.weatherRegion = L"北京";
    // A copy and not a reference, because the comparison takes place after the set it came from
    // has been replaced.
    const CUserConfiguration written = s;
    ASSERT_TRUE(Config(agent).SaveUserConfig());

    ASSERT_TRUE(Config(agent).ResetConfiguration());  // a fresh set, loaded from the file
    const CUserConfiguration& r = Config(agent).GetSet().user;
    EXPECT_EQ(r.GetVersion(), L"12");
    // Compares the reloaded settings with the copy. The checks that follow look at single fields
    // and do not depend on what this comparison covers.
    EXPECT_FALSE(Config(agent).IsUserConfigChanged(written));
    EXPECT_EQ(r.CityID, written.CityID);
    EXPECT_FALSE(r.SaveMessage);
    EXPECT_EQ(r.MoodPhrases, written.MoodPhrases);
    EXPECT_EQ(r.CustomerPresences, written.CustomerPresences);
    EXPECT_EQ(r.weatherRegion, written.weatherRegion);
    EXPECT_EQ(r.AwayOnIdleMinutes, 17);
    EXPECT_FALSE(r.WeatherDefault);
}

TEST_F(UserSettingsTest, LegacyFilesShortListsAndTheGlobalFileAreRead) {
    AgentHarness agent(context, {}, false);
    CConfigurationManager& config = Config(agent);
    // Stays valid through all the loads, because the helper assigns a new value to the same object
    // and does not replace the set.
    const CUserConfiguration& s = config.GetSet().user;
    auto load = [&](const std::wstring& text) {
        // Back to the defaults first, so that a value from an earlier text cannot pass for one
        // read from the current file.
        config.GetSet().user = CUserConfiguration();
        ASSERT_TRUE(SaveUserDataFile(AgentHarness::kUserId, UserFileSetting, text));
        config.LoadUserConfig();
    };
    // The older layout keeps the settings, and the version, under a server-config element and
    // groups some of them in sections. They must end up in the same fields as the flat layout.
    load(L"<UserConfiguration><server-config version=\"5\"><ConversationSetting><EnterToSend>false</EnterToSend>"
         L"<AutoReplyIndex>2</AutoReplyIndex></ConversationSetting><MoodPhrases><string>x</string></MoodPhrases>"
         L"<CustomerPresences><CustomerPresence450>d</CustomerPresence450><Other>z</Other></CustomerPresences>"
         L"<LongSMSSetting>false</LongSMSSetting><SensorSetting><OfflineOnIdleHours>9</OfflineOnIdleHours>"
         L"</SensorSetting><TipWindowSetting><OnlineNotify>1</OnlineNotify></TipWindowSetting></server-config>"
         L"</UserConfiguration>");
    EXPECT_EQ(s.GetVersion(), L"5");
    EXPECT_FALSE(s.EnterToSend);
    EXPECT_EQ(s.AutoReplyIndex, 2);
    EXPECT_EQ(s.MoodPhrases, std::vector<std::wstring>{L"x"});
    // The element name carries the number. 450 is stored under 400, and an element without a
    // number is left out.
    EXPECT_EQ(s.CustomerPresences, (std::map<int32_t, std::wstring>{{400, L"d"}}));
    EXPECT_FALSE(s.LongSMSSetting);
    EXPECT_EQ(s.OfflineOnIdleHours, 9);
    EXPECT_EQ(s.OnlineNotify, 1);

    load(L"<UserConfiguration version=\"6\"><AutoReplies><string1>b</string1></AutoReplies>"
         L"<AwayOnIdleMinutes> 8 </AwayOnIdleMinutes><CityID>abc</CityID></UserConfiguration>");
    // string1 gives the position, so the text goes to index 1 and the list is filled up with empty
    // texts to five entries.
    EXPECT_EQ(s.AutoReplies, (std::vector<std::wstring>{L"", L"b", L"", L"", L""}));
    EXPECT_EQ(s.AwayOnIdleMinutes, 8);
    // Text that is no number leaves the field at its default 0.
    EXPECT_EQ(s.CityID, 0);

    // Setting.dat's elements override the user's, but not the settings version.
    ASSERT_TRUE(SaveGlobalFile(L"<UserConfiguration version=\"99\"><ServerUri>p</ServerUri>"
                               L"<AwayOnIdleMinutes>3</AwayOnIdleMinutes></UserConfiguration>",
                               GlobalFileSetting));
    load(L"<UserConfiguration version=\"6\"><AwayOnIdleMinutes>8</AwayOnIdleMinutes></UserConfiguration>");
    // Both files carry a version; the user's 6 must win over the 99 in Setting.dat, while the idle
    // minutes below are 3 from Setting.dat and not 8.
    EXPECT_EQ(s.GetVersion(), L"6");
    EXPECT_EQ(s.AwayOnIdleMinutes, 3);

    // Without the signed-in user's id only the always-applied elements take effect.
    agent.Manager().GetUserManager().GetUser()->SetUserId(L"");
    // The helper still saves the file under the explicit id, and CityID and SavePath are taken
    // from it. EnterToSend is false in the text but keeps its default, true.
    load(L"<UserConfiguration version=\"6\"><EnterToSend>false</EnterToSend><CityID>7</CityID>"
         L"<SavePath>/tmp/x</SavePath><AwayOnIdleMinutes>8</AwayOnIdleMinutes></UserConfiguration>");
    EXPECT_TRUE(s.EnterToSend);
    EXPECT_EQ(s.CityID, 7);
    EXPECT_EQ(s.SavePath, L"/tmp/x");
}

}  // namespace
}  // namespace zqbiz
