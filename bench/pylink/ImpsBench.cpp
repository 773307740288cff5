// The inbox file of 10,000 messages loaded and saved (the user waits for it at start), and one received chat
// stanza parsed and filed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"

namespace {

namespace fs = std::filesystem;

void Put16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}
void PutText(std::string* out, const std::string& t) {
    Put16(out, static_cast<uint16_t>(t.size()));
    *out += t;
}

// A file of n chat messages of typical size.
std::string InboxFile(int n) {
    std::string f;
    Put16(&f, 0);
    Put16(&f, 3);
    Put32(&f, 1);
    Put16(&f, 1);
    Put16(&f, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) {
        f.push_back(1);
        Put32(&f, IMPS_MF_CHAT);
        Put16(&f, 0);
        PutText(&f, "");
        Put16(&f, 0);
        Put32(&f, 0);
        PutText(&f, "user" + std::to_string(i % 200) + "@krvn");
        PutText(&f, "<font face='Arial'><body>a message of the kind people write, number " + std::to_string(i) +
                        "</body></font>");
        PutText(&f, "000000");
        Put32(&f, 1600000000 + i);
        Put32(&f, 1600000000 + i);
        Put16(&f, 1);
        Put32(&f, 0);
        PutText(&f, "me@krvn");
        PutText(&f, "");
        Put32(&f, 0);
        PutText(&f, "");
        PutText(&f, "");
    }
    return f;
}

struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("imps-bench-" + std::to_string(::getpid()));
    imps_agent* agent = nullptr;
    Fixture() {
        fs::create_directories(folder);
        imps_ex_set_file_basedir(folder.c_str());
        FILE* f = std::fopen((folder / "inbox.dat").c_str(), "wb");
        const std::string bytes = InboxFile(10000);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        imps_agent_init(&agent);
    }
    ~Fixture() {
        imps_agent_destroy(agent);
        imps_ex_set_file_basedir(nullptr);
        fs::remove_all(folder);
    }
};

void BM_InboxLoad10000(benchmark::State& state) {
    Fixture fx;
    for (auto _ : state) {
        imps_load_inbox(fx.agent, "inbox.dat");
        benchmark::DoNotOptimize(imps_get_message_count(fx.agent));
    }
}
BENCHMARK(BM_InboxLoad10000)->Unit(benchmark::kMillisecond);

void BM_InboxSave10000(benchmark::State& state) {
    Fixture fx;
    imps_load_inbox(fx.agent, "inbox.dat");
    for (auto _ : state) {
        benchmark::DoNotOptimize(imps_save_inbox(fx.agent, "saved.dat"));
    }
}
BENCHMARK(BM_InboxSave10000)->Unit(benchmark::kMillisecond);

void BM_ChatStanzaParseAndFile(benchmark::State& state) {
    Fixture fx;
    imps_str_set(&fx.agent->jid, "me@krvn");
    const std::string xml =
        "<message type='chat' from='b@krvn/pc' to='me@krvn' fid='9' fl='7'><body>hello there, how are you doing "
        "today?</body><font face='Arial'><body>hello there</body></font></message>";
    for (auto _ : state) {
        int err = 0;
        iks* x = iks_tree(xml.c_str(), 0, &err);
        imps_packet* pak = imps_packet_new(x);
        benchmark::DoNotOptimize(imps_agent_store_packet(fx.agent, pak, fx.agent->upload_url));
        imps_inbox_remove_at(fx.agent->inbox, 1, 0);
        iks_delete(x);
    }
}
BENCHMARK(BM_ChatStanzaParseAndFile)->Unit(benchmark::kMicrosecond);

}  // namespace
