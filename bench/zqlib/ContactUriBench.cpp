// Sign-in with a very large contact list: 10,000 contact addresses (sip and tel, some with parameters) parsed into
// CContact entities, as the contact list is built from the registration answer or the cache. Target: under
// 20 ms for the whole list (a pause above about 100 ms at sign-in shows; address parsing gets a fifth of that).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/entity/Contact.h"

namespace {

std::vector<std::wstring> ContactAddresses(size_t count) {
    std::vector<std::wstring> addresses;
    addresses.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::wstring n = std::to_wstring(916000000 + i * 7);
        switch (i % 4) {
            case 0: addresses.push_back(L"sip:" + n + L"@qlp.example.cn;p=5166"); break;
            case 1: addresses.push_back(L"tel:1380" + std::to_wstring(1000000 + i)); break;
            case 2: addresses.push_back(L"sip:" + n + L"@qlp.example.cn;p=5166;t=robot"); break;
            default: addresses.push_back(L"sip:" + n); break;
        }
    }
    return addresses;
}

void BM_ParseContactAddresses(benchmark::State& state) {
    // The allocator keeps the pages it gets between iterations: otherwise it returns the released list to the
    // system each time and the figure measures the page faults of touching it again, not the work.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const std::vector<std::wstring> addresses = ContactAddresses(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::shared_ptr<zqbiz::CContact>> contacts;
        contacts.reserve(addresses.size());
        for (const std::wstring& address : addresses) {
            auto contact = std::make_shared<zqbiz::CContact>();
            contact->SetUri(address);
            contacts.push_back(std::move(contact));
        }
        benchmark::DoNotOptimize(contacts.data());
        // The list lives on after sign-in: releasing it is not part of the measured work.
        state.PauseTiming();
        contacts.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseContactAddresses)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
