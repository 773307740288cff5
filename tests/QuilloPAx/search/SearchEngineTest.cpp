#include "tests/QuilloPAx/search/SearchItems.h"

#include "QuilloPAx/search/PinyinTable.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using searchtest::ItemTexts;
using searchtest::SearchItemEngine;

class SearchEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PinyinTable::Init(); }

    void SetUp() override {
        engine.Add({.id = 1, .nickname = L"张三", .mobileNo = L"13812345678", .serviceNo = L"3601234"});
        engine.Add({.id = 2, .nickname = L"Lisa", .localName = L"李四"});
        engine.Add({.id = 3, .nickname = L"王五", .serviceNo = L"wangwu@example.com"});
        engine.Add({.id = 4, .nickname = L"Zs club"}, false);
    }

    static std::vector<int32_t> Ids(const std::vector<IContactSubscriber::contact_chg>& records) {
        std::vector<int32_t> ids;
        for (const auto& r : records) {
            EXPECT_EQ(r.kind, 0);
            EXPECT_EQ(r.mask, 0);
            ids.push_back(r.id);
        }
        return ids;
    }

    SearchItemEngine engine;
};

TEST_F(SearchEngineTest, KeysFindTheirItemsInTheEnginesOrder) {
    const struct {
        const wchar_t* key;
        std::vector<int32_t> ids;
    } cases[] = {
        {L"zs", {1}},            // initials of zhang1 san1
        {L"ZS", {4, 1}},         // upper-case initials, and "Zs club" upper-cased
        {L"hangs", {1}},         // inside the full spelling
        {L"ZHANGSAN", {1}},      // upper-case full spelling
        {L"Zs", {4}},            // mixed case only in a direct text
        {L"zhangSan", {}},       // case matters
        {L"1234", {1}},          // digits from the middle of the mobile number
        {L"360", {1}},           // the service number
        {L"example", {3}},       // the service number as an address
        {L"ls", {2}},            // initials of the local name
        {L"LISI", {2}},          // full spelling of the local name, upper case
        {L"Lis", {2}},           // the nickname directly
        {L"isa", {2}},
        {L"s", {4, 2, 1}},       // several matches, sorted by the comparator
        {L"", {4, 3, 2, 1}},     // an empty key takes everything
        {L"nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
        EXPECT_EQ(Ids(engine.SearchAll(c.key)), c.ids);
        ASSERT_EQ(engine.matches().size(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(engine.matches()[i]->GetId(), c.ids[i]);
        }
    }
}

TEST_F(SearchEngineTest, ASecondSearchReplacesBothLists) {
    ASSERT_EQ(engine.SearchAll(L"").size(), 4u);
    EXPECT_TRUE(engine.SearchAll(L"nobody").empty());
    EXPECT_TRUE(engine.matches().empty());
    EXPECT_EQ(Ids(engine.SearchAll(L"wangwu")), std::vector<int32_t>{3});
    EXPECT_EQ(engine.matches().size(), 1u);
}

TEST_F(SearchEngineTest, MatchesKeepTheirItemsAliveUntilTheNextSearch) {
    engine.SearchAll(L"zs");
    std::weak_ptr<TBaseContactData> held = engine.matches().front();
    engine.items.erase(1);
    EXPECT_FALSE(held.expired());
    EXPECT_EQ(engine.matches().front()->GetNickname(), L"张三");
    engine.SearchAll(L"zs");
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(engine.ids().empty());
}

TEST_F(SearchEngineTest, AGroupIdFiltersByTheItemsGroup) {
    // Contacts answer -1, so a real group finds none of them; members answer their group.
    EXPECT_TRUE(engine.SearchInGroup(L"", 7).empty());
    engine.Add({.id = 10, .nickname = L"张伟", .groupId = 7});
    engine.Add({.id = 11, .nickname = L"赵四", .groupId = 8});
    ASSERT_EQ(engine.SearchInGroup(L"z", 7).size(), 1u);
    EXPECT_EQ(engine.matches().front()->GetId(), 10);
    EXPECT_EQ(Ids(engine.ids()), std::vector<int32_t>{10});
    EXPECT_EQ(Ids(engine.SearchAll(L"z")), (std::vector<int32_t>{11, 10, 1}));
}

TEST_F(SearchEngineTest, ItemsWithBaseAnswersOnlyMatchTheEmptyKey) {
    engine.items.clear();
    engine.items[5] = std::make_shared<TBaseContactData>();
    EXPECT_EQ(Ids(engine.SearchAll(L"")), std::vector<int32_t>{-1});
    EXPECT_TRUE(engine.SearchAll(L"1").empty());
}

TEST_F(SearchEngineTest, RandomItemsAndKeysMatchTheRuleStepByStep) {
    // Names from a small alphabet so that keys often hit: Chinese characters, ASCII in both cases, digits and
    // characters without a reading.
    const std::wstring alphabet = L"张三李四王五赵中国aZsSh1 9éア";
    const std::wstring keyAlphabet = L"zZsShHaAnNgGiI13 9张三é";
    std::mt19937 random(2026);
    const auto text = [&random](const std::wstring& from, int maxLength) {
        std::wstring t;
        for (int n = std::uniform_int_distribution<int>(0, maxLength)(random); n > 0; --n) {
            t.push_back(from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)]);
        }
        return t;
    };
    for (int round = 0; round < 100; ++round) {
        engine.items.clear();
        std::vector<ItemTexts> all;
        for (int32_t id = 0; id < 100; ++id) {
            ItemTexts item{id, text(alphabet, 4), text(alphabet, 3), text(alphabet, 2), text(alphabet, 5),
                           text(alphabet, 5), std::uniform_int_distribution<int32_t>(-1, 2)(random)};
            all.push_back(item);
            engine.Add(item, id % 2 == 0);
        }
        const std::wstring key = text(keyAlphabet, 3);
        const int32_t group = std::uniform_int_distribution<int32_t>(-1, 2)(random);
        std::vector<int32_t> expected;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (searchtest::ReferenceMatches(*it, key, group)) {
                expected.push_back(it->id);
            }
        }
        SCOPED_TRACE(testing::PrintToString(key) + " in group " + std::to_string(group));
        engine.SearchInGroup(key, group);
        ASSERT_EQ(Ids(engine.ids()), expected);
    }
}

}  // namespace
