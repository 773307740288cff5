// QuilloPAx host services: a logged line, parsing a large document, the first region lookup and draining posted
// notifications. Runs with a private data folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/HostUtil.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/XmlDoc.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "tests/support/PostsWindow.h"

namespace {

// Each benchmark here builds its input before its timed loop, so only the service call itself is
// measured. PrivateFolder makes one temporary directory on its first call, points XDG_DATA_HOME at
// it and returns the same path from then on. The benchmarks that log, look up regions or drain
// notifications call it before they touch the host code, which keeps their data out of the user's
// own folder.
const std::string& PrivateFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/quillo-host-bench-XXXXXX";
        const std::string f = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", f.c_str(), 1);
        return f;
    }();
    return folder;
}

void BM_LoggedLine(benchmark::State& state) {
    PrivateFolder();
    int n = 0;
    for (auto _ : state) {
        ZQLOG_MESSAGE(L"contact %d changed: %ls", ++n, L"a name of some length");
    }
}
BENCHMARK(BM_LoggedLine);

void BM_ParseDocument(benchmark::State& state) {
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>\r\n";
    // The size ends this loop, not the cap: an item is 115 characters plus its number twice, so
    // 2^20 characters are reached after about 8,500 items.
    for (int i = 0; text.size() < (1u << 20) && i < 10000; ++i) {
        text += L"<item id=\"" + std::to_wstring(i) + L"\" name=\"contact name " + std::to_wstring(i) +
                L"\"><text>" + std::wstring(60, L'x') + L"</text></item>\r\n";
    }
    text += L"</root>\r\n";
    CXmlDoc doc;
    for (auto _ : state) benchmark::DoNotOptimize(doc.SetDoc(text));
    state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_FirstRegionLookup(benchmark::State& state) {
    const std::filesystem::path folder = PrivateFolder() + "/install";
    std::filesystem::create_directories(folder / "resource");
    {
        // The inner scope closes the stream, so the whole file is on disk before the first lookup
        // reads it.
        std::ofstream out(folder / "resource" / "WorldCountryInfo.xml");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Location>\r\n";
        for (int c = 0; c < 30; ++c) {
            out << "<Country Name=\"Country " << c << "\" Code=\"" << c << "\">\r\n";
            for (int p = 0; p < 9; ++p) {
                out << "<Province Name=\"Province " << p << "\" Code=\"" << p << "\">\r\n";
                for (int t = 0; t < 10; ++t) out << "<City Name=\"City " << t << "\" Code=\"" << t << "\"/>\r\n";
                out << "</Province>\r\n";
            }
            out << "</Country>\r\n";
        }
        out << "</Location>\r\n";
    }
    Util::SetInstallPath(folder.wstring());
    for (auto _ : state) {
        // Without the reset only the first iteration would load the file.
        Util::ResetRegionTableForTest();
        // These are the last codes written at each level: country 29 of 0 to 29, province 8 of 0
        // to 8, city 9 of 0 to 9.
        benchmark::DoNotOptimize(Util::GetRegionNames(L"29", L"8", L"9"));
    }
    // A province counts 1 + 10 cities = 11 rows and a country 1 + 9 * 11 = 100, so 3,000 in all.
    state.counters["rows"] = 30 * (1 + 9 * 11);
}
BENCHMARK(BM_FirstRegionLookup)->Unit(benchmark::kMillisecond);

void BM_DrainPostedNotifications(benchmark::State& state) {
    PrivateFolder();
    quillo::test::PostsWindow posts;
    int delivered = 0;
    // Declared after the counter and the window, so the slot is disconnected before either goes
    // away.
    boost::signals2::scoped_connection c =
        MsgMgr::Connect(70001, [&](unsigned long, boost::any) { ++delivered; }, -1);
    for (auto _ : state) {
        // Posting the 10,000 notifications is left out of the time; only taking them off the queue
        // and delivering them counts.
        state.PauseTiming();
        delivered = 0;
        for (int i = 0; i < 10000; ++i) MsgMgr::Notify(70001, i, true);
        state.ResumeTiming();
        MSG message;
        while (delivered < 10000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
}
BENCHMARK(BM_DrainPostedNotifications)->Unit(benchmark::kMillisecond);

}  // namespace
