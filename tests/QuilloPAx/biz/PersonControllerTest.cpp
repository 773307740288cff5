// The personal information windows through a fake page: what the page is filled with, unknown contacts, second
// opens and logout; and Save on the real window: the local name sent, a refusal's box after the window closed.
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/UI/personal_info_basic_page.h"
#include "QuilloPAx/UI/personal_info_page.h"
#include "QuilloPAx/biz/BuddyManage/PersonController.h"
#include "tests/QuilloPAx/biz/ContactDialogsFixture.h"

#include <fstream>

namespace quillo::test {
namespace {

// Fixture that puts FakePersonalPage objects in place of the real window, so a test can read what
// the controller wrote into it. A window comes up in two steps: GetOrCreatePersonal sends
// ZqGetContactInfo to the fake core, and the hook runs once CompleteAsync delivers the answer. A
// test that skips the second step therefore finds pages empty.
class PersonalInfo : public ContactDialogs {
protected:
    void SetUp() override {
        ContactDialogs::SetUp();
        ContactPages::SetHook<IPersonalInfoPage>([this] {
            // The raw pointer is noted before the page is returned, because the return hands
            // ownership to the caller.
            auto page = std::make_unique<FakePersonalPage>(pageLog);
            pages.push_back(page.get());
            return page;
        });
        // A region table in the install folder.
        const std::filesystem::path resource = std::filesystem::path(Util::GetInstallPath()) / "resource";
        // An output stream does not create folders, so without this the table would silently not
        // be written.
        std::filesystem::create_directories(resource);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the reset below. The codes 1, 11 and 2 are the ones the first test puts
        // into region1 to region3.
        std::ofstream(resource / "WorldCountryInfo.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Location><Country Code=\"1\" Name=\"中国\">"
               "<Province Code=\"11\" Name=\"北京\"><City Code=\"2\" Name=\"海淀\"/></Province>"
               "</Country></Location>";
        Util::ResetRegionTableForTest();
    }
    // The table is reset here as well, so that the regions written for this fixture do not carry
    // over into other tests.
    void TearDown() override {
        ContactDialogs::TearDown();
        Util::ResetRegionTableForTest();
    }
    CPersonController& Controller() { return CPersonController::Instance(); }

    // Non-owning, in order of creation. An entry dangles once its page is deleted, so read the
    // pages before they are closed and released.
    std::vector<FakePersonalPage*> pages;
};

TEST_F(PersonalInfo, TheWindowShowsWhatTheCoreKnows) {
    // A reference into the core's own record, so the edits below are what the controller finds
    // later.
    FakeZqCore::ContactRecord& li = *core.FindContact(kLi);
    li.mobileNo = L"13800000102";
    li.impresa = L"忙";
    li.relationStatus = 1;
    FakeZqCore::Profile profile;
    profile.name = L"李四全";
    profile.gender = 2;
    profile.bloodType = 9;  // not in the list
    profile.birthYear = 1985;
    profile.birthMonth = 7;
    profile.birthDay = 20;
    profile.birthdayValid = 1;
    profile.region1 = L"1";
    profile.region2 = L"11";
    profile.region3 = L"2";
    profile.company = L"公司";
    profile.workEmail = L"li@example.com";
    core.profiles[kLi] = profile;
    core.lunar = 2;
    core.horoscope = 5;
    SetPortrait(kLi, qRgb(10, 20, 30));

    Controller().GetOrCreatePersonal(kLi);
    EXPECT_TRUE(pages.empty());  // nothing shows before the details arrive
    EXPECT_EQ(core.Lines().back(), L"ZqGetContactInfo(1, 102)");
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    ASSERT_EQ(pages.size(), 1u);
    FakePersonalPage& page = *pages[0];
    EXPECT_EQ(page.title, L"个人资料 - 李四");
    EXPECT_EQ(page.level, L"暂无等级");
    EXPECT_EQ(Colour(page.portrait), RGB(10, 20, 30));
    // Gender 2 becomes 女, and the region codes 11 and 2 become 北京 and 海淀 through the table written
    // in SetUp.
    EXPECT_EQ(page.basic, (std::vector<std::wstring>{L"", L"1", L"13800000102", L"360000102", L"李四", L"李四全", L"女",
                                                     L"北京", L"海淀", L"忙", L"同事;朋友", L"u102"}));
    EXPECT_EQ(page.advanced[0], L"1985");
    // Entries 1 to 3 are skipped; entry 3 is the age, which depends on the day the test runs. From
    // entry 4 on, blood type 9 falls back to 未知 and lunar 2 gives 牛. 20 July lies under Cancer, so
    // 狮子座 shows that the sign comes from core.horoscope and not from the birthday.
    EXPECT_EQ(std::vector<std::wstring>(page.advanced.begin() + 4, page.advanced.end()),
              (std::vector<std::wstring>{L"未知", L"牛", L"狮子座", L"13800000102", L"li@example.com", L"公司", L"",
                                         L""}));

    // Only the contact's own portrait changes reach its window.
    PortraitChanged(kZhang, qRgb(200, 0, 0));
    EXPECT_EQ(Colour(page.portrait), RGB(10, 20, 30));
    PortraitChanged(kLi, qRgb(0, 200, 0));
    EXPECT_EQ(Colour(page.portrait), RGB(0, 200, 0));
}

TEST_F(PersonalInfo, MissingValuesShowTheirPlaceholders) {
    // With the local name empty and no name in the profile, the title must still find 王五 in the
    // contact's record.
    core.FindContact(kWang)->localName = L"";
    core.FindContact(kWang)->scoreLevel = 0;
    FakeZqCore::Profile profile;
    // 7 stands for no known gender, so entry 6 falls back to 保密. The other profile fields stay
    // unset and must give blanks or placeholders, not zeros.
    profile.gender = 7;
    core.profiles[kWang] = profile;
    Controller().GetOrCreatePersonal(kWang);
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->title, L"个人资料 - 王五");
    EXPECT_EQ(pages[0]->basic[2], L"未公开");
    EXPECT_EQ(pages[0]->basic[6], L"保密");
    EXPECT_EQ(pages[0]->advanced[0], L"");  // no year
    EXPECT_EQ(pages[0]->advanced[3], L"");  // no age
    EXPECT_EQ(pages[0]->advanced[4], L"未知");
}

TEST_F(PersonalInfo, AnUnknownContactOpensNothingAndBlocksNoLaterOpen) {
    Controller().GetOrCreatePersonal(kZhang);
    // Relies on Zhang being the first contact the fixture adds.
    core.contacts.erase(core.contacts.begin());  // the core forgets Zhang before it answers
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    EXPECT_TRUE(pages.empty());
    // The open that was waiting must be dropped too; an entry left behind would make a later open
    // look like a repeat.
    EXPECT_EQ(Controller().Count(), 0u);

    Controller().GetOrCreatePersonal(4242);  // refused at once: no answer will come
    EXPECT_EQ(Controller().Count(), 0u);

    Controller().GetOrCreatePersonal(kLi);
    Controller().GetOrCreatePersonal(kLi);  // while the details are on their way
    // The second call finds the first one still waiting and sends no request of its own.
    EXPECT_EQ(core.Count(L"ZqGetContactInfo(1, 102)"), 1u);
    ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    // Now the window exists, so this call raises it: the page count stays at 1 and the log ends
    // with the raise.
    Controller().GetOrCreatePersonal(kLi);
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(pageLog.back(), L"bring_to_top 102");
}

TEST_F(PersonalInfo, LogoutClosesEveryWindow) {
    for (int32_t id : {kZhang, kLi, kWang}) {
        Controller().GetOrCreatePersonal(id);
        // Answered inside the loop, so one request is outstanding at a time and the pages come up
        // in the order of the ids.
        ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
    }
    ASSERT_EQ(pages.size(), 3u);
    Controller().CloseAll();
    EXPECT_EQ(Controller().Count(), 0u);
    // Run before the log is counted, because a closed page may be deleted later than its window is
    // destroyed.
    ContactPages::EmptyReleased();
    for (int32_t id : {kZhang, kLi, kWang}) {
        // Exactly one of both lines for a contact: none would mean a window left behind, two a
        // page closed twice.
        EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), L"destroy " + std::to_wstring(id)), 1);
        EXPECT_EQ(std::count(pageLog.begin(), pageLog.end(), L"page deleted " + std::to_wstring(id)), 1);
    }
}

TEST_F(PersonalInfo, SaveSendsTheLocalNameAndARefusalShowsItsBoxOnceTheWindowIsGone) {
    personal_info_page* shown = nullptr;
    // Replaces the fixture's hook with one that builds the real page, so pages stays empty in this
    // test. The lambda refers to the local variable shown and may run only while this test body
    // does.
    ContactPages::SetHook<IPersonalInfoPage>([&] {
        // The second callback is how the closing window leaves the controller; without it the
        // count would not fall to 0 after Save.
        auto page = std::make_unique<personal_info_page>(personal_info_events{
            &CPersonController::SaveLocalName, [](int32_t contact) { CPersonController::Instance().Remove(contact); }});
        shown = page.get();
        return page;
    });
    // 0 is an accepted save and 5 a refused one. Both rounds run the same steps and differ in the
    // last check.
    for (int32_t result : {0, 5}) {
        SCOPED_TRACE(result);
        boxes.clear();
        Controller().GetOrCreatePersonal(kLi);
        ASSERT_TRUE(core.CompleteAsync(L"ZqGetContactInfo", 0));
        ASSERT_TRUE(shown);
        shown->basic().control(personal_info_basic_page::kLocalName)->set_text(L"李老师");
        core.ClearLines();
        Click(shown->control(personal_info_page::kSave));
        // Save closes the window and the page is about to be deleted. Clearing the pointer also
        // makes the next round's check prove that a new page was built.
        shown = nullptr;
        ContactPages::EmptyReleased();
        EXPECT_EQ(Controller().Count(), 0u);
        EXPECT_EQ(core.Lines(), std::vector<std::wstring>{L"ZqSetContactInfo(1, 102, \"李老师\", 1)"});
        // The window closes without waiting for the core, so no result is known yet and no box may
        // show.
        EXPECT_TRUE(boxes.empty());
        // The answer arrives with the page already gone, so the handler has to report a refusal
        // without it.
        ASSERT_TRUE(core.CompleteAsync(L"ZqSetContactInfo", result));
        EXPECT_EQ(BoxTexts(), result == 0 ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"设定状态失败!"});
    }
}

}  // namespace
}  // namespace quillo::test
