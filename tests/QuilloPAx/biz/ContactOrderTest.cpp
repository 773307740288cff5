/*
 * Checks the order in which contacts and groups are listed, the class each contact sorts into and
 * the status text it shows. A plain Contact with defaults is turned by Make into a catalogue
 * record and then into a TContactInfo, so a table row names just the fields that matter to it. The
 * comparisons are tried rule by rule on chosen pairs and then on random items for the properties
 * std::sort depends on. At the end the contact search runs over a small map and must give the same
 * order. The tests share one pinyin table, filled before the first of them runs.
 */
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/ContactOrder.h"
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"
#include "QuilloPAx/biz/BuddyManage/TContactGroup.h"
#include "QuilloPAx/search/PinyinTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <type_traits>

namespace {

// The fields of a contact that its order and status read; the defaults are an online confirmed buddy.
struct Contact {
    int32_t kind = 2;
    uint8_t messaging = 1;
    // With kind 2 and messaging 0, a number turns relations 0, 1 and 2 into classes 10, 6 and 12;
    // the default buddy with messaging 0 and no number gets 7.
    std::wstring mobile = L"";
    int32_t relation = 1;
    int32_t presence = 400;
    int32_t device = 0;
    std::wstring nickname = L"张三";
    // When it is not empty, this name is compared instead of the nickname: nickname 张 with local
    // name 李 sorts before 王.
    std::wstring localName = L"";
    std::wstring serviceNo = L"";
    std::wstring userId = L"";
    std::wstring presenceDesc = L"";
    // The tie-break cases leave it alone, so both contacts of a pair have the same id and it
    // cannot be what decides.
    int32_t id = 4097;
};

// The record holds bare pointers into the strings of c, so c has to live until Update returns.
std::shared_ptr<TContactInfo> Make(const Contact& c) {
    // Value-initialised, so a field not set below is zero or null instead of garbage.
    _ZqContactCatalog r{};
    r.contactId = c.id;
    r.relationKind = c.kind;
    r.basicServiceStatus = c.messaging;
    r.mobileNo = c.mobile.c_str();
    r.relationStatus = c.relation;
    r.presence = c.presence;
    r.clientType = c.device;
    r.nickname = c.nickname.c_str();
    r.localName = c.localName.c_str();
    r.sid = c.serviceNo.c_str();
    r.userId = c.userId.c_str();
    r.presenceDesc = c.presenceDesc.c_str();
    auto item = std::make_shared<TContactInfo>();
    item->Update(r);
    return item;
}

std::shared_ptr<TContactGroup> Group(int32_t id, std::wstring name) {
    auto group = std::make_shared<TContactGroup>();
    group->m_id = id;
    group->m_name = std::move(name);
    return group;
}

class ContactOrderTest : public ::testing::Test {
protected:
    // Runs once, ahead of the suite's first test: the comparisons by reading, such as li before
    // zhang, need the table.
    static void SetUpTestSuite() { PinyinTable::Init(); }
};

TEST_F(ContactOrderTest, GroupsSortByClassReadingLengthAndId) {
    std::vector<TBaseGroupDataPtr> groups = {Group(1, L"b组"), Group(2, L"A组"), Group(3, L"1组"), Group(4, L"张组"),
                                             Group(5, L"李组"), Group(6, L"B"),   Group(7, L"!"),   Group(8, L"李组"),
                                             Group(9, L"李")};
    // std::sort is not stable, so groups 5 and 8, both named 李组, get a fixed order only because
    // the comparison goes on to the id.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return CompareGroups(a, b); });
    std::vector<int32_t> ids;
    for (const auto& g : groups) {
        ids.push_back(g->GetId());
    }
    // "!" other ASCII, "1" digit, then letters by code ("B" before "b"), then readings: li before zhang;
    // a shorter name first, equal names by id.
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 3, 2, 6, 1, 9, 5, 8, 4}));
}

// Each row changes a few fields of the default online buddy. Presence does not count alone:
// messaging 2 gives class 7 although presence is 400, and presence 400 gives class 1 for kind 2
// but class 2 for kind 3.
TEST_F(ContactOrderTest, EverySortClassRow) {
    const struct {
        Contact contact;
        // The smaller class is listed first: presence 400 is class 1 and goes before presence 300,
        // which is class 3.
        int32_t sortClass;
    } rows[] = {
        {{.messaging = 0, .mobile = L"138", .relation = 0}, 10},
        {{.messaging = 0, .mobile = L"138", .relation = 1}, 6},
        {{.messaging = 0, .mobile = L"138", .relation = 2}, 12},
        {{.messaging = 0}, 7},                                  // buddy without messaging or number
        {{.kind = 5, .messaging = 0, .mobile = L"138"}, 13},    // kind 5 is never a mobile-only friend
        {{.kind = 2, .messaging = 2}, 7},
        {{.relation = 0}, 9},
        {{.relation = 2}, 11},
        {{.relation = 3}, 11},
        {{.presence = 400}, 1},
        {{.presence = 150}, 1},
        {{.presence = 300}, 3},
        {{.presence = 800}, 3},
        {{.presence = 600}, 3},
        {{.presence = 100}, 4},
        {{.presence = 850}, 4},
        {{.presence = 500}, 4},
        {{.presence = -1}, 5},
        {{.presence = 0}, 7},
        {{.kind = 5, .presence = 123}, 7},
        {{.kind = 3, .messaging = 0}, 14},
        {{.kind = 0, .messaging = 1, .presence = -1}, 8},
        {{.kind = 3, .presence = 0}, 8},
        {{.kind = 3, .presence = 400}, 2},
        {{.kind = 3, .presence = 300}, 100},
        {{.kind = 3, .presence = 100}, 100},
    };
    for (const auto& row : rows) {
        const auto item = Make(row.contact);
        // The rows have no names, so the trace prints the fields that tell them apart. The int
        // conversion shows messaging as a number, where a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << "kind " << item->GetKind() << " messaging " << int(item->GetImEnabled())
                                        << " mobile " << !item->GetMobileNo().empty() << " relation "
                                        << item->GetRelationStatus() << " presence " << item->GetPresence());
        EXPECT_EQ(ContactSortClass(*item), row.sortClass);
    }
}

// The rows follow the order of the rules. A pair ties on the rules before its own, and in several
// rows a later rule would decide the other way: 赵 online goes before 阿 at presence 300, although a
// reads before zhao. A new rule needs a row at its place in this order.
TEST_F(ContactOrderTest, EachTieBreakDecidesInItsTurn) {
    const struct {
        const char* rule;
        Contact first;
        Contact second;
    } cases[] = {
        {"sort class", {.presence = 400, .nickname = L"赵"}, {.presence = 300, .nickname = L"阿"}},
        {"device type", {.device = 0, .nickname = L"赵"}, {.device = 1, .nickname = L"阿"}},
        {"name class", {.nickname = L"Zed"}, {.nickname = L"阿"}},
        {"letters by code", {.nickname = L"Bob"}, {.nickname = L"ann"}},
        {"reading", {.nickname = L"李四"}, {.nickname = L"张三"}},
        {"local name is displayed", {.nickname = L"张", .localName = L"李"}, {.nickname = L"王"}},
        {"empty reading first", {.nickname = L"ア"}, {.nickname = L"阿"}},
        {"same reading, next character", {.nickname = L"张三"}, {.nickname = L"章四"}},
        {"shorter name", {.nickname = L"张"}, {.nickname = L"张三"}},
        {"same reading and length", {.mobile = L"1", .nickname = L"张"}, {.mobile = L"2", .nickname = L"章"}},
        {"a mobile number", {.mobile = L"139"}, {.mobile = L""}},
        {"smaller mobile number", {.mobile = L"138"}, {.mobile = L"139"}},
        {"a service number", {.serviceNo = L"9"}, {.serviceNo = L""}},
        {"smaller service number", {.serviceNo = L"360"}, {.serviceNo = L"361"}},
        {"user id", {.userId = L"a"}, {.userId = L"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto first = Make(c.first);
        const auto second = Make(c.second);
        // Both directions are checked, since a comparison that answers true both ways would pass
        // the first line alone.
        EXPECT_TRUE(CompareContacts(*first, *second));
        EXPECT_FALSE(CompareContacts(*second, *first));
    }
    const auto same = Make({});
    // Two separate objects with equal fields: neither goes first, so the answer must not come from
    // the addresses.
    EXPECT_FALSE(CompareContacts(*same, *Make({})));
    // Items that are not contacts go last.
    const TBaseContactDataPtr other = std::make_shared<TBaseContactData>();
    // The explicit pointer type picks the overload that takes base pointers, which has to find out
    // whether an item is a contact before it can compare fields.
    EXPECT_TRUE(CompareContacts(TBaseContactDataPtr(same), other));
    EXPECT_FALSE(CompareContacts(other, TBaseContactDataPtr(same)));
    // A plain item does not go before a null pointer either, so this overload has to cope with
    // null.
    EXPECT_FALSE(CompareContacts(other, TBaseContactDataPtr()));
}

TEST_F(ContactOrderTest, EveryStatusTextPath) {
    // Put into code before each call. A row that expects it back covers a path that leaves the
    // out-parameter unwritten, as presence 800 does. This works only while no status constant has
    // the same value.
    const int32_t kUntouched = 77;
    const struct {
        Contact contact;
        // For kind 2, devices 1 to 4 put 手机 in front of the text, also in front of the contact's
        // own description: device 2 with 开会中 gives 手机开会中. Device 9 adds nothing, and neither does
        // device 3 for kind 5.
        const wchar_t* text;
        int32_t code;
    } cases[] = {
        {{.messaging = 0, .mobile = L"138", .relation = 0}, L"待确认", kStatusPending},
        {{.messaging = 0, .mobile = L"138", .relation = 1}, L"手机好友", kStatusMobileFriend},
        {{.messaging = 0, .mobile = L"138", .relation = 2}, L"对方拒绝", kStatusRefused},
        {{.messaging = 0, .mobile = L"138", .relation = 5}, L"", kStatusNone},
        {{.messaging = 0}, L"离线", kStatusOffline},
        {{.kind = 3, .messaging = 0}, L"", kUntouched},
        {{.kind = 5, .messaging = 0}, L"待确认", kStatusPending},
        {{.kind = 3, .presence = 400}, L"", kStatusOnline},
        {{.kind = 3, .presence = 0}, L"", kStatusOffline},
        {{.kind = 3, .presence = -1}, L"", kStatusOffline},
        {{.relation = 0}, L"待确认", kStatusPending},
        {{.relation = 2}, L"对方拒绝", kStatusRefused},
        {{.relation = 3}, L"", kStatusNone},
        {{.presence = -1}, L"短信在线", kStatusSmsOnline},
        {{.presence = 0}, L"离线", kStatusOffline},
        {{.presence = 100}, L"离开", kStatusAway},
        {{.presence = 150}, L"离开", kStatusAway},
        {{.presence = 300}, L"离开", kStatusAway},
        {{.presence = 400}, L"在线", kStatusOnline},
        {{.presence = 500}, L"忙碌", kStatusBusy},
        {{.presence = 600}, L"忙碌", kStatusBusy},
        {{.presence = 850}, L"忙碌", kStatusBusy},
        {{.presence = 800}, L"", kUntouched},
        {{.presence = 400, .device = 3}, L"手机在线", kStatusOnline},
        {{.presence = 400, .device = 1}, L"手机在线", kStatusOnline},
        {{.presence = 400, .device = 9}, L"在线", kStatusOnline},
        {{.kind = 5, .presence = 400, .device = 3}, L"在线", kStatusOnline},
        {{.presence = 400, .presenceDesc = L"开会中"}, L"开会中", kStatusOnline},
        {{.presence = 400, .device = 2, .presenceDesc = L"开会中"}, L"手机开会中", kStatusOnline},
        {{.messaging = 0, .device = 4}, L"手机离线", kStatusOffline},
    };
    for (const auto& c : cases) {
        const auto item = Make(c.contact);
        SCOPED_TRACE(testing::Message() << "kind " << item->GetKind() << " messaging " << int(item->GetImEnabled())
                                        << " relation " << item->GetRelationStatus() << " presence "
                                        << item->GetPresence() << " device " << item->GetDeviceType());
        // Set afresh for each case, or a path that writes nothing would show the code of the case
        // before.
        int32_t code = kUntouched;
        EXPECT_EQ(GetContactStatusText(*item, code), c.text);
        EXPECT_EQ(code, c.code);
    }
}

// Checks irreflexivity, asymmetry, transitivity and transitivity of incomparability on random triples.
template <typename Item, typename Less>
void ExpectStrictWeakOrder(const std::vector<Item>& items, Less less, std::mt19937& random) {
    // Both bounds are included, hence the minus one. An empty list would wrap it to the largest
    // size_t and index past the end, so items must not be empty.
    std::uniform_int_distribution<size_t> pick(0, items.size() - 1);
    for (int round = 0; round < 200000; ++round) {
        const Item& a = items[pick(random)];
        const Item& b = items[pick(random)];
        const Item& c = items[pick(random)];
        // An ASSERT leaves just this function, so a failure for the contacts still lets the caller
        // go on to the groups.
        ASSERT_FALSE(less(a, a));
        const bool ab = less(a, b), ba = less(b, a), bc = less(b, c), cb = less(c, b);
        ASSERT_FALSE(ab && ba);
        if (ab && bc) {
            ASSERT_TRUE(less(a, c));
        }
        // Items that tie must tie as a group: if a ties with b and b with c, then a must tie with
        // c. A rule that skips a field when one side lacks it can break this while the checks
        // above still hold.
        if (!ab && !ba && !bc && !cb) {
            ASSERT_FALSE(less(a, c) || less(c, a));
        }
    }
    // Sorting then finds no adjacent pair out of order.
    std::vector<Item> sorted = items;
    std::sort(sorted.begin(), sorted.end(), less);
    for (size_t i = 1; i < sorted.size(); ++i) {
        // Ties between neighbours pass; only a later item that should stand strictly before its
        // predecessor fails.
        ASSERT_FALSE(less(sorted[i], sorted[i - 1]));
    }
}

TEST_F(ContactOrderTest, BothOrdersAreStrictWeakOrdersOnRandomItems) {
    // Few values per field, so that many pairs tie on the early rules and reach the later ones.
    const std::wstring chars = L"张章李阿!1Bbア\U00020000";
    // The fixed seed gives the engine the same sequence on each run, so a failing triple comes up
    // again.
    std::mt19937 random(11);
    const auto one = [&random](auto... values) {
        // Taking the values by value turns string literals of different lengths into pointers, so
        // L"" and L"138" fit into one array.
        const std::common_type_t<decltype(values)...> all[] = {values...};
        return all[std::uniform_int_distribution<size_t>(0, sizeof...(values) - 1)(random)];
    };
    const auto name = [&] {
        std::wstring text;
        // The length, 0 to 3, is drawn once in the loop's initialiser; n then counts down.
        for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0; --n) {
            // Where wchar_t has 16 bits, U+20000 takes two units and a draw may pick one half
            // alone, so broken pairs have to be ordered consistently too.
            text.push_back(chars[std::uniform_int_distribution<size_t>(0, chars.size() - 1)(random)]);
        }
        return text;
    };
    std::vector<std::shared_ptr<TContactInfo>> contacts;
    std::vector<TBaseGroupDataPtr> groups;
    for (int32_t i = 0; i < 10000; ++i) {
        // Initialisers in braces run from left to right, so the draws happen in a fixed order. A
        // field added in the middle shifts the draws after it and gives other test data.
        contacts.push_back(Make({.kind = one(0, 2, 3, 5),
                                 .messaging = static_cast<uint8_t>(one(0, 1, 2)),
                                 .mobile = one(L"", L"138", L"139"),
                                 .relation = one(0, 1, 2),
                                 .presence = one(-1, 0, 100, 400, 300, 999),
                                 .device = one(0, 1),
                                 .nickname = name(),
                                 .localName = one(0, 1, 2) == 0 ? name() : L"",
                                 .serviceNo = one(L"", L"360", L"361"),
                                 .userId = one(L"", L"a", L"b"),
                                 .id = i}));
        // With three ids and about a quarter of the names empty, groups equal in both turn up
        // often, which exercises the tie check.
        groups.push_back(Group(one(1, 2, 3), name()));
    }
    ExpectStrictWeakOrder(contacts, [](const auto& a, const auto& b) { return CompareContacts(*a, *b); }, random);
    ExpectStrictWeakOrder(groups, [](const auto& a, const auto& b) { return CompareGroups(a, b); }, random);
}

// The key zs fits the initials of zhang san, zhou si and zhao sen. Contacts 1 and 2 have the same
// name, so presence alone parts them: 2 comes first and 1 last.
TEST_F(ContactOrderTest, TheContactSearchSortsLikeTheTree) {
    ContactItemMap contacts;
    const Contact rows[] = {
        {.presence = 0, .nickname = L"张三", .id = 1},    // offline
        {.mobile = L"13800001111", .presence = 400, .nickname = L"张三", .id = 2},
        {.presence = 400, .nickname = L"周四", .id = 3},
        {.presence = 400, .nickname = L"Zs", .id = 4},  // case matters: no match
        {.presence = 400, .nickname = L"赵森", .id = 5},
    };
    for (const Contact& row : rows) {
        // The map key and the id inside the record are the same number, so the ids in the results
        // can be compared with the rows.
        contacts[row.id] = Make(row);
    }
    CContactSearchEngine engine(contacts);
    std::vector<int32_t> ids;
    for (const auto& record : engine.SearchAll(L"zs")) {
        ids.push_back(record.id);
    }
    // Online first, by reading (zhang, zhao, zhou); the offline one last.
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 5, 3, 1}));
}

}  // namespace
