/*
 * Checks how a contact item takes over a record from the core and what items and groups answer
 * before they are filled. Most tests start from one fully filled record, alter a part of it, pass
 * it to Update and read the result back through the getters. Update compares the record with what
 * the item already holds, so the change mask depends on the order of updates: a test for a single
 * bit must apply the full record first and the altered one second. Group lists and name spellings
 * are checked on fresh items instead.
 */
#include "QuilloPAx/biz/BuddyManage/TContactGroup.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "QuilloPAx/search/SearchEngine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class ContactItemsTest : public ::testing::Test {
protected:
    // Name syllables come from this table, so it has to be loaded before the first Update; once
    // serves the whole suite.
    static void SetUpTestSuite() { PinyinTable::Init(); }

    // A record with every field away from an item's initial value.
    static _ZqContactCatalog FullRecord() {
        // The record holds just a pointer to the ids. Being static, the array outlives this
        // function and any temporary record made by it.
        static const int32_t groups[] = {3, 4};
        _ZqContactCatalog r{};
        r.groupIds = groups;
        r.groupCount = 2;
        r.contactId = 4097;
        r.uri = L"tel:13800000001";
        r.sid = L"360000001";
        r.userId = L"u1";
        r.mobileNo = L"13800000001";
        r.localName = L"老张";
        r.nickname = L"张三";
        r.relationKind = 2;
        r.impresa = L"心情";
        r.clientType = 1;
        r.presence = 400;
        r.basicPresence = 400;
        r.presenceDesc = L"开会中";
        r.relationStatus = 1;
        r.blacklistId = 9;
        r.basicServiceStatus = 1;
        r.carrier = 1;
        r.carrierStatus = 1;
        r.scoreLevel = 3;
        r.hasServiceCode = 1;
        r.smsOffline = 1;
        return r;
    }
};

TEST_F(ContactItemsTest, GroupListsOfTheRecordGiveTheItemsGroups) {
    // A leading -1 gives the stranger group alone and drops what follows. Otherwise the first 0 is
    // removed, wherever it stands, and later ones stay: {5, 0, 7} becomes {5, 7}, but {0, 0, 7}
    // becomes {0, 7}.
    const struct {
        std::vector<int32_t> record;
        std::vector<int32_t> groups;
    } cases[] = {
        {{}, {}},
        {{-1}, {kStrangerGroupId}},
        {{-1, 5}, {kStrangerGroupId}},
        {{0}, {}},
        {{0, 5}, {5}},
        {{5, 0, 7}, {5, 7}},
        {{0, 0, 7}, {0, 7}},
        {{5, 7}, {5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.record));
        _ZqContactCatalog r = FullRecord();
        // The record borrows the row's storage, which lasts for the whole loop.
        r.groupIds = c.record.data();
        r.groupCount = static_cast<int32_t>(c.record.size());
        TContactInfo item;
        item.Update(r);
        EXPECT_EQ(*item.GetGroupIds(), c.groups);
    }
    // A broken list from the core reads as no groups rather than being read past its end.
    for (const auto& [ids, count] : {std::pair<const int32_t*, int32_t>{nullptr, 3}, {FullRecord().groupIds, -2}}) {
        _ZqContactCatalog r = FullRecord();
        // One row pairs a null pointer with count 3, the other a valid pointer with count -2, so
        // pointer and count are each tested as the broken half.
        r.groupIds = ids;
        r.groupCount = count;
        TContactInfo item;
        item.Update(r);
        EXPECT_TRUE(item.GetGroupIds()->empty());
    }
}

TEST_F(ContactItemsTest, NamesGiveOneSyllablePerCharacterAndTheirSpellings) {
    // Letters count as syllables with tone 1. The full spelling joins the syllables without their
    // tone digits, and the initials take the first letter of each: a1, b1, zhong1 give abzhong and
    // abz. A character without a reading keeps its place as an empty syllable but adds nothing to
    // either spelling.
    const struct {
        const wchar_t* name;
        PinyinSyllables syllables;
        const wchar_t* full;
        const wchar_t* initials;
    } cases[] = {
        {L"ab中", {L"a1", L"b1", L"zhong1"}, L"abzhong", L"abz"},
        {L"张\U00020000三", {L"zhang1", L"", L"san1"}, L"zhangsan", L"zs"},
        {L"", {}, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        _ZqContactCatalog r = FullRecord();
        // Both names get the same text, so one set of expected values covers the nickname and the
        // local name.
        r.nickname = c.name;
        r.localName = c.name;
        TContactInfo item;
        item.Update(r);
        for (const auto* syllables : {item.GetNicknameSyllables(), item.GetLocalNameSyllables()}) {
            EXPECT_EQ(*syllables, c.syllables);
        }
        for (const auto* spellings : {item.GetNicknameSpellings(), item.GetLocalNameSpellings()}) {
            EXPECT_EQ(spellings->full, c.full);
            EXPECT_EQ(spellings->initials, c.initials);
        }
    }
}

TEST_F(ContactItemsTest, EachChangedFieldSetsItsBitAlone) {
    const struct {
        const char* field;
        std::function<void(_ZqContactCatalog&)> change;
        uint32_t mask;
    } cases[] = {
        {"sid", [](auto& r) { r.sid = L"360000002"; }, 0x1},
        {"userId", [](auto& r) { r.userId = nullptr; }, 0x2},
        {"localName", [](auto& r) { r.localName = L"老李"; }, 0x4},
        {"nickname", [](auto& r) { r.nickname = L"李四"; }, 0x8},
        {"mobileNo", [](auto& r) { r.mobileNo = L""; }, 0x10},
        {"relationKind", [](auto& r) { r.relationKind = 3; }, 0x20},
        {"impresa", [](auto& r) { r.impresa = L"好"; }, 0x40},
        {"clientType", [](auto& r) { r.clientType = 0; }, 0x80},
        {"presence", [](auto& r) { r.presence = 0; }, 0x100},
        {"presenceDesc", [](auto& r) { r.presenceDesc = nullptr; }, 0x200},
        {"blacklistId", [](auto& r) { r.blacklistId = 0; }, 0x400},
        {"scoreLevel", [](auto& r) { r.scoreLevel = 4; }, 0x800},
        {"hasServiceCode", [](auto& r) { r.hasServiceCode = 0; }, 0x1000},
        {"relationStatus", [](auto& r) { r.relationStatus = 2; }, 0x2000},
        {"basicServiceStatus", [](auto& r) { r.basicServiceStatus = 0; }, 0x8000},
        {"carrier", [](auto& r) { r.carrier = 2; }, 0x10000},
        {"carrierStatus", [](auto& r) { r.carrierStatus = 0; }, 0x20000},
        {"basicPresence", [](auto& r) { r.basicPresence = 100; }, 0x40000},
        {"smsOffline", [](auto& r) { r.smsOffline = 0; }, 0x80000},
        // no bit: the same values again, another blocklist entry, the groups, the address
        {"nothing", [](auto&) {}, 0},
        {"blacklistId 9 to 12", [](auto& r) { r.blacklistId = 12; }, 0},
        {"groups", [](auto& r) { r.groupCount = 1; }, 0},
        {"uri", [](auto& r) { r.uri = L"sip:x"; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        TContactInfo item;
        item.Update(FullRecord());
        // These are copies, because the second Update may change the item's own lists.
        const PinyinSyllables nickname = *item.GetNicknameSyllables();
        const PinyinSyllables localName = *item.GetLocalNameSyllables();
        // Set by hand to show that Update clears the flag, even in the rows where nothing changes.
        item.SetCameOnline(true);
        _ZqContactCatalog r = FullRecord();
        c.change(r);
        item.Update(r);
        // The first Update set many bits, so a single bit here also proves that the mask is
        // started afresh and not added to.
        EXPECT_EQ(item.GetChangeMask(), c.mask);
        EXPECT_FALSE(item.GetCameOnline());
        // Only a changed name has its syllables rebuilt.
        EXPECT_EQ(*item.GetNicknameSyllables() == nickname, (c.mask & 0x8) == 0);
        // The two sides must agree: the syllables stay equal exactly when the name's bit is clear.
        // In the localName row bit 0x4 is set, so they must differ.
        EXPECT_EQ(*item.GetLocalNameSyllables() == localName, (c.mask & 0x4) == 0);
    }
}

TEST_F(ContactItemsTest, AFreshItemDiffersFromEveryFilledField) {
    TContactInfo item;
    // The initial presence is -2, not 0, so even a record with presence 0 counts as a change.
    EXPECT_EQ(item.GetPresence(), -2);
    EXPECT_EQ(item.GetId(), 0);
    item.Update(FullRecord());
    // This is all the single bits of the table above combined: 0xFFFFF less 0x4000.
    EXPECT_EQ(item.GetChangeMask(), 0xFBFFFu);  // every bit but 0x4000
    EXPECT_EQ(item.GetId(), 4097);
    EXPECT_EQ(item.IsBlocked(), 1);
    // The local name wins over the nickname 张三.
    EXPECT_EQ(item.GetDisplayName(), L"老张");

    // An all-zero record differs from a fresh item only in the presence.
    TContactInfo empty;
    // The record's null strings match the item's empty ones and its zeros match the other compared
    // fields, which leaves presence, -2 to 0, as bit 0x100.
    empty.Update(_ZqContactCatalog{});
    EXPECT_EQ(empty.GetChangeMask(), 0x100u);
    EXPECT_EQ(empty.GetDisplayName(), L"");
}

TEST_F(ContactItemsTest, BaseAnswersOfItemsAndGroups) {
    const TBaseContactData base;
    EXPECT_EQ(base.GetId(), -1);
    EXPECT_EQ(base.GetMemberValue(), -1);
    EXPECT_EQ(base.GetMemberRole(), -1);
    EXPECT_TRUE(base.GetGroupIds()->empty());
    EXPECT_TRUE(base.GetNicknameSyllables()->empty());
    // This compares addresses, not contents: both getters return the same shared empty list.
    EXPECT_EQ(base.GetNicknameSyllables(), base.GetLocalNameSyllables());

    TContactInfo contact;
    contact.Update(FullRecord());
    EXPECT_EQ(contact.GetMemberValue(), -1);  // so a search in a real group finds no contact

    TContactGroup group;
    EXPECT_EQ(group.GetParentId(), kNoParentGroupId);
    group.IncOnlineCount();
    group.IncOnlineCount();
    group.DecOnlineCount();
    EXPECT_EQ(group.GetOnlineCount(), 1);
    // The count is still 1 here, so the 0 below comes from the reset.
    group.ResetOnlineCount();
    EXPECT_EQ(group.GetOnlineCount(), 0);
}

}  // namespace
