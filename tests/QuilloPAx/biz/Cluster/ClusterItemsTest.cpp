/*
 * Checks how a member item and a group item take in core records through Update and what they
 * report afterwards. The fixture builds one filled member record and one filled group record, and
 * tests alter copies of them so that a difference can be traced to one field. After an Update the
 * change mask tells which compared fields differ from the previous state, so the order of Update
 * calls decides what a test expects. The syllable checks need the pinyin table, which is loaded
 * before the first test runs.
 */
#include "QuilloPAx/biz/Cluster/ClusterItems.h"
#include "QuilloPAx/search/PinyinTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ClusterItemsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PinyinTable::Init(); }

    // The texts are string literals, so the pointers in the returned record stay valid for as long
    // as a test keeps a copy of it.
    static _ZqPGroupMember Member() {
        _ZqPGroupMember r{};
        r.groupHandle = 7;
        r.memberHandle = 42;
        r.contactId = 9;
        r.userId = L"u42";
        r.sid = L"360042";
        r.uri = L"sip:360042@q";
        r.nickname = L"阿飞";
        r.ovtNickname = L"fei";
        r.displayName = L"小飞";
        r.hasServiceId = 1;
        r.stateFlag = 1;
        r.identity = 2;
        return r;
    }

    // Value initialisation zeroes whatever is not assigned below. One compared field stays 0 that
    // way, which is why the first mask of a group lacks bit 0x2000.
    static _ZqPGroupDetail Group() {
        _ZqPGroupDetail r{};
        r.groupHandle = 3;
        r.number = 5001;
        r.uri = L"sip:PG5001@q";
        r.name = L"ab中";
        r.category = L"12";
        r.tags = L"t";
        r.introduce = L"i";
        r.bulletin = L"b";
        r.portraitCrc = 1;
        r.currentMemberCount = 2;
        r.knownMemberCount = 3;
        r.limitMemberCount = 4;
        r.activity = 5;
        r.rank = 6;
        r.groupType = 1;
        r.identity = 3;
        r.validType = 2;
        r.enableMemberInvited = 1;
        r.searchable = 1;
        return r;
    }
};

TEST_F(ClusterItemsTest, MemberAnswersBySlotAndMasksOnlyItsComparedFields) {
    TClusterInfo member;
    member.Update(Member());
    // A fresh item holds blanks, so the first Update reports each compared field that the record
    // fills: five fields, five low bits, 0x1f.
    EXPECT_EQ(member.GetChangeMask(), 0x1fu);
    EXPECT_EQ(member.GetId(), 42);
    EXPECT_EQ(member.GetNickname(), L"阿飞");
    EXPECT_EQ(member.GetServiceNo(), L"360042");
    EXPECT_EQ(member.GetLocalName(), L"");
    EXPECT_EQ(member.GetUserIdText(), L"");
    EXPECT_EQ(member.GetMobileNo(), L"");
    EXPECT_EQ(member.GetImpresa(), L"");
    EXPECT_EQ(member.IsBlocked(), 0);
    EXPECT_TRUE(member.GetGroupIds()->empty());
    EXPECT_EQ(member.GetMemberValue(), 7);
    EXPECT_EQ(member.GetMemberRole(), 9);
    EXPECT_EQ(member.GetMemberText(), L"sip:360042@q");
    EXPECT_EQ(member.GetMemberSearchText(), L"fei");
    EXPECT_TRUE(member.GetMemberFlag());
    EXPECT_TRUE(member.IsOnline());
    EXPECT_EQ(member.GetUserId(), L"u42");
    EXPECT_EQ(*member.GetNicknameSyllables(), (PinyinSyllables{L"a1", L"fei1"}));
    // GetLocalName is empty, yet these syllables exist, because they are built from the
    // alternative nickname. Latin letters that form no Chinese text are split one by one, so "fei"
    // gives f1, e1, i1, while 飞 gives the single syllable fei1.
    EXPECT_EQ(*member.GetLocalNameSyllables(), (PinyinSyllables{L"f1", L"e1", L"i1"}));

    // The same record again changes nothing; the contact name and online state are not compared.
    _ZqPGroupMember record = Member();
    record.displayName = L"别名";
    record.stateFlag = 0;
    member.Update(record);
    // The mask describes the latest Update alone. The 0x1f of the first call is gone, although
    // nobody reset it.
    EXPECT_EQ(member.GetChangeMask(), 0u);
    EXPECT_EQ(member.GetContactName(), L"别名");
    EXPECT_FALSE(member.IsOnline());

    record.ovtNickname = L"x";
    record.identity = 3;
    member.Update(record);
    // Two compared fields changed, the alternative nickname and the identity, so two bits are set.
    // The nickname is untouched and its syllables stay as they were.
    EXPECT_EQ(member.GetChangeMask(), 0x6u);
    EXPECT_EQ(*member.GetLocalNameSyllables(), (PinyinSyllables{L"x1"}));
    EXPECT_EQ(*member.GetNicknameSyllables(), (PinyinSyllables{L"a1", L"fei1"}));
}

// The shown name falls back in the order nickname, contact name, alternative nickname and finally
// the service number, which is 360042 in the last row.
TEST_F(ClusterItemsTest, MemberIsShownByTheFirstNameItHas) {
    struct Case {
        const wchar_t *nickname, *contactName, *altNickname, *shown;
    } cases[] = {
        {L"昵称", L"联系人", L"别名", L"昵称"},
        {L"", L"联系人", L"别名", L"联系人"},
        {L"", L"", L"别名", L"别名"},
        {L"", L"", L"", L"360042"},
    };
    for (const Case& c : cases) {
        _ZqPGroupMember record = Member();
        record.nickname = c.nickname;
        record.displayName = c.contactName;
        record.ovtNickname = c.altNickname;
        TClusterInfo member;
        member.Update(record);
        EXPECT_EQ(member.GetDisplayName(), c.shown);
    }
    // Null texts read as empty.
    _ZqPGroupMember record{};
    record.memberHandle = 1;
    TClusterInfo member;
    member.Update(record);
    EXPECT_EQ(member.GetDisplayName(), L"");
    // The record sets only the member handle, and the mask stays 0, so the handle is not a
    // compared field.
    EXPECT_EQ(member.GetChangeMask(), 0u);
}

TEST_F(ClusterItemsTest, GroupMaskHasOneBitPerField) {
    TClusterList group;
    group.Update(Group());
    // 0x7ffff is nineteen bits; clearing 0x2000 leaves 0x7dfff, eighteen bits, one for each row
    // below with a nonzero mask.
    EXPECT_EQ(group.GetChangeMask(), 0x7ffffu & ~0x2000u);  // every field but the word the core leaves 0
    EXPECT_EQ(group.GetId(), 5001);
    EXPECT_EQ(group.GetGroupId(), 3);
    EXPECT_EQ(group.GetNameSyllables(), (PinyinSyllables{L"a1", L"b1", L"zhong1"}));

    struct Case {
        const char* what;
        void (*change)(_ZqPGroupDetail&);
        uint32_t mask;
    } cases[] = {
        {"number", [](_ZqPGroupDetail& r) { r.number = 5002; }, 0x1},
        {"address", [](_ZqPGroupDetail& r) { r.uri = L"x"; }, 0x2},
        {"name", [](_ZqPGroupDetail& r) { r.name = L"x"; }, 0x4},
        {"category", [](_ZqPGroupDetail& r) { r.category = L"x"; }, 0x8},
        {"tags", [](_ZqPGroupDetail& r) { r.tags = L"x"; }, 0x10},
        {"introduce", [](_ZqPGroupDetail& r) { r.introduce = L"x"; }, 0x20},
        {"bulletin", [](_ZqPGroupDetail& r) { r.bulletin = L"x"; }, 0x40},
        {"portrait crc", [](_ZqPGroupDetail& r) { r.portraitCrc = 9; }, 0x80},
        {"member count", [](_ZqPGroupDetail& r) { r.currentMemberCount = 9; }, 0x100},
        {"known count", [](_ZqPGroupDetail& r) { r.knownMemberCount = 9; }, 0x200},
        {"limit", [](_ZqPGroupDetail& r) { r.limitMemberCount = 9; }, 0x400},
        {"activity", [](_ZqPGroupDetail& r) { r.activity = 9; }, 0x800},
        {"rank", [](_ZqPGroupDetail& r) { r.rank = 9; }, 0x1000},
        {"type", [](_ZqPGroupDetail& r) { r.groupType = 9; }, 0x4000},
        {"identity", [](_ZqPGroupDetail& r) { r.identity = 1; }, 0x8000},
        {"join approval", [](_ZqPGroupDetail& r) { r.validType = 3; }, 0x10000},
        {"may invite", [](_ZqPGroupDetail& r) { r.enableMemberInvited = 0; }, 0x20000},
        {"searchable", [](_ZqPGroupDetail& r) { r.searchable = 0; }, 0x40000},
        {"group id alone", [](_ZqPGroupDetail& r) { r.groupHandle = 99; }, 0},
    };
    for (const Case& c : cases) {
        TClusterList item;
        item.Update(Group());
        // The pointer shows that the reference handed out earlier still names the same object, and
        // the copy below shows that its content is unchanged. Neither check alone would show both.
        const PinyinSyllables* before = &item.GetNameSyllables();
        const PinyinSyllables syllables = item.GetNameSyllables();
        _ZqPGroupDetail record = Group();
        // The item has already taken the unaltered record, so the second Update differs from it in
        // this one field only.
        c.change(record);
        item.Update(record);
        EXPECT_EQ(item.GetChangeMask(), c.mask) << c.what;
        if (c.mask != 0x4) {
            EXPECT_EQ(item.GetNameSyllables(), syllables) << c.what;
            EXPECT_EQ(&item.GetNameSyllables(), before) << c.what;
        } else {
            EXPECT_EQ(item.GetNameSyllables(), (PinyinSyllables{L"x1"}));
        }
    }
}

TEST_F(ClusterItemsTest, SettersChangeTheTextAlone) {
    TClusterList group;
    group.Update(Group());
    group.SetBulletin(L"新公告");
    group.SetCategory(L"7");
    group.SetIntroduce(L"介绍");
    EXPECT_EQ(group.GetBulletin(), L"新公告");
    EXPECT_EQ(group.GetCategory(), L"7");
    EXPECT_EQ(group.GetIntroduce(), L"介绍");
    // The setters do not touch the mask, which still holds the value from the one Update above.
    EXPECT_EQ(group.GetChangeMask(), 0x7ffffu & ~0x2000u);
}

}  // namespace
