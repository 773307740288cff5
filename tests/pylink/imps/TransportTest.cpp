/*
 * Checks how an agent's stanzas become bytes on the connection, over HTTP and over TCP, using a
 * scripted host that records what is sent, feeds in answers and advances the clock. Over HTTP a
 * stanza is queued as a request, leaves on a tick, and blocks later requests until an answer with
 * a body arrives or the time-out passes. Over TCP it leaves at once, as plain text or in
 * compressed frames. The remaining tests cover keep-alives and the timer that runs against the
 * same scripted clock.
 */
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/LzwReference.h"
#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

// An HTTP agent with a known server, account and session.
class HttpTransport : public ::testing::Test {
protected:
    void SetUp() override {
        a = host.agent();
        imps_use_http_transport(a, true);
        imps_set_remote_addr(a, "10.0.0.1", 8080);
        imps_str_set(&a->fid, "123456");
        imps_str_set(&a->sid, "S1");
        imps_agent_set_dispatch_args(a, "QuilloUA", "4.0", "pc");
    }

    // Returns what imps_agent_send returns: 0 when the stanza was accepted, -1 when the queue is
    // full. The presence is the smallest useful stanza, 11 bytes on the wire.
    int SendPresence() {
        iks* p = iks_new_within("presence", imps_agent_fresh_stack(a));
        return imps_agent_send(a, 0, p);
    }

    // Builds the full expected request for a batch. The length is right-aligned in ten columns and
    // followed by a space, so 11 is written as eight spaces, 11 and one more space; the header
    // keeps the same size whatever the body length.
    static std::string Batch(const char* sid, int sequence, const std::string& body, const char* flag = "no") {
        char length[16];
        std::snprintf(length, sizeof length, "%10d", static_cast<int>(body.size()));
        return std::string("POST /imps.xml?sid=") + sid + "&sequence=" + std::to_string(sequence) +
               "&fid=123456 HTTP/1.1\r\nHost: 10.0.0.1:8080\r\nUser-Agent: impslib\r\nEncryption-Flag: " + flag +
               "\r\nX-Online-Host: 10.0.0.1:8080\r\nContent-Type: text/xml\r\nContent-Length: " + length +
               " \r\n\r\n" + body;
    }

    ScriptedHost host;
    imps_agent* a = nullptr;
};

TEST_F(HttpTransport, StanzaBatchLeavesAtTheNextTickByteExact) {
    EXPECT_EQ(SendPresence(), 0);
    // Nothing leaves during the call itself; sending is left to the tick.
    EXPECT_TRUE(host.sent.empty());
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], Batch("S1", 1, "<presence/>"));
    EXPECT_EQ(a->stanza_count, 1);
}

// The three stanzas become three requests, not one merged batch. The second tick sends nothing
// because the first request is unanswered, and after a proper answer the next one goes out with
// sequence 2 and a single presence.
TEST_F(HttpTransport, OneRequestPerTickAndOnlyOneOutstanding) {
    for (int i = 0; i < 3; ++i) {
        SendPresence();
    }
    host.Tick();
    host.Tick();
    EXPECT_EQ(host.sent.size(), 1u);
    host.Feed(pylink_test::HttpAnswer(""));  // answered without a body: stays outstanding until time-out
    host.Feed(pylink_test::HttpAnswer("<x/>"));
    host.Tick();
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], Batch("S1", 2, "<presence/>"));
}

TEST_F(HttpTransport, TimedOutBatchIsResentUnchangedButAPollIsDropped) {
    SendPresence();
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    // The time-out falls on the 30th tick after sending, so 29 ticks must change nothing and the
    // one after them triggers the resend.
    host.Tick(29);
    EXPECT_EQ(host.sent.size(), 1u);
    host.Tick();
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], host.sent[0]);  // same sequence number
    EXPECT_TRUE(host.DebugContains("IMPS_HTTP_TRANSACTION_TIMEOUT"));
    EXPECT_EQ(host.jparse_done, 1);

    // Answers the resent batch first, since an outstanding request would keep the poll from
    // leaving.
    host.Feed(pylink_test::HttpAnswer("<x/>"));
    host.sent.clear();
    imps_get_cache(a);
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    host.Tick(30);
    EXPECT_EQ(host.sent.size(), 1u);  // the poll was not sent again
}

// The queue takes eight requests. The ninth stanza gets -1, so the caller knows it was not taken,
// and a poll is refused in the same way.
TEST_F(HttpTransport, FullQueueRefusesInsteadOfDropping) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(SendPresence(), 0);
    }
    EXPECT_EQ(SendPresence(), -1);
    EXPECT_TRUE(host.DebugContains("imps_http_request_queue_is_full"));
    EXPECT_EQ(a->http_buffer->empty, 1);  // the refused stanza was not kept for later either
    EXPECT_EQ(imps_get_cache(a), -1);
}

// The second poll also reports success, although it adds nothing: one already waiting does the
// job. The count of 2 is the presence and that single poll.
TEST_F(HttpTransport, PollsAreNotQueuedTwice) {
    SendPresence();
    EXPECT_EQ(imps_get_cache(a), 0);
    EXPECT_EQ(imps_get_cache(a), 0);
    EXPECT_EQ(a->http_queue->count, 2);
}

TEST_F(HttpTransport, SequenceRestartsAfterTheLargestValue) {
    // The next number is 0xFFFFFFFF, which the request line prints as signed, hence -1. The one
    // after it is 1, so 0 is skipped at the wrap.
    a->http_sequence = 0xFFFFFFFEu;
    SendPresence();
    host.Tick();
    host.Feed(pylink_test::HttpAnswer("<x/>"));
    // The answer held the buffer: the stanza is flushed at the next tick and leaves at the one after.
    SendPresence();
    host.Tick(2);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_NE(host.sent[0].find("&sequence=-1&"), std::string::npos);
    EXPECT_NE(host.sent[1].find("&sequence=1&"), std::string::npos);
}

// The new id is announced in the body of a poll that still travels under the old id S1; only after
// its answer do requests use NEW7. Switching earlier would put an id in the request line before it
// had been announced.
TEST_F(HttpTransport, SessionIdUpdateRidesTheNextPollThenSwitches) {
    imps_str_set(&a->sid_update, "NEW7");
    imps_get_cache(a);
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    const std::string body = "<sidupdate>NEW7</sidupdate>";
    // Written out by hand because a poll's header differs from Batch(): it has the user agent set
    // in SetUp, a lower-case l in Content-length and no space after the number. The body is 11 + 4
    // + 12 = 27 bytes.
    EXPECT_EQ(host.sent[0], "POST /imps.xml?sid=S1&sequence=1&fid=123456 HTTP/1.1\r\nHost: 10.0.0.1:8080\r\n"
                            "User-Agent: QuilloUA\r\nEncryption-Flag: no\r\nX-Online-Host: 10.0.0.1:8080\r\n"
                            "Content-Type: text/xml\r\nContent-length:         27\r\n\r\n" +
                                body);
    host.Feed(pylink_test::HttpAnswer("<x/>"));
    SendPresence();
    host.Tick(2);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], Batch("NEW7", 2, "<presence/>"));

    // A plain poll carries the fixed empty length line.
    host.Feed(pylink_test::HttpAnswer("<x/>"));
    imps_get_cache(a);
    host.Tick();
    EXPECT_NE(host.sent.back().find("Content-length:      0      \r\n\r\n"), std::string::npos);
}

// Triple DES works on blocks of 8 bytes, so the 11 bytes of the stanza grow to 16, and the header
// must state 16. Decryption returns 11, the length without the padding.
TEST_F(HttpTransport, EncryptedBatchCarriesTheCipherLength) {
    imps_use_http_encryption(a, true);
    std::snprintf(a->client_key, sizeof a->client_key, "%s", "00112233445566778899AABBCCDDEEFF");
    SendPresence();
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    const std::string sent = host.sent[0];
    // The body starts right after the blank line; the 4 skips its two line ends.
    const size_t blank = sent.find("\r\n\r\n") + 4;
    const std::string header = sent.substr(0, blank);
    EXPECT_NE(header.find("Encryption-Flag: yes\r\n"), std::string::npos);
    EXPECT_NE(header.find("Content-Length:         16 \r\n"), std::string::npos);
    char plain[32];
    ASSERT_EQ(imps_des3_decrypt(a->client_key, 32, reinterpret_cast<const uint8_t*>(sent.data() + blank),
                                static_cast<int>(sent.size() - blank), plain),
              11);
    EXPECT_STREQ(plain, "<presence/>");
    host.Tick(30);  // resent after the time-out: the same encrypted copy
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1], sent);
}

// With a proxy text set, the request line names the full URL, and the text becomes a header line
// of its own after User-Agent.
TEST_F(HttpTransport, ProxyTextAndLongHeadersAreFramedInFull) {
    imps_set_http_proxy_authorization(a, "Proxy-Authorization: Basic eHg6eXk=");
    const std::string long_fid(600, '9');  // the header no longer fits the 512-byte reserve
    imps_str_set(&a->fid, long_fid.c_str());
    SendPresence();
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    const std::string sent = host.sent[0];
    // Searching backwards from position 0 can match only there, so this tests how the request
    // begins.
    EXPECT_EQ(sent.rfind("POST http://10.0.0.1:8080/imps.xml?sid=S1&sequence=1&fid=" + long_fid + " HTTP/1.1\r\n", 0),
              0u);
    EXPECT_NE(sent.find("User-Agent: impslib\r\nProxy-Authorization: Basic eHg6eXk=\r\nEncryption-Flag: no\r\n"),
              std::string::npos);
    // The last 15 bytes are the 4 of the blank line and the 11 of the stanza, which shows that the
    // long header did not cut into the body.
    EXPECT_EQ(sent.substr(sent.size() - 15), "\r\n\r\n<presence/>");
    // A text of 192 characters is not accepted, and the earlier one is gone too, so afterwards no
    // proxy text is set.
    imps_set_http_proxy_authorization(a, std::string(192, 'x').c_str());
    EXPECT_EQ(a->proxy_authorization, nullptr);
}

// While only part of an answer has arrived, a new stanza stays in http_buffer and is not queued.
// The remaining 4 bytes complete the body, which lifts the hold and moves the stanza to the queue.
TEST_F(HttpTransport, StanzasWaitWhileAnAnswerIsArriving) {
    SendPresence();
    host.Tick();
    host.Feed("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n<x/>");  // 4 of 8 body bytes
    EXPECT_EQ(a->http_hold, 1u);
    SendPresence();
    EXPECT_EQ(a->http_buffer->empty, 0);
    host.Feed("<y/>");
    EXPECT_EQ(a->http_hold, 0u);
    EXPECT_EQ(a->http_queue->count, 1);
}

// A 9,000-byte stanza (a message with a long body) leaves as frames of 4,090, 4,090 and 820 input bytes, which an
// expander written from the wire format turns back into the stanza.
TEST(TcpTransport, LargeStanzaCrossesLzwAsSeveralFrames) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    ASSERT_EQ(imps_use_tcp_lzw_compression(a, true), 0);
    std::string body;
    // The changing numbers keep the text from being one short repeating pattern. The loop may
    // overshoot, so the text is then cut to 8968, which with 32 bytes of tags gives 9000.
    for (int i = 0; body.size() < 8968; ++i) {
        body += std::to_string(i * 7919 % 100003) + " ";
    }
    body.resize(8968);
    iks* message = imps_make_msg(0, nullptr, body.c_str(), imps_agent_fresh_stack(a));
    const std::string stanza = "<message><body>" + body + "</body></message>";
    ASSERT_EQ(stanza.size(), 9000u);
    const int accepted = imps_agent_send(a, 0, message);
    ASSERT_EQ(host.sent.size(), 3u);
    // One reference expands all the frames in the order they were sent.
    pylink_test::LzwReference reference;
    std::string joined;
    std::vector<size_t> pieces;
    size_t total = 0;
    for (const std::string& frame : host.sent) {
        total += frame.size();
        std::string piece;
        ASSERT_TRUE(reference.Expand(std::vector<uint8_t>(frame.begin(), frame.end()), &piece));
        pieces.push_back(piece.size());
        joined += piece;
    }
    // The return value counts the bytes handed to the host over all frames, not the length of the
    // stanza.
    EXPECT_EQ(accepted, static_cast<int>(total));
    EXPECT_EQ(pieces, (std::vector<size_t>{4090, 4090, 820}));
    EXPECT_EQ(joined, stanza);
}

// Thirty idle ticks lead to a keep-alive: a single space on a plain connection, two zero bytes
// with compression on. Polls belong to HTTP, so imps_get_cache succeeds here without sending
// anything.
TEST(TcpTransport, KeepAliveAfterIdleTicksAndNoPollOverTcp) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    host.Tick(29);
    EXPECT_TRUE(host.sent.empty());
    host.Tick();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], " ");
    imps_use_tcp_lzw_compression(a, true);
    host.Tick(30);
    ASSERT_EQ(host.sent.size(), 2u);
    // Built from a count and a character because a plain literal would end at its first zero byte.
    EXPECT_EQ(host.sent[1], std::string(2, '\0'));
    EXPECT_EQ(imps_get_cache(a), 0);
    EXPECT_EQ(host.sent.size(), 2u);
}

// Started at 100 with a delay of 3, the timer is due at 103. Firing doesn't rearm it, so both
// ticks at 103 call back. The restart counts from 103 again, which silences the next tick, and
// once stopped it stays quiet even at 200.
TEST(Timer, FiresAtEveryTickOnceDueUntilStopped) {
    ScriptedHost host;
    int fired = 0;
    imps_timer t{};
    ScriptedHost::now = 100;
    imps_timer_start(&t, 3, [](void* p) { ++*static_cast<int*>(p); }, &fired);
    imps_timer_tick(&t);
    ScriptedHost::now = 103;
    imps_timer_tick(&t);
    imps_timer_tick(&t);
    EXPECT_EQ(fired, 2);
    imps_timer_restart(&t);
    imps_timer_tick(&t);
    EXPECT_EQ(fired, 2);
    imps_timer_stop(&t);
    ScriptedHost::now = 200;
    imps_timer_tick(&t);
    EXPECT_EQ(fired, 2);
}

}  // namespace
