// One contact search per keystroke over 2,000 generated contact items in 60 groups, sorted like the contact
// tree (a third offline, a sixth busy, some on mobile clients). Target: at most 1 ms median per search.
#include "QuilloPAx/biz/BuddyManage/CContactSearchEngine.h"
#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"
#include "QuilloPAx/search/PinyinTable.h"
#include "bench/QuilloPAx/GeneratedContacts.h"

#include <benchmark/benchmark.h>

namespace {

const ContactItemMap& Contacts() {
    static ContactItemMap contacts;
    static const bool filled = [] {
        PinyinTable::Init();
        for (const searchtest::ItemTexts& texts : GeneratedContacts()) {
            const int32_t group = texts.groupId;
            _ZqContactCatalog r{};
            r.groupIds = &group;
            r.groupCount = 1;
            r.contactId = texts.id;
            r.nickname = texts.nickname.c_str();
            r.localName = texts.localName.c_str();
            r.mobileNo = texts.mobileNo.c_str();
            r.sid = texts.serviceNo.c_str();
            r.relationKind = 2;
            r.relationStatus = 1;
            r.basicServiceStatus = 1;
            r.presence = texts.id % 3 == 0 ? 0 : texts.id % 6 == 1 ? 600 : 400;
            r.clientType = texts.id % 11 == 0 ? 1 : 0;
            auto item = std::make_shared<TContactInfo>();
            item->Update(r);
            contacts[texts.id] = item;
        }
        return true;
    }();
    (void)filled;
    return contacts;
}

void BM_ContactSearchAll(benchmark::State& state, const wchar_t* key) {
    CContactSearchEngine engine(Contacts());
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.SearchAll(key).size());
    }
    state.counters["matches"] = static_cast<double>(engine.ids().size());
}
QUILLO_SEARCH_KEYS(BM_ContactSearchAll);

}  // namespace
