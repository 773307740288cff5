// The tip card controller on the real card: its timers on the fake clock, what the card shows for each kind of
// contact, portraits and Close.
#include "QuilloPAx/biz/BuddyManage/BaseTree.h"
#include "QuilloPAx/biz/BuddyManage/CContactTips.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "tests/QuilloPAx/biz/ContactDialogsFixture.h"
#include "tests/support/InputScript.h"
#include "tests/support/QtUiEnvironment.h"

#include <QImage>

namespace quillo::test {
namespace {

// Runs a real CContactTips with its card window, while time moves only when a test calls Wait.
class Tips : public ContactDialogs {
protected:
    void SetUp() override {
        ContactDialogs::SetUp();
        tips = std::make_unique<CContactTips>();
        tips->Create();
        tips->SetPosition(40, 40);
        // Far from the card at 40, 40: a cursor resting on it would keep it from hiding.
        SetCursorPos(1500, 1000);
        InputScript::Pump();
    }
    void TearDown() override {
        // The controller goes first, while what the base fixture set up is still there.
        tips.reset();
        ContactDialogs::TearDown();
    }
    TreeItem Entry(int32_t contact, int32_t group) {
        TreeItem item;
        item.kind = TreeItem::kContact;
        item.contact = CContactController::Instance().FindContact(contact);
        item.group = CContactController::Instance().FindGroup(group);
        return item;
    }
    // Advancing the clock makes timers due and pumping then handles what is waiting; a check made
    // without the pump could come too early.
    static void Wait(unsigned ms) {
        QtUiEnvironment::Ticks().Advance(ms);
        InputScript::Pump();
    }
    // The card has no window until the first tip is due, so the handle is tested before it is
    // used.
    bool Visible() { return tips->Card().get_hwnd() && IsWindowVisible(tips->Card().get_hwnd()); }
    int32_t Shown() { return tips->GetShownItem() ? TreeItemContactId(*tips->GetShownItem()) : 0; }
    // The contact must be loaded, as the result of the lookup is dereferenced unchecked.
    TipContents Contents(int32_t id) {
        return MakeTipContents(*CContactController::Instance().FindContactInfo(id), CContactController::Instance());
    }

    std::unique_ptr<CContactTips> tips;
};

TEST_F(Tips, TheCardFollowsItsDelays) {
    // No card window is built before a tip is due: a sign-in creates the trees and their tip controllers.
    EXPECT_EQ(tips->Card().get_hwnd(), nullptr);
    tips->ShowTip(Entry(kZhang, kColleagues));
    // One millisecond short of the delay, so that the next single step proves the exact limit.
    Wait(CContactTips::kShowDelayMs - 1);
    EXPECT_EQ(tips->Card().get_hwnd(), nullptr);
    Wait(1);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Shown(), kZhang);

    // Of two contacts within the delay only the second shows.
    tips->ShowTip(Entry(kLi, kColleagues));
    // Has to stay below kShowDelayMs, or the first contact would show before the second one
    // replaces it.
    Wait(300);
    tips->ShowTip(Entry(kWang, kColleagues));
    // The delay starts again with the second request: 300 ms plus this wait is past the first
    // contact's time, and the card still shows the one before.
    Wait(CContactTips::kShowDelayMs - 1);
    EXPECT_EQ(Shown(), kZhang);
    Wait(1);
    EXPECT_EQ(Shown(), kWang);

    tips->RequestHide();
    Wait(CContactTips::kHideDelayMs - 1);
    EXPECT_TRUE(Visible());
    Wait(1);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(Shown(), kWang);  // hiding keeps the shown item

    // With the mouse on the card it stays.
    tips->ShowTip(Entry(kZhang, kColleagues));
    Wait(CContactTips::kShowDelayMs);
    RECT card{};
    GetWindowRect(tips->Card().get_hwnd(), &card);
    // The cursor is placed inside the card before the hide is asked for, so it is there when the
    // delay ends.
    SetCursorPos(card.left + 5, card.top + 5);
    tips->RequestHide();
    Wait(CContactTips::kHideDelayMs * 2);
    EXPECT_TRUE(Visible());
}

TEST_F(Tips, CloseAndDestructionStopWhatIsPending) {
    tips->ShowTip(Entry(kZhang, kColleagues));
    tips->Close();
    Wait(CContactTips::kShowDelayMs * 2);
    EXPECT_FALSE(Visible());
    // No tip had come up before Close, so there is no shown item and the helper gives 0.
    EXPECT_EQ(Shown(), 0);
    tips->ShowTip(Entry(kZhang, kColleagues));
    tips.reset();
    Wait(CContactTips::kShowDelayMs * 2);  // a timer of a controller gone runs nothing
}

TEST_F(Tips, ContentsFollowTheContact) {
    FakeZqCore::ContactRecord& li = *core.FindContact(kLi);
    li.localName = L"";
    li.nickname = L"";
    FakeZqCore::ContactRecord mobileOnly = Contact(120, L"手机友", {kFamily}, 0);
    mobileOnly.mobileNo = L"13812345678";
    mobileOnly.basicServiceStatus = 0;
    core.contacts.push_back(mobileOnly);
    // The records were changed directly in the core, so the controller has to drop what it loaded
    // and read them again.
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
    struct Case {
        int32_t id;
        // Without a local name and nickname the service number stands in, as for kLi. The contact
        // without messaging shows its mobile number as the name.
        std::wstring name, icon, mobile, mood;
    } cases[] = {
        {kZhang, L"张三", L"xresource\\PresenceIcon\\PresenceIcon_01.png", L"未公开", L"加油"},
        {kZhao, L"赵六", L"xresource\\PresenceIcon\\PresenceIcon_12.png", L"未公开", L""},
        {kStranger, L"路人", L"xresource\\PresenceIcon\\PresenceIcon_01.png", L"未公开", L""},
        {kLi, L"360000102", L"xresource\\PresenceIcon\\PresenceIcon_09.png", L"未公开", L""},
        {120, L"13812345678", L"xresource\\PresenceIcon\\PresenceIcon_14.png", L"13812345678", L""},
    };
    for (const Case& c : cases) {
        const TipContents t = Contents(c.id);
        EXPECT_EQ(std::vector<std::wstring>({t.name, t.presenceIcon, t.mobile, t.mood}),
                  std::vector<std::wstring>({c.name, c.icon, c.mobile, c.mood}))
            << c.id;
    }
    EXPECT_EQ(Contents(kZhang).status, L" [在线]");
}

TEST_F(Tips, OnlyTheShownContactsPortraitReachesTheCard) {
    SetPortrait(kZhang, qRgb(200, 0, 0));
    tips->ShowTip(Entry(kZhang, kColleagues));
    Wait(CContactTips::kShowDelayMs);
    EXPECT_EQ(Colour(tips->ShownPortrait()), RGB(200, 0, 0));
    PortraitChanged(kLi, qRgb(0, 0, 200));
    EXPECT_EQ(Colour(tips->ShownPortrait()), RGB(200, 0, 0));
    PortraitChanged(kZhang, qRgb(0, 200, 0));
    EXPECT_EQ(Colour(tips->ShownPortrait()), RGB(0, 200, 0));
    // Close ends the link to the contact but keeps the last picture, so the change that follows
    // leaves the portrait green.
    tips->Close();
    PortraitChanged(kZhang, qRgb(0, 0, 200));
    EXPECT_EQ(Colour(tips->ShownPortrait()), RGB(0, 200, 0));
}

TEST_F(Tips, AFilledCardLooksRight) {
    SetPortrait(kZhang, qRgb(90, 140, 210));
    tips->ShowTip(Entry(kZhang, kColleagues));
    // The window exists only after this wait; grabbing it earlier would have nothing to draw.
    Wait(CContactTips::kShowDelayMs);
    ExpectMatchesReference(Grab(tips->Card().window()), "contact_tip_card");
}

}  // namespace
}  // namespace quillo::test
