/*
 * Follows received data from raw bytes to the handlers: packets are classified, matched against
 * the routing rules, and fed through the HTTP and TCP receive paths in awkward chunks. Server-time
 * stanzas serve as probes, since the value in each comes back as a notification and shows which
 * stanzas got through and in what order. The receive tests need an opened stream before any
 * stanza, so they feed the stream header first or let the fixture do it. Malformed input is
 * expected to be dropped or to end the stream, after which a new answer or login must work again.
 */
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_lzw.h"
#include "pylink/imps/imps_rule_filter.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

// The root element is left open on purpose, as stanzas are read as children of a stream that is
// still running.
const char kStreamStart[] =
    "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client' id='1'>";

// Builds one complete stanza whose value can be recognised in the host's notifications, so tests
// can count stanzas and check their order.
std::string ServerTime(const std::string& value) {
    return "<iq type='result'><query xmlns='jabber:iq:servertime'><nowtime>" + value + "</nowtime></query></iq>";
}

struct TreeDeleter {
    void operator()(iks* x) const { iks_delete(x); }
};
using Tree = std::unique_ptr<iks, TreeDeleter>;

// The error code is dropped, as malformed text already shows as a null tree, and callers that need
// to can assert on that.
Tree Parse(const std::string& xml) {
    int err = 0;
    return Tree(iks_tree(xml.c_str(), xml.size(), &err));
}

TEST(Packet, ClassificationTable) {
    // The numbers are written out so that a renumbered constant is noticed. A presence without a
    // show, or with an unknown one, gets 1, but an unavailable presence gets 0 even if it contains
    // a show. Subscription presences become type 4 instead of 2. The namespace is taken from the
    // query child, even when another child comes before it.
    const struct {
        const char* xml;
        int type, subtype, show;
        const char* ns;
    } cases[] = {
        {"<message type='chat'/>", 1, 2, 0, nullptr},
        {"<message type='remind'/>", 1, 15, 0, nullptr},
        {"<message type='offchat'/>", 1, 16, 0, nullptr},
        {"<message/>", 1, 0, 0, nullptr},
        {"<presence type='unavailable'><show>busy</show></presence>", 2, 25, 0, nullptr},
        {"<presence><show>busy</show></presence>", 2, 25, 6, nullptr},
        {"<presence/>", 2, 25, 1, nullptr},
        {"<presence><show>strange</show></presence>", 2, 25, 1, nullptr},
        {"<presence type='probe'><show>hide</show></presence>", 2, 25, 7, nullptr},
        {"<presence type='subscribed'/>", 4, 21, 0, nullptr},
        {"<presence type='error'/>", 4, 1, 0, nullptr},
        {"<iq type='result'><a/><query xmlns='jabber:iq:roster'/></iq>", 3, 19, 0, "jabber:iq:roster"},
        {"<iq type='set'/>", 3, 18, 0, nullptr},
        {"<unknown/>", 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        Tree x = Parse(c.xml);
        ASSERT_TRUE(x) << c.xml;
        imps_packet* p = imps_packet_new(x.get());
        EXPECT_EQ(p->type, c.type) << c.xml;
        EXPECT_EQ(p->subtype, c.subtype) << c.xml;
        EXPECT_EQ(p->show, c.show) << c.xml;
        // This comparison accepts two nulls as equal, so rows without a namespace need no special
        // case.
        EXPECT_STREQ(p->ns, c.ns) << c.xml;
    }
    Tree x = Parse("<iq from='jabber:user@ecard.imps/r' id='7'/>");
    imps_packet* p = imps_packet_new(x.get());
    // Both the "jabber:" prefix and the resource after the slash have to be gone.
    EXPECT_STREQ(p->from->partial, "user@ecard.imps");
    EXPECT_STREQ(p->id, "7");
}

TEST(Builders, StanzaShapes) {
    // Stanzas and their printed text all come from this one stack and are released together at the
    // end, so nothing built here is deleted separately.
    ikstack* s = iks_stack_new(1024, 1024);
    auto str = [&](iks* x) { return std::string(iks_string(s, x)); };
    EXPECT_EQ(str(imps_make_msg(2, "a@krvn", "hi", s)), "<message type='chat' to='a@krvn'><body>hi</body></message>");
    // Type 15 is understood when received, but the builder writes no type attribute for it, and a
    // null recipient or body is left out as well.
    EXPECT_EQ(str(imps_make_msg(15, nullptr, nullptr, s)), "<message/>");
    EXPECT_EQ(str(imps_make_s10n(24, "b", "x", s)), "<presence type='probe' to='b'><status>x</status></presence>");
    EXPECT_EQ(str(imps_make_pres(0, "Offline", s)), "<presence type='unavailable'><status>Offline</status></presence>");
    // Building is not the mirror of reading: show 6 is written as "dnd" here, while the
    // classification table reads "busy" as 6.
    EXPECT_EQ(str(imps_make_pres(6, nullptr, s)), "<presence type='available'><show>dnd</show></presence>");
    EXPECT_EQ(str(imps_make_pres(9, nullptr, s)), "<presence type='available'><show>online</show></presence>");
    EXPECT_EQ(str(imps_make_iq(17, "jabber:iq:servertime", s)),
              "<iq type='get'><query xmlns='jabber:iq:servertime'/></iq>");
    EXPECT_EQ(imps_show_text(0), nullptr);
    EXPECT_STREQ(imps_show_text(7), "iv");
    EXPECT_STREQ(imps_show_text(4), "away");
    iks_stack_delete(s);
}

// One stanza per namespace rule: the rule tried first is the rule's own (or the earlier one of two equal rules).
TEST(Routing, NamespaceRulesPickTheirHandlerInScoreOrder) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    // Pins the number of rules, because the fixed positions 0, 4, 11 and 17 used below lose their
    // meaning when rules are added or moved.
    ASSERT_EQ(a->filter->rules.size(), 49u);
    for (size_t i = 0; i < a->filter->rules.size(); ++i) {
        // The stanza is derived from the rule itself, so the loop asks of every rule whether a
        // stanza made for it really gets there first.
        const imps_rule& rule = a->filter->rules[i];
        std::string xml;
        if (rule.type == IMPS_PAK_PRESENCE) {
            xml = "<presence from='x@krvn'/>";
        } else if (rule.type == IMPS_PAK_S10N) {
            xml = "<presence type='subscribe' from='x@krvn'/>";
        } else {
            // Rules whose subtype is neither set nor result are tried with a get.
            const char* type = rule.subtype == IMPS_TYPE_SET ? "set" : rule.subtype == IMPS_TYPE_RESULT ? "result" : "get";
            xml = std::string("<iq type='") + type + "' from='x@krvn'><query xmlns='" + rule.ns + "'/></iq>";
        }
        Tree x = Parse(xml);
        imps_packet* p = imps_packet_new(x.get());
        const std::vector<int> order = imps_rule_filter_candidates(a->filter, p);
        // Checked before the first element is read, since indexing an empty vector is undefined.
        ASSERT_FALSE(order.empty()) << xml;
        size_t expected_first = i;
        if (i == 4) {
            expected_first = 0;  // "jabber:iq:newgroup" again: reached only when the first rule passes
            EXPECT_EQ(order, (std::vector<int>{0, 4}));
        }
        EXPECT_EQ(order[0], static_cast<int>(expected_first)) << "rule " << i + 1 << " " << xml;
    }
    // An iq set in "jabber:iq:pmt" scores above the any-subtype rule.
    Tree x = Parse("<iq type='set'><query xmlns='jabber:iq:pmt'/></iq>");
    // Both rules fit a set, and the one that also names the subtype comes first. The get that
    // follows reaches only rule 11.
    EXPECT_EQ(imps_rule_filter_candidates(a->filter, imps_packet_new(x.get())), (std::vector<int>{17, 11}));
    x = Parse("<iq type='get'><query xmlns='jabber:iq:pmt'/></iq>");
    EXPECT_EQ(imps_rule_filter_candidates(a->filter, imps_packet_new(x.get())), (std::vector<int>{11}));
    x = Parse("<iq type='get'><query xmlns='jabber:iq:nothing'/></iq>");
    EXPECT_TRUE(imps_rule_filter_candidates(a->filter, imps_packet_new(x.get())).empty());
}

TEST(Routing, OwnFilterEntriesMatchTypeSubtypeNamespaceAndSender) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    // The agent's own filter table is separate from the scored rules: the look-up gives the index
    // of a matching entry, or -1.
    EXPECT_EQ(imps_agent_filter_init(a), 15);
    for (int i = 0; i < 15; ++i) {
        const imps_filter_entry& e = a->filters[i];
        // Entries without a sender of their own still get one in the stanza, because a stanza that
        // has no sender matches nothing, as the first of the misses shows.
        std::string sender = "x@krvn";
        if (e.sender != nullptr) {
            sender = e.sender;
        }
        const std::string xml = std::string("<iq type='") + (e.subtype == IMPS_TYPE_SET ? "set" : "result") +
                                "' from='" + sender + "'><query xmlns='" + e.ns + "'/></iq>";
        Tree x = Parse(xml);
        EXPECT_EQ(imps_agent_filter_find(a, imps_packet_new(x.get())), i) << xml;
    }
    // Each stanza departs from a matching one in a single respect. The sender cases matter most:
    // the name has to be equal, so neither a user at the service nor a longer name containing it
    // is accepted.
    const char* misses[] = {
        "<iq type='result'><query xmlns='jabber:x:clusterlist'/></iq>",                     // no sender
        "<iq type='get' from='x@krvn'><query xmlns='jabber:x:clusterlist'/></iq>",          // other subtype
        "<iq type='result' from='x@other'><query xmlns='jabber:iq:newsearch'/></iq>",       // other sender
        "<iq type='result' from='x@search.imps'><query xmlns='jabber:iq:newsearch'/></iq>", // not the service
        "<iq type='result' from='search.imps.x'><query xmlns='jabber:iq:newsearch'/></iq>", // only contains it
        "<iq type='set' from='x@krvn'/>",                                                    // no namespace
    };
    for (const char* xml : misses) {
        Tree x = Parse(xml);
        EXPECT_EQ(imps_agent_filter_find(a, imps_packet_new(x.get())), -1) << xml;
    }
    // There is nothing to compare afterwards; the call merely has to return without writing past
    // the table.
    imps_agent_filter_set(a, 30, 3, 19, nullptr, nullptr, nullptr, nullptr);  // outside the table: ignored
}

TEST(Routing, RuleFilterTriesTheNextBestWhenAHandlerPasses) {
    imps_rule_filter* f = imps_rule_filter_new();
    std::vector<int> calls;
    // Holds what a handler needs to know about itself: where to record the call, under which
    // number, and whether to claim the packet. It travels through the rule's user pointer, since
    // the handler is a plain function without captures.
    struct Ctx {
        std::vector<int>* calls;
        int id;
        int eat;
    };
    Ctx c1{&calls, 1, 0}, c2{&calls, 2, 1}, c3{&calls, 3, 1}, c4{&calls, 4, 1};
    auto handler = [](void* user, imps_packet*) {
        auto* c = static_cast<Ctx*>(user);
        c->calls->push_back(c->id);
        return c->eat;
    };
    imps_rule_filter_add(f, imps_rule{3, 18, "ns", nullptr, nullptr, handler, &c1});       // best, passes
    imps_rule_filter_add(f, imps_rule{3, 0, "ns", nullptr, nullptr, handler, &c2});        // equal to the next
    imps_rule_filter_add(f, imps_rule{3, 0, "ns", nullptr, nullptr, handler, &c3});
    imps_rule_filter_add(f, imps_rule{3, 0, "ns", nullptr, "other", handler, &c4});        // id mismatch: 0
    Tree x = Parse("<iq type='set' id='7'><query xmlns='ns'/></iq>");
    // The first handler returns 0 and so passes the packet on, and the second returns 1 and ends
    // the search. The third has the same score as the second but was added later, so it is never
    // called, and the fourth is ruled out by its id.
    EXPECT_EQ(imps_rule_filter_packet(f, imps_packet_new(x.get())), 1);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    imps_rule_filter_delete(f);
}

// An HTTP agent in session, whose answers carry stanzas.
class HttpReceive : public ::testing::Test {
protected:
    // Puts the agent into a running session without a login by setting the session id and the open
    // flag directly. Feeding the stream header then places the parser inside the root element. The
    // notifications and the count of finished answers are cleared last, because that first answer
    // already affects them.
    void SetUp() override {
        a = host.agent();
        imps_use_http_transport(a, true);
        imps_str_set(&a->sid, "S1");
        a->stream_open = 1;
        host.Feed(pylink_test::HttpAnswer(kStreamStart));
        host.notifications.clear();
        host.jparse_done = 0;
    }
    // Keeps only the server-time values, so other notifications raised along the way do not
    // disturb the comparisons.
    std::vector<std::string> Times() const {
        std::vector<std::string> out;
        for (const auto& n : host.notifications) {
            if (n.first == IMPS_NOTIFY_SERVER_TIME) {
                out.push_back(n.second);
            }
        }
        return out;
    }
    ScriptedHost host;
    imps_agent* a = nullptr;
};

TEST_F(HttpReceive, AnswerSplitAcrossChunksIsParsedAndDoneOnce) {
    const std::string answer = pylink_test::HttpAnswer(ServerTime("1") + ServerTime("2"));
    // Steps of 37 move the cut through the whole answer without trying every position.
    for (size_t split = 1; split < answer.size(); split += 37) {
        host.notifications.clear();
        host.jparse_done = 0;
        // The 4 covers the blank line, so this is the offset of the first body byte. A split of
        // 38, for example, sends 18 body bytes along with the header.
        const size_t header = answer.find("\r\n\r\n") + 4;
        // The header block arrives whole; the body in two further chunks.
        host.Feed(answer, {header + split % 20, split});
        EXPECT_EQ(Times(), (std::vector<std::string>{"1", "2"})) << split;
        // The answer is finished once, when its last body byte has arrived, and not once per
        // chunk.
        EXPECT_EQ(host.jparse_done, 1) << split;
        EXPECT_EQ(a->http_sent_tick, 0);
    }
}

// The body is cut into units of 128 cipher bytes, each deciphered on its own.
std::string EncipherUnits(const std::string& key, const std::vector<std::string>& plain_units) {
    // Each unit is padded separately, which adds eight bytes to a text whose length is a multiple
    // of eight. Plain units of 120 bytes therefore become the 128-byte units that the receiver
    // cuts the body into.
    std::string body;
    for (const std::string& unit : plain_units) {
        std::vector<uint8_t> out(unit.size() + 8);
        const int n = imps_des3_encrypt(key.c_str(), 32, unit.c_str(), out.data());
        body.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
    }
    return body;
}

TEST_F(HttpReceive, EncipheredAnswerInTwoChunks) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    imps_use_http_encryption(a, true);
    // The key must be in place before the answer is fed, since the agent deciphers with its stored
    // client key.
    std::snprintf(a->client_key, sizeof a->client_key, "%s", key.c_str());
    std::string xml = ServerTime("enciphered") + ServerTime(std::string(80, 'x')) + "<iq type='result'/>";
    xml.resize(120 + 120 + 40, ' ');
    // The cuts ignore the stanza boundaries: the second stanza starts in the first unit and ends
    // in the third, so the deciphered units have to be joined into one text before it can be read.
    // The last 40 bytes become 48.
    const std::string body = EncipherUnits(key, {xml.substr(0, 120), xml.substr(120, 120), xml.substr(240)});
    ASSERT_EQ(body.size(), 128u + 128u + 48u);
    const std::string answer = pylink_test::HttpAnswer(body, "Encryption-Flag: yes\r\n");
    const size_t header = answer.size() - body.size();
    // The first chunk ends 100 bytes into the body, before the first 128-byte unit is complete.
    // Those bytes have to be kept until the second chunk brings the rest.
    host.Feed(answer, {header + 100});
    EXPECT_EQ(Times(), (std::vector<std::string>{"enciphered", std::string(80, 'x')}));
    EXPECT_EQ(host.jparse_done, 1);
}

TEST_F(HttpReceive, MalformedEncipheredUnitsAreDropped) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    imps_use_http_encryption(a, true);
    std::snprintf(a->client_key, sizeof a->client_key, "%s", key.c_str());
    const std::string good = EncipherUnits(key, {ServerTime("ok")});
    // The single unit must not be longer than 128 bytes, or the receiver would cut it in the wrong
    // place.
    ASSERT_LE(good.size(), 128u);
    // A 300-byte body in 100 + 200 bytes: units of 128, 128 and 44 bytes; the last cannot be cipher text.
    std::string xml = ServerTime("first two units");
    xml.resize(240, ' ');
    // The 44 trailing bytes are no multiple of eight, so they cannot be cipher text whatever the
    // key is.
    const std::string body = EncipherUnits(key, {xml.substr(0, 120), xml.substr(120)}) + std::string(44, 'z');
    ASSERT_EQ(body.size(), 300u);
    const std::string answer = pylink_test::HttpAnswer(body, "Encryption-Flag: yes\r\n");
    host.Feed(answer, {answer.size() - 200});
    // The two good units before the bad one are still used, and the answer still counts as
    // finished, so the next exchange is not held up.
    EXPECT_EQ(Times(), (std::vector<std::string>{"first two units"}));
    EXPECT_TRUE(host.DebugContains("malformed enciphered unit of 44 bytes"));
    EXPECT_EQ(host.jparse_done, 1);
    host.notifications.clear();
    // A unit whose padding is wrong (deciphered under another key).
    const std::string other = EncipherUnits("FFEEDDCCBBAA99887766554433221100", {std::string(100, ' ')});
    host.Feed(pylink_test::HttpAnswer(other, "Encryption-Flag: yes\r\n"));
    // The 100 spaces were padded to 104 bytes. The length is valid this time, and it is the
    // padding check after deciphering that rejects the unit.
    EXPECT_TRUE(host.DebugContains("malformed enciphered unit of 104 bytes"));
    EXPECT_TRUE(Times().empty());
    // A good answer after the two bad ones shows that nothing of the dropped units stayed behind.
    host.Feed(pylink_test::HttpAnswer(good, "Encryption-Flag: yes\r\n"));
    EXPECT_EQ(Times(), (std::vector<std::string>{"ok"}));
}

TEST_F(HttpReceive, NonSuccessStatusIsAFailedExchangeNotStanzas) {
    // The body is a perfectly good stanza, so only the status line can be the reason for ignoring
    // it. The exchange is still marked as finished.
    host.Feed(pylink_test::HttpAnswer(ServerTime("no"), "", "500 Internal Server Error"));
    EXPECT_TRUE(Times().empty());
    EXPECT_EQ(host.jparse_done, 1);
    host.Feed(pylink_test::HttpAnswer(ServerTime("yes")));
    EXPECT_EQ(Times(), (std::vector<std::string>{"yes"}));
}

TEST_F(HttpReceive, AnswerWhoseHeaderIsSplitIsDroppedWhole) {
    const std::string answer = pylink_test::HttpAnswer(ServerTime("lost"));
    // Twenty bytes end inside the header block. Neither that piece nor the remainder with the body
    // may be read as stanzas.
    host.Feed(answer, {20});
    EXPECT_TRUE(host.DebugContains("imps_agent_jparse007"));
    EXPECT_TRUE(Times().empty());
    host.Feed(pylink_test::HttpAnswer(ServerTime("next")));
    EXPECT_EQ(Times(), (std::vector<std::string>{"next"}));  // the stream is intact
}

TEST_F(HttpReceive, SidUpdateIsStoredAndOtherNodesDispatched) {
    // The session update is handled on its own and kept in sid_update, while the stanza next to it
    // goes through the normal dispatch.
    host.Feed(pylink_test::HttpAnswer("<sidupdate>S2</sidupdate>" + ServerTime("t")));
    EXPECT_STREQ(a->sid_update, "S2");
    EXPECT_EQ(Times(), (std::vector<std::string>{"t"}));
    // After XML decoding this value contains a plain ampersand, so it is refused and the earlier
    // one stays.
    host.Feed(pylink_test::HttpAnswer("<sidupdate>S2&amp;x=1</sidupdate>"));  // would change the request line
    EXPECT_STREQ(a->sid_update, "S2");
}

std::string Frames(imps_lzw* enc, const std::string& text) {
    // Sized for the worst case: one twelve-bit code per character, two extra codes, and two bytes
    // for the frame length. Ten characters give 12 * 12 / 8 + 2, which is 20 bytes.
    std::vector<uint8_t> out(12 * (text.size() + 2) / 8 + 2);
    const int n = imps_lzw_compress(enc, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()));
    return std::string(out.begin(), out.begin() + n);
}

TEST(TcpReceive, LzwFramesInArbitraryChunks) {
    // A single encoder produces all the frames in the order in which they are later fed.
    imps_lzw* enc = nullptr;
    ASSERT_EQ(imps_lzw_new(&enc), 0);
    std::string wire = Frames(enc, kStreamStart);
    wire += std::string(2, '\0');  // keep-alive frame
    for (int i = 0; i < 20; ++i) {
        wire += Frames(enc, ServerTime(std::to_string(i)));
    }
    imps_lzw_delete(enc);
    std::mt19937 rng(3);
    // Every round uses a new host but continues the same random sequence, so the same bytes arrive
    // in five different divisions.
    for (int round = 0; round < 5; ++round) {
        ScriptedHost host;
        imps_use_tcp_lzw_compression(host.agent(), true);
        std::vector<size_t> chunks;
        for (size_t used = 0; used < wire.size();) {
            // Sizes run from 1 to 40 bytes, which also splits the two-byte frame length now and
            // then. The last size may reach beyond the end of the data.
            chunks.push_back(1 + rng() % 40);
            used += chunks.back();
        }
        host.Feed(wire, chunks);
        ASSERT_EQ(host.notifications.size(), 20u) << round;
        EXPECT_EQ(host.notifications[19].second, "19");
        EXPECT_TRUE(host.errors.empty());
    }
}

// The compression is valid and only the text inside is broken, so the failure has to come from the
// XML parser after the frame was unpacked.
std::string BrokenXmlFrame() {
    imps_lzw* enc = nullptr;
    imps_lzw_new(&enc);
    const std::string frame = Frames(enc, "<a><<<</b>");
    imps_lzw_delete(enc);
    return frame;
}

TEST(TcpReceive, MalformedInputIsRejectedCleanly) {
    // A null expectation means that the case only has to be survived without a particular answer.
    // The frame length has its high byte first: 0x1000 announces 4096 bytes, 0x0040 announces 64
    // although three follow, and 0x0006 fits its six bytes of garbage. The explicit string lengths
    // are needed because these bytes include zeros.
    const struct {
        const char* what;
        bool lzw;
        std::string bytes;
        const char* expect_sent;
        const char* expect_error;
    } cases[] = {
        {"broken xml", false, std::string(kStreamStart) + "<iq><<</iq>", "</stream:stream>", nullptr},
        {"huge frame length", true, std::string("\x10\x00", 2) + "xxxx", nullptr, "krvn 506"},
        {"truncated frame", true, std::string("\x00\x40", 2) + "abc", nullptr, nullptr},
        {"garbage frame", true, std::string("\x00\x06", 2) + "\xff\xfe\x01\x02\x03\x04", nullptr, nullptr},
        {"frame of broken xml", true, BrokenXmlFrame(), "</stream:stream>", nullptr},
        {"unclosed element beyond the stanza limit", false,
         std::string(kStreamStart) + "<message><body>" + std::string(1100000, 'a'), "</stream:stream>", nullptr},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        if (c.lzw) {
            imps_use_tcp_lzw_compression(host.agent(), true);
        }
        // In pieces of 4096 bytes the endless element grows over many calls, so the limit has to
        // count what has been collected and not the size of one chunk.
        host.FeedEvery(c.bytes, 4096);
        const std::string sent = host.TakeSent();
        if (c.expect_sent != nullptr) {
            EXPECT_TRUE(host.DebugContains("result = IKS_BADXML")) << c.what;
            if (c.lzw) {
                EXPECT_FALSE(sent.empty()) << c.what;  // the stream end leaves compressed
            } else {
                EXPECT_NE(sent.find(c.expect_sent), std::string::npos) << c.what;
            }
        }
        if (c.expect_error != nullptr) {
            ASSERT_EQ(host.errors.size(), 1u) << c.what;
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(host.errors[0].rfind(c.expect_error, 0), 0u) << c.what;
        }
    }
}

// The first fatal error ends the stream once: the rest of a broken stream raises nothing more, and the received
// bytes (which may carry credentials) stay out of the log. A new login reads a fresh stream again.
TEST(TcpReceive, FirstFatalErrorEndsTheStreamOnce) {
    // Long enough for more than a hundred further chunks after the error, each of which would be a
    // chance to report it again.
    const std::string garbage(64 * 1024, 'x');
    const struct {
        const char* what;
        bool lzw;
        std::string bytes;
    } cases[] = {
        {"broken xml", false, std::string(kStreamStart) + "<iq><<</iq><iq password='hunter2'/>" + garbage},
        {"huge frame length", true, std::string("\x10\x00", 2) + "password=hunter2" + garbage},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        if (c.lzw) {
            imps_use_tcp_lzw_compression(host.agent(), true);
        }
        host.FeedEvery(c.bytes, 512);
        // The same bytes a second time must raise nothing either, as the stream has already ended.
        host.FeedEvery(c.bytes, 512);
        const auto count = [&](const std::string& text) {
            return std::count_if(host.debug.begin(), host.debug.end(),
                                 [&](const std::string& d) { return d.find(text) != std::string::npos; });
        };
        // One case fails in the XML parser and logs a line, the other fails at the frame length
        // and reports an error. Adding both counts lets one check demand exactly one report in
        // total.
        EXPECT_EQ(count("result = IKS_BADXML") + static_cast<long>(host.errors.size()), 1) << c.what;
        EXPECT_EQ(count("hunter2"), 0) << c.what;
        host.TakeSent();

        // The new stream below is fed as plain text, so compression has to be off for both cases.
        imps_use_tcp_lzw_compression(host.agent(), false);
        ASSERT_GE(imps_login(host.agent(), "pw", 0), 0) << c.what;
        host.TakeSent();
        // Taken after the login, so that notifications from the error or the login itself are not
        // counted.
        const size_t before = host.notifications.size();
        host.Feed(std::string(kStreamStart) + ServerTime("1"));
        EXPECT_EQ(host.notifications.size(), before + 1) << c.what;
    }
}

TEST(TcpReceive, ManySmallStanzasInOneLargeChunkAreNotMistakenForAHugeOne) {
    ScriptedHost host;
    std::string wire = kStreamStart;
    for (int i = 0; i < 15000; ++i) {
        wire += ServerTime(std::to_string(i));
    }
    // Makes sure that the data is really over a mebibyte, while a single stanza has only about 90
    // bytes. A limit applied to the whole chunk would wrongly end the stream here.
    ASSERT_GT(wire.size(), 1u << 20);
    host.Feed(wire);
    EXPECT_EQ(host.notifications.size(), 15000u);
    EXPECT_FALSE(host.DebugContains("IKS_BADXML"));
}

TEST(HttpReceiveMalformed, HeaderWithoutBlankLineOrWithAbsurdLengthIsHandled) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_use_http_transport(a, true);
    host.Feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n");
    EXPECT_TRUE(host.DebugContains("imps_agent_jparse007"));
    host.Feed("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n<x");
    // A length too large for a 64-bit number must not wrap round to zero or below, and the agent
    // keeps waiting for more body.
    EXPECT_GT(a->http_remaining, 0);
    host.Feed("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n");
    // A negative length is treated as an empty body.
    EXPECT_EQ(a->http_content_length, 0);
}

TEST(StreamHeader, HttpHeaderSetsSessionAndKeyAndSendsAuthentication) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    imps_use_http_transport(a, true);
    imps_agent_set_domain_name(a, "krvn");
    imps_agent_set_dispatch_args(a, "UA", "4.0", "pc");
    // Set before the header is fed, because the authentication request that follows takes its user
    // name from the part of the jid before the @.
    imps_str_set(&a->jid, "123456@krvn");
    host.Feed(pylink_test::HttpAnswer(
        "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client' sid='SID9' "
        "key='1ABCDEFGHIJKLMNOPQRSTUVWXYZ012345' clientip='1.2.3.4'>"));
    EXPECT_STREQ(a->sid, "SID9");
    EXPECT_STREQ(a->client_ip, "1.2.3.4");
    // The key attribute has 33 characters, of which 32 are stored.
    EXPECT_EQ(std::strlen(a->client_key), 32u);
    EXPECT_EQ(a->stream_open, 1);
    // Receiving the header only notes that authentication is due. The request itself leaves on a
    // later tick, which is why the host is ticked before looking at what was sent.
    EXPECT_EQ(a->auth_pending, 1u);
    EXPECT_FALSE(host.DebugContains(a->client_key));  // the key never reaches the debug output
    host.Tick(2);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_NE(host.sent[0].find("<query xmlns='jabber:iq:auth'><username>123456</username>"), std::string::npos);

    ScriptedHost other;
    imps_use_http_transport(other.agent(), true);
    other.Feed(pylink_test::HttpAnswer("<stream:stream sid='0123456789ABCDEFG'>"));  // 17 characters
    // A session id of seventeen characters is not accepted, and the field stays null instead of
    // holding a shortened id.
    EXPECT_EQ(other.agent()->sid, nullptr);
}

}  // namespace
