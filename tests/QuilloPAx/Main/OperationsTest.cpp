// The main object's operations for the container on the fake core: the XML answers, presence, mood phrase and SMS
// reception, the proxy settings and test, portraits written to files, the caches, the password digest, the
// dialogs and chats they open, and what each does before a sign-in.
#include <filesystem>
#include <fstream>

#include "ChatCommandModules.h"
#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/XMLProfile.h"
#include "tests/support/HostLogText.h"

namespace quillo::test {
namespace {

using Lines_ = std::vector<std::wstring>;
using PortraitFile = UiModules::IRichTextModule::PortraitFile;

// The tests run as a user who is already signed in, with a known profile in the fake core.
// Operations are called on the main object and judged by three things: their return value, the
// calls logged by the core and the page modules, and the text of the host log.
class OperationsTest : public ChatCommandsTest {
protected:
    // The profile is set after the base has done its own set-up. The angle brackets in impresa are
    // there to show which answers escape their text and which return it as it is.
    void SetUp() override {
        ChatCommandsTest::SetUp();
        FakeZqCore::Personal me;
        me.nickname = L"小李";
        me.impresa = L"今天 <好>";
        me.sid = L"360000001";
        me.mobileNo = L"13800000000";
        me.level = 7;
        fake.personal = me;
    }
    // The lines of the log that begin with prefix.
    Lines_ Starting(const std::wstring& prefix) const {
        // For operations that may log other lines as well, where only one kind of call matters.
        Lines_ found;
        for (const std::wstring& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }
    // Read at the time of the call, since the agent's number depends on the logins made so far.
    std::wstring Agent() const { return std::to_wstring(Login::Instance().GetAgent()); }
};

TEST_F(OperationsTest, TheXmlAnswersHoldTheCoresRecordsAsTheContainerReadsThem) {
    // A reference into the fake, so the values set below are what the core hands out.
    FakeZqCore::PersonalDetails& d = fake.personalDetails;
    d.userId = L"u1";
    d.uri = L"sip:360000001@q";
    d.serviceType = 51;
    d.gender = 2;
    d.bloodType = 3;
    d.birthYear = 1990;
    d.birthMonth = 2;
    d.birthDay = 28;
    d.birthdayValid = 1;
    d.userRegion1 = L"中国";
    d.company = L"A&B";
    d.score = 120;
    d.levelScore = 30;
    fake.personalName = L"李四";
    // The answer joins three sources: the profile from SetUp(), the details above and the
    // separately kept name. Level 7 comes from the profile as exp_level, while levelScore 30
    // becomes exp_value. Fields left unset appear as empty attributes and are not dropped.
    EXPECT_EQ(Main().GetUserInfo(),
              L"<UserInfo User.Uid=\"u1\" User.Sid=\"360000001\" User.Uri=\"sip:360000001@q\" "
              L"User.Mobile=\"13800000000\" User.Nickname=\"小李\" User.Impresa=\"今天 &lt;好&gt;\" "
              L"User.vip_level=\"51\" Basic.Name=\"李四\" Basic.Gender=\"2\" Basic.Blood=\"3\" "
              L"Basic.Birthdate.year=\"1990\" Basic.Birthdate.month=\"2\" Basic.Birthdate.day=\"28\" "
              L"Basic.IsBirthdayValid=\"1\" Basic.UserRegion.nation=\"中国\" Basic.UserRegion.province=\"\" "
              L"Basic.UserRegion.city=\"\" Basic.CarrierRegion.nation=\"\" Basic.CarrierRegion.province=\"\" "
              L"Basic.CarrierRegion.city=\"\" Extend.Company=\"A&amp;B\" Extend.Website=\"\" Extend.JobTitle=\"\" "
              L"Extend.WorkEmail=\"\" Extend.WorkPhone=\"\" Score.score_value=\"120\" Score.exp_value=\"30\" "
              L"Score.exp_level=\"7\"/>\r\n");

    fake.moodPhrases = std::vector<std::wstring>{L"忙", L"a<b"};
    EXPECT_EQ(Main().GetMoodPhraseList(),
              L"<MoodPhraseList>\r\n<MoodPhrase>忙</MoodPhrase>\r\n<MoodPhrase>a&lt;b</MoodPhrase>\r\n"
              L"</MoodPhraseList>\r\n");
    // An empty list gives an empty text here, whereas the custom status list below answers with an
    // empty root element.
    fake.moodPhrases = std::vector<std::wstring>{};
    EXPECT_EQ(Main().GetMoodPhraseList(), L"");

    // Entries come out last first; a presence the table does not name has Presence 0 and no text.
    fake.customPresences = std::vector<std::pair<int32_t, std::wstring>>{{400, L"在"}, {600, L"开会"}, {300, L"x"}};
    // Only 300 is missing from the presence table, so it loses its number and its name but keeps
    // its description.
    EXPECT_EQ(Main().GetCustomStatusList(),
              L"<StatusList>\r\n<Status Presence=\"0\" PresenceStr=\"\" CustomDescription=\"x\"/>\r\n"
              L"<Status Presence=\"600\" PresenceStr=\"忙碌\" CustomDescription=\"开会\"/>\r\n"
              L"<Status Presence=\"400\" PresenceStr=\"在线\" CustomDescription=\"在\"/>\r\n</StatusList>\r\n");
    fake.customPresences.reset();
    EXPECT_EQ(Main().GetCustomStatusList(), L"<StatusList/>\r\n");
    // Each record taken for these answers has been freed, and none was freed wrongly.
    EXPECT_EQ(fake.liveRecords, 0);
    EXPECT_EQ(fake.badFrees, 0);
}

TEST_F(OperationsTest, SmsReceptionIsReadAndSetInTheContainersUnits) {
    // Hours are read in bands, each named by its upper limit in days: up to 0 is "0", up to 24 is
    // "1", up to 72 is "3", up to 168 is "7", and anything above is "36500". So 30 hours has
    // passed the one-day band and reads as "3".
    const std::pair<int32_t, const wchar_t*> reads[] = {{-1, L"0"}, {0, L"0"},   {1, L"1"},   {24, L"1"},
                                                        {30, L"3"}, {72, L"3"},  {168, L"7"}, {169, L"36500"}};
    for (const auto& [hours, text] : reads) {
        fake.smsOnlineHours = hours;
        EXPECT_EQ(Main().GetRecvSmsAbility(), text) << hours;
    }
    // Writing goes from days to hours: 3 * 24 = 72 and 36500 * 24 = 876000.
    const std::pair<const wchar_t*, int32_t> writes[] = {{L"0", 0}, {L"1", 24}, {L"3", 72}, {L"7", 168}, {L"36500", 876000}};
    for (const auto& [text, hours] : writes) {
        fake.personalUpdates.clear();
        Main().SetRecvSmsAbility(text);
        ASSERT_EQ(fake.personalUpdates.size(), 1u) << text;
        // The mask tells the core which field to take: 4 for the SMS hours here, 1 for the mood
        // phrase in the next test.
        EXPECT_EQ(fake.personalUpdates[0].mask, 4);
        EXPECT_EQ(fake.personalUpdates[0].smsOnlineHours, hours);
    }
    // Anything else changes nothing and says so in the log.
    fake.personalUpdates.clear();
    Main().SetRecvSmsAbility(L"2");
    EXPECT_TRUE(fake.personalUpdates.empty());
    EXPECT_NE(HostLogText().find(L"设置短信能力！参数不对！ 2"), std::wstring::npos);
}

TEST_F(OperationsTest, TheMoodPhraseAndPresenceReachTheCoreWithTheRestOfTheProfileKept) {
    EXPECT_EQ(Main().GetMyNickName(), L"小李");
    // Returned as plain text, without the escaping that the XML answers need.
    EXPECT_EQ(Main().GetComMoodPhrase(), L"今天 <好>");

    Main().SettingComMoodPhrase(L"新的心情");
    ASSERT_EQ(fake.personalUpdates.size(), 1u);
    EXPECT_EQ(fake.personalUpdates[0].mask, 1);
    EXPECT_EQ(fake.personalUpdates[0].impresa, L"新的心情");
    // The mask selects only the mood phrase, yet the record still carries the current nickname, so
    // the rest of the profile goes along unchanged.
    EXPECT_EQ(fake.personalUpdates[0].nickname, L"小李");
    EXPECT_EQ(fake.liveRecords, 0);
    // The completion only logs: a success and a refusal.
    const size_t done = Occurrences(HostLogText(), L"更新成功.");
    const size_t refused = Occurrences(HostLogText(), L"服务器拒绝了您的请求.");
    // Plays the core's late answer to the update: result 0 logs the success text, and 5 below logs
    // the refusal.
    ASSERT_TRUE(fake.CompleteAsync(L"ZqSetPersonalInfo", 0));
    Main().SettingComMoodPhrase(L"x");
    ASSERT_TRUE(fake.CompleteAsync(L"ZqSetPersonalInfo", 5));
    EXPECT_EQ(Occurrences(HostLogText(), L"更新成功."), done + 1);
    EXPECT_EQ(Occurrences(HostLogText(), L"服务器拒绝了您的请求."), refused + 1);

    fake.ClearLines();
    Main().SettingCurrentStatus(600, L"开会");
    EXPECT_EQ(Starting(L"ZqChangePresence"), Lines_{L"ZqChangePresence(" + Agent() + L", 600, \"开会\")"});
}

TEST_F(OperationsTest, TheProxyIsSetWithoutItsPasswordInTheLogAndEachTestReportIsLoggedOnce) {
    struct Case {
        const wchar_t* xml;
        int32_t result;
        const wchar_t* call;  // null: the core is not called
    };
    // IsUse goes to the core as a number, and text that is not a number becomes 0. Without an
    // address, mode 2 is lowered to 1. A malformed address is still passed on, and the core's
    // result 1 reports it. Another root element or an empty text never reaches the core.
    const Case cases[] = {
        {L"<ProxyInfo IsUse=\"2\" ProxyAddress=\"10.0.0.1:8080\" UserName=\"u\" Password=\"pw-secret\"/>", 0,
         L"ZqUpdateHttpProxy(2, \"10.0.0.1:8080\", \"u\")"},
        {L"<ProxyInfo IsUse=\"2\" UserName=\"u\" Password=\"pw-secret\"/>", 0, L"ZqUpdateHttpProxy(1, \"\", \"u\")"},
        {L"<ProxyInfo IsUse=\"x\"/>", 0, L"ZqUpdateHttpProxy(0, \"\", \"\")"},
        {L"<ProxyInfo IsUse=\"2\" ProxyAddress=\"bad\"/>", 1, L"ZqUpdateHttpProxy(2, \"bad\", \"\")"},
        {L"<Other IsUse=\"2\"/>", 0, nullptr},
        {L"", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        fake.ClearLines();
        fake.SetResult("ZqUpdateHttpProxy", c.result);
        const size_t failures = Occurrences(HostLogText(), L"设置代理地址格式错误！");
        Main().UpdateHttpProxy(c.xml);
        EXPECT_EQ(Lines(), c.call ? Lines_{c.call} : Lines_{});
        // Only the core's result 1 writes the format error, so the count rises in the fourth case
        // alone.
        EXPECT_EQ(Occurrences(HostLogText(), L"设置代理地址格式错误！"), failures + (c.result == 1 ? 1 : 0));
    }
    const std::wstring log = HostLogText();
    // The settings are logged with the password masked, so the real one must appear nowhere and
    // the asterisks must.
    EXPECT_EQ(log.find(L"pw-secret"), std::wstring::npos);
    EXPECT_NE(log.find(L"Password=\"***\""), std::wstring::npos);

    // The test call takes no arguments and uses the proxy the core holds, so a complete one is
    // stored first.
    fake.SetResult("ZqUpdateHttpProxy", 0);
    Main().UpdateHttpProxy(L"<ProxyInfo IsUse=\"2\" ProxyAddress=\"10.0.0.1:8080\" UserName=\"u\" Password=\"pw\"/>");
    fake.ClearLines();
    EXPECT_EQ(Main().TestHttpProxy(), 0);
    fake.SetResult("ZqTestProxy", 2);
    // The core's result is passed back as it is.
    EXPECT_EQ(Main().TestHttpProxy(), 2);
    EXPECT_EQ(Starting(L"ZqTestProxy"), (Lines_(2, L"ZqTestProxy(2, \"10.0.0.1:8080\", \"u\")")));
    EXPECT_EQ(fake.liveRecords, 0);
    // Two tests, one handler: a report is logged once.
    const std::wstring report = L"网络代理测试：arg.step : 3,arg.result : 1";
    // Counted after both tests have run: a second handler would make one report add two lines.
    const size_t before = Occurrences(HostLogText(), report);
    fake.ReportProxyStep(3, 1);
    EXPECT_EQ(Occurrences(HostLogText(), report), before + 1);

    // With no proxy record in the core there is nothing to test, and the answer is -1.
    fake.httpProxy.reset();
    EXPECT_EQ(Main().TestHttpProxy(), -1);
}

TEST_F(OperationsTest, PortraitsAreWrittenUnderSafeNamesAndAFailedWriteGivesNoPath) {
    const std::wstring temp = Util::GetTempFolder();
    struct Case {
        PortraitFile file;
        bool path;
    };
    // The save is attempted in all three cases; only a file that was really written gives a path.
    // No portrait and a failed write both answer with an empty text.
    for (const Case c : {Case{PortraitFile::kWritten, true}, Case{PortraitFile::kNone, false},
                         Case{PortraitFile::kNotWritten, false}}) {
        chats.portraitFile = c.file;
        fake.ClearLines();
        EXPECT_EQ(Main().GetMyPortrait(), c.path ? temp + L"/PortraitTemp/UserPortrait.bmp" : L"");
        // Id 0 stands for the user's own portrait, while a contact is saved under its core id, 101
        // for 360000101.
        EXPECT_EQ(Starting(L"RichText.SavePortraitBmp"),
                  Lines_{L"RichText.SavePortraitBmp(0, " + temp + L"/PortraitTemp/UserPortrait.bmp)"});
        fake.ClearLines();
        EXPECT_EQ(Main().GetContactPortrait(L"360000101"), c.path ? temp + L"/ContactPortrait/360000101.bmp" : L"");
        EXPECT_EQ(Starting(L"RichText.SavePortraitBmp"),
                  Lines_{L"RichText.SavePortraitBmp(101, " + temp + L"/ContactPortrait/360000101.bmp)"});
    }
    // The operation creates the folder itself.
    EXPECT_TRUE(std::filesystem::is_directory(temp + L"/PortraitTemp"));
    // An id that is not a plain name is not looked up, and nothing is written; nor for a contact the core lacks.
    chats.portraitFile = PortraitFile::kWritten;
    // The first two ids contain separators and would lead out of the portrait folder, the third is
    // empty, and the last is well formed but unknown to the core.
    for (const wchar_t* id : {L"../../x", L"a/b", L"", L"360009999"}) {
        fake.ClearLines();
        EXPECT_EQ(Main().GetContactPortrait(id), L"");
        EXPECT_TRUE(Starting(L"RichText.SavePortraitBmp").empty());
    }
}

TEST_F(OperationsTest, DeleteCacheRemovesTheProfileAndAccountOfAMappedOrPlainIdOnly) {
    const std::filesystem::path base(Util::GetBaseDataFolder());
    // Creates a profile folder for the id with one file in it and returns the file's path, so its
    // removal can be checked.
    auto plant = [&](const std::wstring& id) {
        std::filesystem::create_directories(base / id);
        std::ofstream(base / id / "roridavidozuraz.xml") << "<x/>";
        return base / id / "roridavidozuraz.xml";
    };
    // The mapping is stored under the mobile number with MB in front.
    CConfigManager::Instance().SetStringNoSave(L"MobileToSid", L"MB13800000101", L"360000101");
    const auto mapped = plant(L"360000101");
    const auto plain = plant(L"360000202");
    struct Case {
        const wchar_t* id;
        const wchar_t* removed;  // null: nothing removed
    };
    // A mobile number is first turned into its service number, and without a mapping nothing is
    // deleted. The third id would point outside the data folder, so it is refused although its
    // last part names an existing profile.
    const Case cases[] = {
        {L"13800000101", L"360000101"},  // mapped to its service number
        {L"13800000999", nullptr},        // a mobile number the profile does not map
        {L"../360000202", nullptr},       // not a plain name
        {L"360000202", L"360000202"},
    };
    for (const Case& c : cases) {
        fake.ClearLines();
        Main().DeleteCache(c.id, 0);
        // The account is removed under the service number, even when the caller gave the mobile
        // number.
        EXPECT_EQ(Starting(L"ZqRemoveFromAccountsPersistence"),
                  c.removed ? Lines_{L"ZqRemoveFromAccountsPersistence(\"" + std::wstring(c.removed) + L"\")"}
                            : Lines_{})
            << c.id;
    }
    // Looked at after the loop: the first case removes the mapped profile, the last one the plain
    // profile.
    EXPECT_FALSE(std::filesystem::exists(mapped));
    EXPECT_FALSE(std::filesystem::exists(plain));
}

TEST_F(OperationsTest, TheContainersDialogAndChatOperationsReachTheirPages) {
    struct Case {
        std::function<void()> call;
        Lines_ lines;
    };
    chats.findable[L"360000101"] = 101;
    // The add-friend dialog gets a mobile number in its last place and any other id in the middle
    // one. Contact details need a lookup first, so an empty id stops before any page is called.
    const Case cases[] = {
        {[&] { Main().ComAddBuddyDlg(L"13800000202"); }, {L"Contacts.ShowAddFriend(-1, , 13800000202)"}},
        {[&] { Main().ComAddBuddyDlg(L"360000202"); }, {L"Contacts.ShowAddFriend(-1, 360000202, )"}},
        {[&] { Main().AddGroup(L"名字"); }, {L"Contacts.ShowAddGroup"}},
        {[&] { Main().OpenContactInfoDlg(L"360000101"); }, {Find(L"360000101"), L"Contacts.ShowPersonalInfo(101)"}},
        {[&] { Main().OpenContactInfoDlg(L""); }, {}},
        {[&] { EXPECT_TRUE(Main().FindContact(L"360000101")); }, {L"Contacts.FindContactByText(360000101, 1)"}},
        {[&] { EXPECT_FALSE(Main().FindContact(L"13800000101")); }, {L"Contacts.FindContactByText(13800000101, 0)"}},
    };
    for (const Case& c : cases) {
        fake.ClearLines();
        c.call();
        EXPECT_EQ(Lines(), c.lines);
    }

    // The selection frames: none chosen, one (a plain chat) and two (a multi-party one); files or a chat.
    struct Pick {
        std::vector<int32_t> chosen;
        const wchar_t* opened;
    };
    // The number of contacts chosen decides the dialog: none opens nothing, one a plain chat, two
    // a multi-party chat. The %d is filled in below with 1 for files and 0 for a chat.
    const Pick picks[] = {{{}, nullptr},
                          {{101}, L"Conversations.OpenChatDialog(101, 0, %d, 0, \"\")"},
                          {{101, 102}, L"Conversations.OpenMultiChatDialog(101 102, %d)"}};
    for (bool files : {false, true}) {
        for (const Pick& p : picks) {
            chats.pick = p.chosen;
            fake.ClearLines();
            files ? Main().ComMultiSendFile() : Main().ComMultiChat();
            Lines_ expected{L"Contacts.SelectContactsWith(" + std::to_wstring(files) + L", )"};
            if (p.opened) {
                std::wstring opened = p.opened;
                // Replaces the two characters of %d with the flag, so one expected text serves
                // both operations.
                opened.replace(opened.find(L"%d"), 2, std::to_wstring(files));
                expected.push_back(opened);
            }
            EXPECT_EQ(Lines(), expected);
        }
    }
    // Two contacts are chosen but the frame is not confirmed, so the choice must be ignored.
    chats.confirm = false;
    chats.pick = {101, 102};
    fake.ClearLines();
    Main().ComMultiChat();
    EXPECT_EQ(Lines(), Lines_{L"Contacts.SelectContactsWith(0, )"});
}

TEST_F(OperationsTest, SettingsAndTheDigestNeedNoSignInAndTheRestAnswersNothingBeforeOne) {
    EXPECT_EQ(Main().EncryptPassword(L"pw", 0), FakeZqCore::Digest(L"pw"));
    // The second argument has no effect on the digest: 0 and 7 give the same text.
    EXPECT_EQ(Main().EncryptPassword(L"pw", 7), FakeZqCore::Digest(L"pw"));
    // The default handed to GetInt(). It differs from the values written, so getting -1 back means
    // that no entry was found.
    const int none = -1;
    Main().SetSendMsgHotKey(2);
    Main().SetOnlineNotifyType(1);
    EXPECT_EQ(CConfigManager::GetCurUserConfig().GetInt(L"Conversation", L"SendMsgHotKey", &none), 2);
    EXPECT_EQ(CConfigManager::GetCurUserConfig().GetInt(L"Setting", L"OnlineNotifyType", &none), 1);
    // The setting belongs to the current user's profile; the shared one must stay without it.
    EXPECT_EQ(CConfigManager::Instance().GetInt(L"Conversation", L"SendMsgHotKey", &none), -1);
    Main().SetSendMsgHotKey(1);
    Main().SetOnlineNotifyType(0);

    Main().Logout(0, L"");
    // Lets the logout finish before the log is cleared, so none of its lines can appear in the
    // check below.
    Settle();
    // The core is given data to answer with: 30 hours would read as "3" for a signed-in user. The
    // empty answers below therefore come from the missing sign-in and not from missing data.
    fake.smsOnlineHours = 30;
    fake.moodPhrases = std::vector<std::wstring>{L"忙"};
    fake.ClearLines();
    EXPECT_EQ(Main().GetMyNickName(), L"");
    EXPECT_EQ(Main().GetComMoodPhrase(), L"");
    EXPECT_EQ(Main().GetRecvSmsAbility(), L"");
    EXPECT_EQ(Main().GetMoodPhraseList(), L"");
    EXPECT_EQ(Main().GetMyPortrait(), L"");
    EXPECT_EQ(Main().GetContactPortrait(L"360000101"), L"");
    EXPECT_FALSE(Main().FindContact(L"360000101"));
    // These operations return nothing, so the empty log after the last of them is the proof that
    // none reached the core or a page.
    Main().SettingComMoodPhrase(L"x");
    Main().SettingCurrentStatus(400, L"");
    Main().SetRecvSmsAbility(L"3");
    Main().ComAddBuddyDlg(L"360000202");
    Main().ComMultiChat();
    Main().ComMultiSendFile();
    Main().OpenContactInfoDlg(L"360000101");
    EXPECT_EQ(Lines(), Lines_{});
    EXPECT_EQ(Main().GetComSoundSetting(1), L"");
}

}  // namespace
}  // namespace quillo::test
