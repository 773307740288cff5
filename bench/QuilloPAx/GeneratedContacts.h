// Generated contacts for the benchmarks (2,000 unless asked otherwise): CJK names (some with a local name, some with a Latin
// nickname, a few named 张三), 11-digit mobile numbers, 9-digit service numbers, spread over 60 groups.
#pragma once

#include "tests/QuilloPAx/search/SearchItems.h"

#include <random>
#include <string>
#include <vector>

// Builds contacts with ids 1 to count in ascending order; a count of zero or less gives an empty
// list. The draws for one contact do not depend on count, so a shorter list equals the start of a
// longer one.
inline std::vector<searchtest::ItemTexts> GeneratedContacts(int32_t count = 2000) {
    const std::wstring surnames = L"张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗";
    const std::wstring given = L"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华三四";
    const wchar_t* latin[] = {L"Tom", L"Alice", L"zhang", L"Bob", L"Kevin", L"Lily"};
    // The fixed seed repeats the same sequence on every call, which keeps runs comparable; an
    // added or moved draw shifts the values of later contacts.
    std::mt19937 random(7);
    const auto pick = [&random](const std::wstring& from) {
        // Both bounds are inclusive, hence size() - 1; an empty string would wrap the upper bound.
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    // The length includes the prefix: "13" with 11 gets nine random digits.
    const auto digits = [&random](std::wstring prefix, size_t length) {
        while (prefix.size() < length) {
            prefix.push_back(static_cast<wchar_t>(L'0' + random() % 10));
        }
        return prefix;
    };
    std::vector<searchtest::ItemTexts> contacts;
    for (int32_t id = 1; id <= count; ++id) {
        searchtest::ItemTexts item;
        item.id = id;
        item.nickname = {pick(surnames), pick(given)};
        if (id % 3 == 0) {
            item.nickname.push_back(pick(given));
        }
        // Ids 1, 401, 801, 1201 and 1601 of the default 2,000. The name is replaced after its
        // draws, so the random sequence is not disturbed.
        if (id % 400 == 1) {
            item.nickname = L"张三";
        }
        // Comes after the 张三 rule and wins over it: id 2401 matches both and becomes Alice, as
        // 2401 % 6 is 1.
        if (id % 7 == 0) {
            item.nickname = latin[id % 6];
        }
        if (id % 5 == 0) {
            item.localName = {pick(surnames), pick(given), pick(given)};
        }
        item.mobileNo = digits(L"13", 11);
        item.serviceNo = digits(L"36", 9);
        // Groups run from 1 to 60: id 59 gets 60, id 60 gets 1.
        item.groupId = id % 60 + 1;
        contacts.push_back(std::move(item));
    }
    return contacts;
}

// The keys of one search per keystroke, and a few more.
#define QUILLO_SEARCH_KEYS(BENCH)                                                   \
    BENCHMARK_CAPTURE(BENCH, z, L"z")->Unit(benchmark::kMicrosecond);               \
    BENCHMARK_CAPTURE(BENCH, zh, L"zh")->Unit(benchmark::kMicrosecond);             \
    BENCHMARK_CAPTURE(BENCH, zha, L"zha")->Unit(benchmark::kMicrosecond);           \
    BENCHMARK_CAPTURE(BENCH, zhan, L"zhan")->Unit(benchmark::kMicrosecond);         \
    BENCHMARK_CAPTURE(BENCH, zhang, L"zhang")->Unit(benchmark::kMicrosecond);       \
    BENCHMARK_CAPTURE(BENCH, zs, L"zs")->Unit(benchmark::kMicrosecond);             \
    BENCHMARK_CAPTURE(BENCH, zhangsan_hanzi, L"张三")->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(BENCH, digits138, L"138")->Unit(benchmark::kMicrosecond);     \
    BENCHMARK_CAPTURE(BENCH, ZS, L"ZS")->Unit(benchmark::kMicrosecond);             \
    BENCHMARK_CAPTURE(BENCH, empty, L"")->Unit(benchmark::kMicrosecond)
