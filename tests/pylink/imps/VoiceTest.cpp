/*
 * Drives the voice code of the library agent through a scripted host: outgoing speech, the
 * download of a peer's recording, the queue of downloads and the audio cache with its files. Tests
 * act as both the server and the peer by feeding stanzas and raw datagrams, then compare what the
 * agent sent, the messages it reported and the bytes of the file it wrote. The byte layout is
 * built here by hand, so the agent's packets are checked against an independent encoding. Every
 * datagram is addressed by a session number, a message number and a packet number, mostly 12, 34
 * and a count from 1.
 */
#include "pylink/imps/imps_audio.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_session.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_voice.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pylink_test::Datagram;
using pylink_test::ScriptedHost;
using pylink_test::TempFolder;

// Most significant byte first, so 12 gives 00 00 00 0C. The casts are needed because a braced list
// does not accept a narrowing conversion.
std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A datagram of the voice peer: packet n of message 12/34 with the given data (empty: the end mark).
std::string PeerData(uint32_t n, const std::string& data, uint8_t mark = 0) {
    // Layout: session (4 bytes), packet (4), kind (1), message (2), mark (1), data length (2),
    // then the data. The header is 14 bytes; kind 4 stands at offset 8, where the requests the
    // agent sends carry 3.
    return Be32(12) + Be32(n) + '\x04' + Be16(34) + static_cast<char>(mark) +
           Be16(static_cast<uint16_t>(data.size())) + data;
}

// One 32-byte audio frame: a fixed first byte and 31 copies of n, so a frame out of place in the
// written file shows up in the comparison.
std::string Packet(int n) { return std::string(1, '\x38') + std::string(31, static_cast<char>(n)); }

// Signs the agent in and gives it the voice server address and a fixed date. The caches get the
// same date, which appears as the 0503 at the start of the expected file names.
class Voice : public ::testing::Test {
  protected:
    void SetUp() override {
        host.SignIn();
        host.RecordAudio();
        // Announce must use this same address for a download to start; another host in the link is
        // reported but not fetched.
        imps_str_set(&a->voice_server_host, "10.0.0.5");
        a->voice_server_port = 4000;
        a->login_month = 5;
        a->login_day = 3;
        for (imps_audio_cache* c : {a->audio_recv_cache, a->audio_send_cache}) {
            c->month = 5;
            c->day = 3;
        }
    }
    // Feeds a chat stanza whose link names the audio. With the defaults the path is /12_34.amr,
    // and the same two numbers are repeated as session_id and message_id.
    void Announce(const std::string& host_part, int session = 12, int message = 34) {
        host.Feed("<message type='chat' from='b@krvn'><x xmlns='jabber:x:oob'><url>ptt://" + host_part + "/" +
                  std::to_string(session) + "_" + std::to_string(message) + ".amr?session_id=" +
                  std::to_string(session) + ";message_id=" + std::to_string(message) +
                  ";session_key=k;sequence_id=0</url></x></message>");
    }
    void Datagram(const std::string& bytes) { imps_agent_parsez(a, bytes.data(), static_cast<int>(bytes.size())); }
    // Packet numbers of the requests sent since the last call.
    std::vector<int> Requests() {
        std::vector<int> out;
        // The type is written with its namespace because inside this class the plain name Datagram
        // means the method above.
        for (const pylink_test::Datagram& d : host.datagrams) {
            // A request is exactly 12 bytes with kind 3 at offset 8. Only the last byte of the
            // packet number is read, which is enough for the numbers below 256 used here.
            if (d.bytes.size() == 12 && d.bytes[8] == 3) {
                out.push_back(static_cast<unsigned char>(d.bytes[7]));
            }
        }
        // Emptied so that the next call sees only later requests; it also drops datagrams of other
        // kinds.
        host.datagrams.clear();
        return out;
    }

    // Declared before the host, so the folder is made first and is removed only after the host is
    // gone. The agent pointer comes last because it is read from the host.
    TempFolder folder;
    ScriptedHost host;
    imps_agent* a = host.agent();
};

TEST_F(Voice, SpeechSendsPacketsEndMarksAndTheEndLink) {
    imps_dorlan_session* s = imps_dorlan_session_add(a);
    imps_dorlan_session_add_participant(a, s, "b@krvn", nullptr, nullptr, 0);
    // These two counters become the session and message numbers of the outgoing packets, hence 12
    // and 34 in the expected headers and file name.
    a->random_id = 12;
    a->msg_counter = 34;
    std::snprintf(a->session_key, sizeof a->session_key, "k");
    imps_msg* msg = imps_dorlan_session_begin_speech(a, s);
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(host.TakeSent().find("xtype='pocbegin'"), std::string::npos);
    std::string frames;
    // 25 frames of 32 bytes are 800 bytes. A full packet holds ten frames, or 320 bytes, so two
    // packets go out at once and five frames wait for the end of speech.
    for (int i = 0; i < 25; ++i) {
        frames += Packet(i);
    }
    EXPECT_EQ(imps_speech(a, reinterpret_cast<const uint8_t*>(frames.data()), static_cast<int>(frames.size())), 2);
    ASSERT_EQ(host.datagrams.size(), 2u);
    EXPECT_EQ(host.datagrams[0].host, "10.0.0.5");
    EXPECT_EQ(host.datagrams[0].port, 4000);
    EXPECT_EQ(host.datagrams[0].bytes.substr(0, 14), Be32(12) + Be32(1) + '\x01' + Be16(34) + '\0' + Be16(320));
    EXPECT_EQ(host.datagrams[1].bytes.size(), 14u + 320);
    EXPECT_EQ(imps_end_speech(a), msg);
    ASSERT_EQ(host.datagrams.size(), 5u);
    // The five frames left over make packet 3 with 160 bytes; the end mark follows as packet 4
    // without data, sent twice.
    EXPECT_EQ(host.datagrams[2].bytes.size(), 14u + 160);
    EXPECT_EQ(host.datagrams[3].bytes, Be32(12) + Be32(4) + '\x01' + Be16(34) + '\0' + Be16(0));
    EXPECT_EQ(host.datagrams[4].bytes, host.datagrams[3].bytes);
    const std::string sent = host.TakeSent();
    EXPECT_NE(sent.find("xtype='pocend'"), std::string::npos);
    EXPECT_NE(sent.find("sequence_id=4"), std::string::npos);
    EXPECT_EQ(msg->type, IMPS_MSG_COMPLETE_AUDIO);
    // 6 bytes of file header and the 800 bytes of frames.
    EXPECT_EQ(folder.Read("data/0503_12_34.amr").size(), 6u + 800);
    // The server confirms packet 1 and reports the end: packets 2 and 3 go again, then the end mark.
    host.datagrams.clear();
    // Kind 2 confirms a packet. With a last byte of 0 it settles packet 1 and nothing is sent in
    // return; with 1, as in the next datagram, it triggers the repeat of what is unconfirmed.
    Datagram(Be32(12) + Be32(1) + '\x02' + Be16(34) + '\0');
    EXPECT_TRUE(host.datagrams.empty());
    Datagram(Be32(12) + Be32(4) + '\x02' + Be16(34) + '\x01');
    ASSERT_EQ(host.datagrams.size(), 3u);
    EXPECT_EQ(host.datagrams[0].bytes.substr(4, 4), Be32(2));
    EXPECT_EQ(host.datagrams[1].bytes.substr(4, 4), Be32(3));
    EXPECT_EQ(host.datagrams[2].bytes, Be32(12) + Be32(4) + '\x01' + Be16(34) + '\0' + Be16(0));
}

TEST_F(Voice, DownloadRequestsMissingPacketsAndWritesTheFile) {
    Announce("10.0.0.5:5000");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].type, IMPS_MSG_UNCOMPLETE_AUDIO);
    EXPECT_EQ(host.messages[0].link, "data/0503_12_34.amr");
    ASSERT_EQ(host.datagrams.size(), 2u);
    EXPECT_EQ(host.datagrams[0].host, "10.0.0.5");
    EXPECT_EQ(host.datagrams[0].port, 5000);
    // The length 12 is given explicitly because the literal contains zero bytes and would
    // otherwise end at the first one. It asks for packet 0 of session 12, message 34 (hex 22).
    EXPECT_EQ(host.datagrams[0].bytes, std::string("\x00\x00\x00\x0C\x00\x00\x00\x00\x03\x00\x22\x00", 12));
    // Discards the two opening requests so the loop counts only those caused by gaps.
    Requests();
    std::vector<int> asked_at;
    for (int n = 1; n <= 12; ++n) {
        if (n == 3 || n == 5) {
            continue;
        }
        Datagram(PeerData(n, Packet(n)));
        if (!Requests().empty()) {
            asked_at.push_back(n);
        }
    }
    // Packets 3 and 5 are held back. A request follows five numbers after each gap: on packet 8
    // for the first and on packet 10 for the second.
    EXPECT_EQ(asked_at, (std::vector<int>{8, 10}));
    // A data packet without data marks the end. Number 13 tells the agent that 12 packets exist,
    // and it asks for both missing ones at once.
    Datagram(PeerData(13, ""));
    EXPECT_EQ(Requests(), (std::vector<int>{3, 5}));
    Datagram(PeerData(3, Packet(3), 1));  // another format mark: ignored
    Datagram(PeerData(600, Packet(6)));   // beyond the packet range: ignored
    Datagram(PeerData(4, Packet(4)).substr(0, 20));  // shorter than its data length: ignored
    // The message is still unfinished, so none of the three bad datagrams filled a gap.
    EXPECT_EQ(host.messages.size(), 1u);
    Datagram(PeerData(3, Packet(3)));
    Datagram(PeerData(5, Packet(5)));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1].type, IMPS_MSG_COMPLETE_AUDIO);
    std::string expected = "#!AMR\n";
    for (int n = 1; n <= 12; ++n) {
        expected += Packet(n);
    }
    EXPECT_EQ(folder.Read("data/0503_12_34.amr"), expected);
    // The file holds all 12 packets, but the host was given audio ten times, as many as arrived
    // before the end mark.
    EXPECT_EQ(host.audio.size(), 10u);
}

TEST_F(Voice, QueueTurnsWatchdogAndForeignHosts) {
    Announce("10.9.9.9:5000");  // not the voice server: reported, nothing downloaded
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.datagrams.empty());
    EXPECT_EQ(a->audio_sessions->count, 0);

    Announce("10.0.0.5:5000");
    Announce("10.0.0.5:5001", 13, 35);
    // Both datagrams belong to the first download; the second announcement waits its turn.
    EXPECT_EQ(host.datagrams.size(), 2u);
    EXPECT_EQ(host.datagrams[0].port, 5000);
    host.datagrams.clear();
    Datagram(PeerData(1, Packet(1)));
    // Nine seconds of silence are still tolerated; ten more on the same fake clock end the first
    // download.
    ScriptedHost::now += 9;
    host.Tick();
    EXPECT_TRUE(host.datagrams.empty());
    ScriptedHost::now += 10;
    host.Tick();
    ASSERT_EQ(host.datagrams.size(), 2u);  // the first ended with what it had; the second starts
    EXPECT_EQ(host.datagrams[0].port, 5001);
    EXPECT_EQ(host.messages[2].type, IMPS_MSG_COMPLETE_AUDIO);

    // Destroying the message of the running download drops it from the queue and the cache.
    imps_inbox_clear_list(a->inbox, 1);
    EXPECT_EQ(a->audio_recv_cache->msg, nullptr);
    EXPECT_EQ(a->audio_sessions->count, 0);
    // A late packet for the destroyed download must find nothing to write to, and dropping the
    // head of an empty queue must leave the count at 0.
    Datagram(Be32(13) + Be32(1) + '\x04' + Be16(35) + '\0' + Be16(1) + "x");
    imps_sesslist_drop_first(a->audio_sessions);
    EXPECT_EQ(a->audio_sessions->count, 0);

    imps_sesslist list;
    imps_sesslist_init(&list);
    // A null message is accepted as an entry here; the point is the fixed capacity, where one
    // entry beyond it is refused with -1.
    for (int i = 0; i < IMPS_SESSLIST_SIZE; ++i) {
        EXPECT_EQ(imps_sesslist_add(&list, nullptr, "1.2.3.4", 1), 0);
    }
    EXPECT_EQ(imps_sesslist_add(&list, nullptr, "1.2.3.4", 1), -1);
}

TEST_F(Voice, CacheRulesAndTheQcpFile) {
    imps_audio_cache* c = a->audio_send_cache;
    imps_msg* m = static_cast<imps_msg*>(imps_malloc(sizeof(imps_msg)));
    m->ptt_session_id = 12;
    m->ptt_message_id = 34;
    imps_audio_cache_open(c, m);
    c->codec = 1;
    // 35 bytes a frame and ten frames a packet, so 350 bytes. The filler letter keeps the audio
    // from containing a chunk name that the searches below look for.
    const std::string frame = std::string(1, '\x04') + std::string(34, 'q');
    std::string packet;
    for (int i = 0; i < 10; ++i) {
        packet += frame;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
    // Numbers past the packet range are turned away by store, ack and missing alike with 0, and so
    // is a block of 70000 bytes, more than a 16-bit length can express.
    EXPECT_EQ(imps_audio_cache_store(c, bytes, 350, 512), 0);
    EXPECT_EQ(imps_audio_cache_ack(c, 600), 0);
    EXPECT_EQ(imps_audio_cache_missing(c, 600), 0);
    std::vector<uint8_t> huge(70000, 1);
    EXPECT_EQ(imps_audio_cache_store(c, huge.data(), 70000, 1), 0);
    for (int i = 1; i <= 11; ++i) {
        EXPECT_EQ(imps_audio_cache_put_sent(c, bytes, 350, i), i);
    }
    // A packet number already stored is refused, so the totals below count 11 packets.
    EXPECT_EQ(imps_audio_cache_put_sent(c, bytes, 350, 11), 0);
    // 11 packets of ten frames are 110 frames, and the size comes to two units for each frame.
    EXPECT_EQ(m->size, 220);
    imps_audio_cache_close(c);
    const std::string file = folder.Read("data/0503_12_34.qcp");
    ASSERT_GT(file.size(), 8u);
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(file[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(file[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(file[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(file[at + 3])) << 24;
    };
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(4) + 8, file.size());
    // The chunks follow one another and add up to the file.
    size_t at = 12;
    std::vector<std::string> chunks;
    while (at + 8 <= file.size()) {
        chunks.push_back(file.substr(at, 4));
        // Steps over the 8-byte chunk header and the data, plus one byte when the length is odd,
        // since RIFF chunks start at even offsets.
        at += 8 + le32(at + 4) + (le32(at + 4) % 2);
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(chunks, (std::vector<std::string>{"fmt ", "vrat", "data", "offs"}));
    const size_t vrat = file.find("vrat");
    EXPECT_EQ(le32(vrat + 12), 110u);
    const size_t offs = file.find("offs");
    EXPECT_EQ(le32(offs + 4), 16u);
    EXPECT_EQ(le32(offs + 12), 2u);
    // The offsets mark every 50th frame: 50 * 35 = 1750 and 100 * 35 = 3500. With 110 frames there
    // are two of them, and the chunk is 4 + 4 + 2 * 4 = 16 bytes long.
    EXPECT_EQ(le32(offs + 16), 1750u);
    EXPECT_EQ(le32(offs + 20), 3500u);
    const size_t fmt = file.find("fmt ");
    EXPECT_EQ(le32(fmt + 4), 150u);
    EXPECT_EQ(file.substr(fmt + 10, 4), std::string("\x41\x6D\x7F\x5E", 4));
    EXPECT_EQ(file.substr(fmt + 28, 9), "Qcelp 13K");
    imps_audio_cache_close(c);  // a second close does nothing
    // The cache was opened on this message, so it is reset before the message is destroyed.
    imps_audio_cache_reset(c);
    imps_msg_destroy(m);
}

}  // namespace
