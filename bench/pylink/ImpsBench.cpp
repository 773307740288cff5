// The inbox file of 10,000 messages loaded and saved (the user waits for it at start), a contacts file of
// 5,000 entries loaded and saved (shown before the service answers), one received chat stanza parsed and
// filed, and a 2,000-member list and a 500-cluster list answer applied (the user waits for a big group's member
// list; each should take well under 20 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pylink/binding/imps_ex.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_contacts_file.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"

namespace {

namespace fs = std::filesystem;

// The Put helpers write the inbox file's fields into a string. Numbers go high byte first whatever
// the machine's own order, so 0x0102 becomes the bytes 01 02.
void Put16(std::string* out, uint16_t v) {
    out->push_back(static_cast<char>(v >> 8));
    out->push_back(static_cast<char>(v & 0xFF));
}
// Splits the value into two Put16 calls, upper half first: 1600000000 is 0x5F5E1000 and is written
// as 5F 5E 10 00.
void Put32(std::string* out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}
// A text is its byte count in 16 bits, then the bytes with no terminator, so an empty text is just
// two zero bytes. Texts must stay within 65,535 bytes for the count to match what follows.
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
    // The count field has 16 bits, so n may be at most 65,535, and the loop below must append
    // exactly n records to agree with it.
    Put16(&f, static_cast<uint16_t>(n));
    // Records follow each other with no separator or overall length. Leaving out a field, or
    // changing a width or the order, would shift everything after it.
    for (int i = 0; i < n; ++i) {
        f.push_back(1);
        Put32(&f, IMPS_MF_CHAT);
        Put16(&f, 0);
        PutText(&f, "");
        Put16(&f, 0);
        Put32(&f, 0);
        // Senders repeat every 200 messages: numbers 0 and 200 both come from user0@krvn, which
        // gives 50 messages a sender in a file of 10,000.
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

// Each benchmark builds its own Fixture before its timed loop, so writing the file and starting
// the agent stay out of the figures. The process id in the folder name keeps two runs at the same
// time apart.
struct Fixture {
    fs::path folder = fs::temp_directory_path() / ("imps-bench-" + std::to_string(::getpid()));
    imps_agent* agent = nullptr;
    Fixture() {
        fs::create_directories(folder);
        // Set before the agent starts. The benchmarks then pass bare names such as inbox.dat and
        // rely on this base folder to place them.
        imps_ex_set_file_basedir(folder.c_str());
        FILE* f = std::fopen((folder / "inbox.dat").c_str(), "wb");
        const std::string bytes = InboxFile(10000);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        imps_agent_init(&agent);
    }
    ~Fixture() {
        // The agent goes first, while its folder and the base path still exist; the files are
        // removed last.
        imps_agent_destroy(agent);
        imps_ex_set_file_basedir(nullptr);
        fs::remove_all(folder);
    }
};

void BM_InboxLoad10000(benchmark::State& state) {
    Fixture fx;
    for (auto _ : state) {
        // Nothing is cleared between iterations, so every load after the first goes into an agent
        // that has already been loaded.
        imps_load_inbox(fx.agent, "inbox.dat");
        benchmark::DoNotOptimize(imps_get_message_count(fx.agent));
    }
}
BENCHMARK(BM_InboxLoad10000)->Unit(benchmark::kMillisecond);

void BM_InboxSave10000(benchmark::State& state) {
    Fixture fx;
    // Loaded once, outside the timing. The loop saves under another name, so the generated
    // inbox.dat is left as it was.
    imps_load_inbox(fx.agent, "inbox.dat");
    for (auto _ : state) {
        benchmark::DoNotOptimize(imps_save_inbox(fx.agent, "saved.dat"));
    }
}
BENCHMARK(BM_InboxSave10000)->Unit(benchmark::kMillisecond);

// A list of 5,000 contacts in 50 groups, with the texts a roster answer fills.
void FillContacts(imps_agent* agent) {
    imps_contacts* list = agent->contacts;
    for (int i = 0; i < 5000; ++i) {
        // Group ids run from 1 to 50: contacts 0 and 50 both land in group 1, and each group ends
        // up with 100 contacts.
        const int gid = 1 + i % 50;
        // Called for every contact, not once a group, so the total of 50 groups depends on a
        // repeated gid giving back the group already there.
        imps_group* g = imps_contacts_add_group(list, ("group " + std::to_string(gid)).c_str(), gid, nullptr);
        const std::string jid = std::to_string(100000 + i) + "@krvn";
        imps_buddy_ref* ref = imps_buddy_new(jid.c_str(), "a local name", 1);
        imps_str_set(&ref->buddy->nickname, ("nickname " + std::to_string(i)).c_str());
        imps_str_set(&ref->buddy->impresa, "a line about the day");
        imps_str_set(&ref->buddy->fid, std::to_string(i).c_str());
        imps_str_set(&ref->buddy->pool, "P1");
        imps_contacts_insert_ref(list, ref, g);
    }
}

void BM_ContactsLoad5000(benchmark::State& state) {
    Fixture fx;
    FillContacts(fx.agent);
    // Writes the file that the loop reads. The agent keeps the filled list, so even the first
    // timed load starts with contacts present.
    imps_save_contacts(fx.agent, "contacts.dat");
    for (auto _ : state) {
        imps_load_contacts(fx.agent, "contacts.dat");
    }
}
BENCHMARK(BM_ContactsLoad5000)->Unit(benchmark::kMillisecond);

void BM_ContactsSave5000(benchmark::State& state) {
    Fixture fx;
    FillContacts(fx.agent);
    for (auto _ : state) {
        benchmark::DoNotOptimize(imps_save_contacts(fx.agent, "contacts.dat"));
    }
}
BENCHMARK(BM_ContactsSave5000)->Unit(benchmark::kMillisecond);

void BM_ChatStanzaParseAndFile(benchmark::State& state) {
    Fixture fx;
    // Matches the stanza's to attribute, so the message is addressed to this agent.
    imps_str_set(&fx.agent->jid, "me@krvn");
    const std::string xml =
        "<message type='chat' from='b@krvn/pc' to='me@krvn' fid='9' fl='7'><body>hello there, how are you doing "
        "today?</body><font face='Arial'><body>hello there</body></font></message>";
    for (auto _ : state) {
        int err = 0;
        iks* x = iks_tree(xml.c_str(), 0, &err);
        imps_packet* pak = imps_packet_new(x);
        benchmark::DoNotOptimize(imps_agent_store_packet(fx.agent, pak, fx.agent->upload_url));
        // Takes a message out for each one stored, so the inbox does not grow with the iteration
        // count. The removal is part of the measured time.
        imps_inbox_remove_at(fx.agent->inbox, 1, 0);
        // The packet was built from this tree, so the tree is deleted only after the packet's last
        // use.
        iks_delete(x);
    }
}
BENCHMARK(BM_ChatStanzaParseAndFile)->Unit(benchmark::kMicrosecond);

// One answer stanza parsed and handed to its handler.
void Apply(imps_agent* agent, const std::string& xml, imps_packet_handler handler) {
    int err = 0;
    iks* x = iks_tree(xml.c_str(), 0, &err);
    // The handler runs while the tree is alive; anything it keeps must not point into the tree,
    // which is gone when Apply returns.
    handler(agent, imps_packet_new(x));
    iks_delete(x);
}

void BM_ClusterMemberList2000(benchmark::State& state) {
    Fixture fx;
    // Returns the n it was given and does nothing else, so a handler that sends gets an answer
    // without any network traffic.
    imps_agent_set_send_message_cb(fx.agent, [](const char*, int, intptr_t, const char*, int n, void*) { return n; });
    imps_agent_set_update_cluster_cb(fx.agent, [](imps_cluster*, int, void*, void*) {});
    // The jid is the same as the answer's from attribute below, so the cluster is already known
    // when the answer arrives.
    imps_cluster* c = imps_clusterlist_add(fx.agent->clusters, "c1@cluster.krvn", "C", nullptr, 0, 0, 3, "",
                                           nullptr, nullptr, 0);
    std::string xml = "<iq type='result' from='c1@cluster.krvn'><query xmlns='jabber:x:clustermember'>";
    for (int i = 0; i < 2000; ++i) {
        xml += "<item jid='member" + std::to_string(i) + "%c1@cluster.krvn' fid='" + std::to_string(100000 + i) +
               "' nickname='member number " + std::to_string(i) + "' role='member' presence='1' p='p" +
               std::to_string(i) + "'/>";
    }
    xml += "</query></iq>";
    for (auto _ : state) {
        // Without this, iterations after the first would meet the 2,000 members already there
        // instead of adding them. The cluster itself stays, since c is used again below.
        imps_cluster_clear(c);
        Apply(fx.agent, xml, imps_agent_jrcv_clustermember);
        benchmark::DoNotOptimize(c->member_count);
    }
}
BENCHMARK(BM_ClusterMemberList2000)->Unit(benchmark::kMillisecond);

void BM_ClusterList500(benchmark::State& state) {
    Fixture fx;
    imps_agent_set_send_message_cb(fx.agent, [](const char*, int, intptr_t, const char*, int n, void*) { return n; });
    imps_agent_set_update_clusterlist_cb(fx.agent, [](imps_clusterlist*, int, imps_cluster*, int, void*) {});
    std::string xml = "<iq type='result' from='cluster.krvn'><query xmlns='jabber:x:clusterlist'>";
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        xml += "<item jid='c" + n + "@cluster.krvn' name='cluster " + n + "' subscription='member' p='p" + n +
               "' online='3/40' order-id='" + n + "' desc='a cluster'/>";
    }
    xml += "</query></iq>";
    for (auto _ : state) {
        // Empties the list so each answer adds its 500 clusters afresh; the clearing is timed
        // along with the parsing and the handler.
        imps_clusterlist_clear(fx.agent->clusters);
        Apply(fx.agent, xml, imps_clusterlist_handle);
        benchmark::DoNotOptimize(fx.agent->clusters->cluster_count);
    }
}
BENCHMARK(BM_ClusterList500)->Unit(benchmark::kMillisecond);

}  // namespace
