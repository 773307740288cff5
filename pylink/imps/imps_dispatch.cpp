// Reception: HTTP answer framing, body decryption, LZW frames, the XML stream, and the dispatch of each stanza
// through the core steps, the own filter table and the namespace rules.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_pe_account.h"
#include "pylink/imps/imps_rule_filter.h"
#include "pylink/imps/imps_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Upper bound for the payload length in a frame's 2-byte prefix. With the prefix, agent->lzw_frame
// must hold 4092 bytes, so raising this value means enlarging that buffer too.
constexpr int kLzwMaxFrame = 4090;
// Capacity passed to imps_lzw_expand for agent->lzw_in; the two must agree. A returned count above
// it ends the stream.
constexpr int kLzwBuffer = 8192;
// An enciphered body is a row of 128-byte units, each a complete CBC message with its own padding.
// A full unit therefore carries 120 to 127 bytes of text, and the last unit may be shorter.
constexpr int kCipherUnit = 128;
// A stanza (or stream header) that grows beyond this is treated as malformed input.
constexpr int64_t kMaxStanzaBytes = 1 << 20;

const char kStreamEnd[] = "</stream:stream>";

// One row of the table below. imps_agent_init_iks_parser turns it into an imps_rule and adds the
// agent as the user pointer, which is why handlers such as imps_agent_jrcv_presence cast their
// first argument back to imps_agent.
struct NamespaceRule {
    int type;
    int subtype;
    const char* ns;
    imps_packet_handler handler;
};

// The namespace rules in the order they are added (the order decides between equal scores).
const NamespaceRule kRules[] = {
    {IMPS_PAK_IQ, 0, "jabber:iq:newgroup", imps_agent_jrcv_newgroup},
    {IMPS_PAK_IQ, 0, "jabber:iq:roster", imps_agent_jrcv_roster},
    {IMPS_PAK_IQ, 0, "jabber:iq:rosterinfo", imps_agent_jrcv_rosterinfo},
    {IMPS_PAK_IQ, 0, "jabber:iq:impszone", imps_agent_jrcv_impszone},
    {IMPS_PAK_IQ, 0, "jabber:iq:newgroup", imps_agent_jrcv_impszone},
    {IMPS_PAK_IQ, 0, "jabber:iq:browse", imps_agent_jrcv_impszone},
    {IMPS_PAK_IQ, 0, "jabber:x:clustermember", imps_agent_jrcv_clustermember},
    {IMPS_PAK_PRESENCE, 0, nullptr, imps_agent_jrcv_presence},
    {IMPS_PAK_S10N, 0, nullptr, imps_agent_jrcv_s10n},
    {IMPS_PAK_IQ, 0, "jabber:iq:glbpower", imps_handle_glbpower},
    {IMPS_PAK_IQ, 0, "jabber:iq:glbpmt", imps_agent_jrcv_glbpmt},
    {IMPS_PAK_IQ, 0, "jabber:iq:pmt", imps_agent_jrcv_pmt},
    {IMPS_PAK_IQ, 0, "jabber:iq:eglbpmt", imps_agent_jrcv_eglbpmt},
    {IMPS_PAK_IQ, 0, "jabber:iq:epmt", imps_agent_jrcv_epmt},
    {IMPS_PAK_IQ, 0, "jabber:iq:toselfpmt", imps_agent_jrcv_to_self_pmt},
    {IMPS_PAK_IQ, 0, "jabber:iq:tootherpmt", imps_agent_jrcv_to_other_pmt},
    {IMPS_PAK_IQ, 0, "jabber:iq:epmtmass", imps_agent_jrcv_epmtmass},
    {IMPS_PAK_IQ, IMPS_TYPE_SET, "jabber:iq:pmt", imps_agent_jrcv_epmt},
    {IMPS_PAK_IQ, IMPS_TYPE_SET, "jabber:x:clusterapplylist", imps_clusterapplylist_push_handle},
    {IMPS_PAK_IQ, IMPS_TYPE_RESULT, "jabber:x:clusterapplylist", imps_clusterapplylist_handle},
    {IMPS_PAK_IQ, 0, "jabber:iq:group", imps_agent_jrcv_group},
    {IMPS_PAK_IQ, 0, "jabber:x:ring", imps_ring_handle},
    {IMPS_PAK_IQ, 0, "jabber:x:defaultring", imps_ring_handle},
    {IMPS_PAK_IQ, 0, "jabber:x:email", imps_email_handle},
    {IMPS_PAK_IQ, 0, "jabber:x:ivr", imps_ivr_handle},
    {IMPS_PAK_IQ, 0, "jabber:x:timingsms", imps_agent_jrcv_timingsms},
    {IMPS_PAK_IQ, 0, "jabber:iq:servertime", imps_agent_jrcv_servertime},
    {IMPS_PAK_IQ, 0, "jabber:x:clusterinvite", imps_clusterinvite_handle},
    {IMPS_PAK_IQ, 0, "jabber:x:invite", imps_invite_handle},
    {IMPS_PAK_IQ, 0, "jabber:iq:department", imps_agent_ent_update_group},
    {IMPS_PAK_IQ, 0, "jabber:iq:employee", imps_agent_ent_update_roster},
    {IMPS_PAK_IQ, 0, "jabber:iq:employeeinfo", imps_agent_ent_update_rosterinfo},
    {IMPS_PAK_IQ, 0, "jabber:x:score", imps_score_handle},
    {IMPS_PAK_IQ, 0, "secretary:mail", imps_handle_secretary_mail},
    {IMPS_PAK_IQ, 0, "secretary:maildel", imps_handle_secretary_maildel},
    {IMPS_PAK_IQ, 0, "jabber:iq:corpinfo", imps_agent_jrcv_corpinfo},
    {IMPS_PAK_IQ, 0, "jabber:iq:clientdepartment", imps_agent_cnt_update_group},
    {IMPS_PAK_IQ, 0, "jabber:iq:clientemployee", imps_agent_cnt_update_roster},
    {IMPS_PAK_IQ, 0, "jabber:iq:clientemployeeinfo", imps_agent_cnt_update_rosterinfo},
    {IMPS_PAK_IQ, 0, "jabber:iq:clientgroup", imps_agent_ctm_update_group},
    {IMPS_PAK_IQ, 0, "jabber:iq:selfroster", imps_agent_ctm_update_roster},
    {IMPS_PAK_IQ, 0, "jabber:iq:selfrosterinfo", imps_agent_ctm_update_rosterinfo},
    {IMPS_PAK_IQ, 0, "vcard-temp-client", imps_handle_ent_vcard},
    {IMPS_PAK_IQ, 0, "vcard-temp-self", imps_handle_ent_vcard},
    {IMPS_PAK_IQ, 0, "vcard-xtype-client", imps_handle_ent_vcard},
    {IMPS_PAK_IQ, 0, "vcard-xtype-self", imps_handle_ent_vcard},
    {IMPS_PAK_IQ, 0, "jabber:iq:selfgroup", imps_agent_ctm_update_group},
    {IMPS_PAK_IQ, 0, "jabber:iq:clientroster", imps_agent_ctm_update_roster},
    {IMPS_PAK_IQ, 0, "jabber:x:clusterofflinemsg", imps_clusterofflinemsg_handle},
};
// Adding or removing a rule stops the build until this count is adjusted, so the table cannot
// change size by accident.
static_assert(sizeof kRules / sizeof kRules[0] == 49);

// Tells the application that an HTTP answer has been dealt with. It also runs for answers with a
// failing status and for the dispatch answer, but not for answers of unknown length, whose end
// cannot be seen.
void JparseDone(imps_agent* agent) {
    if (agent->cb_http_jparse_done != nullptr) {
        agent->cb_http_jparse_done(agent->user_data);
    }
}

// The length test comes first because received chunks have no terminating NUL, and the comparison
// would otherwise read past a chunk shorter than 5 bytes.
bool StartsWithHttp(const char* bytes, int length) { return length >= 5 && strncasecmp(bytes, "HTTP/", 5) == 0; }

// Bounded, case-sensitive search over [begin, end), used instead of strstr because the network
// bytes are not NUL-terminated. The end pointer also lets callers confine a search to the header
// or to a single header line.
const char* Find(const char* begin, const char* end, const char* needle) {
    const size_t n = std::strlen(needle);
    const char* at = std::search(begin, end, needle, needle + n);
    return at == end ? nullptr : at;
}

// Forgets the request in flight by zeroing its lengths and send time; the buffers themselves are
// left alone. Where an answer completes or fails it runs after imps_agent_http_flush, so keep that
// order.
void ClearCurrent(imps_agent* agent) {
    agent->http_current.length = 0;
    agent->http_cipher_length = 0;
    agent->http_sent_tick = 0;
}

// Session ids go into request lines: 1-15 visible characters that cannot break the URL or the header.
bool ValidSessionId(const char* sid) {
    // A null id counts as length 0 and is refused by the same test as an empty one.
    const size_t n = sid == nullptr ? 0 : std::strlen(sid);
    if (n == 0 || n > 15) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(sid[i]);
        // Refuses control characters, the space, DEL, bytes of 128 and above, and the URL
        // delimiters. For example "AB12" passes, while "a b" and "a&x=1" do not.
        if (c <= ' ' || c >= 127 || c == '&' || c == '#' || c == '?' || c == '%') {
            return false;
        }
    }
    return true;
}

// Feeds text to the stream parser; returns the parser's result. A parser replaced during the parse (a new login
// from inside a callback) is released here, and the rest of the chunk is not fed.
int Feed(imps_agent* agent, const char* data, int length, bool* stopped) {
    *stopped = false;
    // Stays IKS_OK when there is nothing to feed or no parser exists, so callers need no separate
    // test for either case.
    int result = IKS_OK;
    // Pieces keep the count of bytes since the last complete node close to the truth.
    constexpr int kPiece = 64 * 1024;
    // 150000 bytes go in as pieces of 65536, 65536 and 18928. The parser pointer is tested again
    // before each piece because a callback during the previous one may have cleared it.
    for (int at = 0; at < length && agent->parser != nullptr && result == IKS_OK && !*stopped; at += kPiece) {
        const int n = std::min(kPiece, length - at);
        // Added before parsing, since imps_agent_jstream sets the count back to 0 at each node.
        // Sixteen full pieces without a node reach exactly 1048576 and still pass; the next byte
        // is refused before the parser sees it.
        agent->stanza_bytes += n;
        if (agent->stanza_bytes > kMaxStanzaBytes) {
            imps_agent_log(agent, "imps_agent_jparse stanza too large");
            return IKS_BADXML;
        }
        // A depth above 0 tells imps_agent_free_iks_parser and imps_agent_reset_parser that
        // iks_parse is on the call stack. They then park the parser in retired_parser instead of
        // deleting the memory it is running on.
        ++agent->parse_depth;
        result = iks_parse(agent->parser, data + at, static_cast<size_t>(n), 0);
        --agent->parse_depth;
        // Waits for the outermost parse to return, because an outer iks_parse may still be using
        // the retired parser. A retired filter alone does not set stopped; a retired parser does,
        // as the remaining bytes belong to the old stream.
        if (agent->parse_depth == 0 && (agent->retired_parser != nullptr || agent->retired_filter != nullptr)) {
            if (agent->retired_parser != nullptr) {
                iks_parser_delete(agent->retired_parser);
                agent->retired_parser = nullptr;
                *stopped = true;
            }
            imps_rule_filter_delete(agent->retired_filter);
            agent->retired_filter = nullptr;
        }
    }
    // After a stop this is the result of the replaced parser, so callers must look at stopped
    // before judging it.
    return result;
}

// Deciphers one unit of an answer body and feeds it; malformed units are dropped.
bool FeedUnit(imps_agent* agent, const uint8_t* unit, int length) {
    // imps_des3_decrypt needs room for the data length plus a NUL, which is 129 bytes for a full
    // unit. Callers must not pass a unit longer than kCipherUnit.
    char plain[kCipherUnit + 1];
    // The key buffer counts as 32 bytes here, so the cipher takes its third key from bytes 16-23
    // rather than reusing the first.
    const int n = imps_des3_decrypt(agent->client_key, 32, unit, length, plain);
    if (n < 0) {
        imps_agent_log(agent, "imps_agent_jparse dropped a malformed enciphered unit of %d bytes", length);
        // True means "carry on": the next unit starts again from the fixed vector and can be
        // deciphered without this one. False is kept for a parser replaced during the parse.
        return true;
    }
    bool stopped = false;
    Feed(agent, plain, n, &stopped);
    return !stopped;
}

// Feeds an answer body (or part of one), deciphering when the answer is marked encrypted.
bool FeedBody(imps_agent* agent, const char* body, int length, bool complete) {
    // Text passes straight through unless encryption is switched on, a key has been derived and
    // this answer carried the encryption flag. The plain path does not touch the carry buffer.
    if (!(agent->http_encryption && agent->client_key[0] != '\0' && agent->http_answer_encrypted)) {
        bool stopped = false;
        Feed(agent, body, length, &stopped);
        return !stopped;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(body);
    int left = length;
    // Units ignore chunk borders, so the tail of the previous chunk is topped up first. With
    // chunks of 200 and 100 bytes, the first gives one unit and carries 72; the second adds 56 to
    // complete a unit and carries the remaining 44.
    if (agent->cipher_carry_length > 0) {
        const int take = std::min(left, kCipherUnit - agent->cipher_carry_length);
        std::memcpy(agent->cipher_carry + agent->cipher_carry_length, p, static_cast<size_t>(take));
        agent->cipher_carry_length += take;
        p += take;
        left -= take;
        if (agent->cipher_carry_length == kCipherUnit) {
            // Cleared before the unit is fed, so neither a callback nor the early return leaves
            // bytes behind that would be deciphered a second time. The unit is deciphered into a
            // local buffer before parsing starts.
            agent->cipher_carry_length = 0;
            if (!FeedUnit(agent, agent->cipher_carry, kCipherUnit)) {
                return false;
            }
        }
    }
    while (left >= kCipherUnit) {
        if (!FeedUnit(agent, p, kCipherUnit)) {
            return false;
        }
        p += kCipherUnit;
        left -= kCipherUnit;
    }
    // At most 127 bytes are left here. They fit because the carry is empty whenever bytes remain:
    // a carry that was not filled up has already taken the whole chunk.
    if (left > 0) {
        std::memcpy(agent->cipher_carry + agent->cipher_carry_length, p, static_cast<size_t>(left));
        agent->cipher_carry_length += left;
    }
    // The end of the answer closes the last, shorter unit. A length that is not a multiple of 8 is
    // rejected by imps_des3_decrypt and dropped in FeedUnit.
    if (complete && agent->cipher_carry_length > 0) {
        const int n = agent->cipher_carry_length;
        agent->cipher_carry_length = 0;
        return FeedUnit(agent, agent->cipher_carry, n);
    }
    return true;
}

// Ends a received stream that is no longer well-formed, once: the stream end goes out and later input is dropped.
// The received bytes are not logged (they may carry credentials); the position is.
void BadXml(imps_agent* agent, unsigned long before) {
    // Set before the hook below runs, so that input arriving from now on is already refused by
    // ReceiveTcp. imps_agent_init_iks_parser and imps_agent_reset_parser clear it.
    agent->stream_failed = 1;
    imps_agent_log(agent, "imps_agent_jparse010");
    imps_agent_log(agent, "result = IKS_BADXML\n");
    // iks_nr_bytes counts from the start of the stream and before was taken at the start of this
    // chunk, so the difference is the offset within the parsed text of the chunk. With LZW it
    // counts expanded bytes, not received ones.
    const long pos = agent->parser == nullptr ? 0 : static_cast<long>(iks_nr_bytes(agent->parser) - before);
    imps_agent_log(agent, "pos = %ld\n", pos);
    imps_agent_stream_send_hook(agent, agent->stream_tag, kStreamEnd, sizeof kStreamEnd - 1);
}

// A broken frame ends the received stream, reported once; later input is dropped.
void StreamError(imps_agent* agent) {
    agent->stream_failed = 1;
    // Drops the partly gathered frame, so a later stream starts at a length prefix. Unlike BadXml,
    // this path sends no stream end and reports to the application instead.
    agent->lzw_frame_fill = 0;
    if (agent->cb_s2c_error != nullptr) {
        agent->cb_s2c_error("krvn", 506, "与服务器的连接已中断", agent->user_data);
    }
}

// Takes a TCP chunk of any size and split. Plain text goes straight to Feed; with LZW, frames are
// gathered in agent->lzw_frame across calls and each complete one is expanded and fed before the
// next is started.
void ReceiveTcp(imps_agent* agent, const char* bytes, int length) {
    imps_agent_log(agent, "imps_agent_jparse009");
    if (agent->stream_failed) {
        return;
    }
    const unsigned long before = agent->parser == nullptr ? 0 : iks_nr_bytes(agent->parser);
    // While the dispatch answer is awaited the input is read as plain text even with LZW enabled.
    // A missing decoder or buffer falls back to plain text as well.
    if (!agent->lzw_enabled || agent->awaiting_dispatch || agent->lzw_decoder == nullptr ||
        agent->lzw_frame == nullptr || agent->lzw_in == nullptr) {
        bool stopped = false;
        if (Feed(agent, bytes, length, &stopped) == IKS_BADXML && !stopped) {
            BadXml(agent, before);
        }
        return;
    }
    int last = IKS_OK;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    int left = length;
    // lzw_frame_fill counts the prefix and payload bytes held so far and survives between calls.
    // One chunk may hold several frames, part of a frame, or just the first byte of a prefix.
    while (left > 0) {
        // Gather the 2-byte length, then the frame.
        if (agent->lzw_frame_fill < 2) {
            const int take = std::min(left, 2 - agent->lzw_frame_fill);
            std::memcpy(agent->lzw_frame + agent->lzw_frame_fill, p, static_cast<size_t>(take));
            agent->lzw_frame_fill += take;
            p += take;
            left -= take;
            if (agent->lzw_frame_fill < 2) {
                break;
            }
        }
        // The prefix is big-endian and does not count itself: bytes 0x01 0x2C mean a payload of
        // 300, so the frame is complete at 302 bytes.
        const int frame = agent->lzw_frame[0] << 8 | agent->lzw_frame[1];
        // Must stay ahead of the copy below, because it is what keeps a received length from
        // running past the end of lzw_frame.
        if (frame > kLzwMaxFrame) {
            StreamError(agent);
            return;
        }
        // Takes no more than this frame still needs and leaves the rest of the chunk for the next
        // round. For an empty frame, or when the chunk ended with the prefix, this is 0.
        const int take = std::min(left, frame + 2 - agent->lzw_frame_fill);
        std::memcpy(agent->lzw_frame + agent->lzw_frame_fill, p, static_cast<size_t>(take));
        agent->lzw_frame_fill += take;
        p += take;
        left -= take;
        if (agent->lzw_frame_fill < frame + 2) {
            break;
        }
        // Reset before feeding, so a callback or the early return on stopped finds the buffer
        // ready for a new frame. The bytes stay in place for the expansion below.
        agent->lzw_frame_fill = 0;
        bool stopped = false;
        // A frame without payload has nothing to expand and reaches the parser as a single space,
        // which changes nothing between stanzas.
        if (frame == 0) {
            last = Feed(agent, " ", 1, &stopped);
        } else {
            // The decoder gets the frame together with its 2-byte prefix. A count of 0 or less is
            // treated like an empty frame, and one above the buffer size ends the stream because
            // lzw_in does not hold the full text.
            const int n = imps_lzw_expand(agent->lzw_decoder, agent->lzw_frame, frame + 2, agent->lzw_in, kLzwBuffer);
            if (n > kLzwBuffer) {
                StreamError(agent);
                return;
            }
            last = n <= 0 ? Feed(agent, " ", 1, &stopped)
                          : Feed(agent, reinterpret_cast<const char*>(agent->lzw_in), n, &stopped);
        }
        // The remaining frames belong to the replaced stream. Returning here also skips the bad
        // XML check, which would otherwise mark the new stream as failed.
        if (stopped) {
            return;
        }
    }
    if (last == IKS_BADXML) {
        BadXml(agent, before);
    }
}

// A chunk that begins with "HTTP/" opens a new answer and sets the length, encryption and failure
// state in the agent; later chunks are read as body against that state. The whole header has to
// arrive in the first chunk.
void ReceiveHttp(imps_agent* agent, const char* bytes, int length) {
    imps_agent_log(agent, "imps_agent_jparse004");
    if (!StartsWithHttp(bytes, length)) {
        imps_agent_log(agent, "imps_agent_jparse008");
        // A header without a length, or with length 0, leaves this false. With 1000 bytes declared
        // and 400 in the first chunk, 600 remain, and a following chunk of 600 makes the answer
        // complete.
        const bool known = agent->http_content_length > 0;
        const bool complete = known && agent->http_remaining - length <= 0;
        // A failed answer skips the parser but is still counted down below. When FeedBody returns
        // false a callback has replaced the parser, so the counters and the current request are
        // left as that callback set them.
        if (!agent->http_answer_failed && !FeedBody(agent, bytes, length, complete || !known)) {
            return;
        }
        // Without a length the end of the answer cannot be recognised, so each chunk is fed as a
        // complete one and the queue is flushed after it.
        if (!known) {
            imps_agent_http_flush(agent);
            return;
        }
        agent->http_remaining -= length;
        imps_agent_log(agent, "jparse http len %d/%d", agent->http_remaining, agent->http_content_length);
        imps_agent_log(agent, "jparse http done2");
        if (agent->http_remaining <= 0) {
            JparseDone(agent);
        }
        imps_agent_http_flush(agent);
        ClearCurrent(agent);
        return;
    }
    const char* end = bytes + length;
    // Header searches stop at this blank line, so a body containing text such as "Content-Length"
    // cannot be mistaken for a header field.
    const char* blank = Find(bytes, end, "\r\n\r\n");
    const char* status_end = Find(bytes, end, "\r\n");
    const char* length_header = Find(bytes, blank != nullptr ? blank : end, "Content-length");
    // Find is case-sensitive, hence the second attempt with the other spelling.
    if (length_header == nullptr) {
        length_header = Find(bytes, blank != nullptr ? blank : end, "Content-Length");
    }
    const char* flag = Find(bytes, blank != nullptr ? blank : end, "Encryption-Flag");
    // State of the previous answer has to go before any return below. A leftover carry, for
    // example, would shift the unit borders of this body and make its units undecipherable.
    agent->http_content_length = 0;
    agent->http_remaining = 0;
    agent->cipher_carry_length = 0;
    agent->http_answer_encrypted = 0;
    agent->http_answer_failed = 0;
    if (flag != nullptr && blank != nullptr) {
        // The limit is blank + 2, not blank, because the line break ending the last header line is
        // the first half of the blank line. The "yes" is then looked for in this one line, not in
        // the fields after it.
        const char* line_end = Find(flag, blank + 2, "\r\n");
        if (Find(flag, line_end != nullptr ? line_end : blank, "yes") != nullptr) {
            agent->http_answer_encrypted = 1;
        }
    }
    agent->http_hold = 1;
    imps_agent_log(agent, "imps_agent_jparse005");
    if (blank == nullptr) {
        // The whole answer is dropped: its later chunks must not reach the parser as stanza text either.
        imps_agent_log(agent, "imps_agent_jparse007");
        // The length is still 0 at this point, so the later chunks take the unknown-length path,
        // where the failure flag keeps them from the parser and they merely flush the queue.
        agent->http_answer_failed = 1;
        return;
    }
    // Only a 2xx status carries stanzas; any other answer ends the exchange as a failure.
    const char* space = status_end != nullptr ? Find(bytes, status_end, " ") : nullptr;
    // Needs a space and three characters before the line end. In "HTTP/1.1 200" the space is at 8
    // and the line ends at 12, so the distance of 4 just passes; "HTTP/1.1 404" fails on its first
    // digit.
    const bool ok = space != nullptr && status_end - space >= 4 && space[1] == '2' && space[2] >= '0' &&
                    space[2] <= '9' && space[3] >= '0' && space[3] <= '9';
    const char* body = blank + 4;
    const int body_length = static_cast<int>(end - body);
    if (length_header != nullptr) {
        const char* colon = Find(length_header, blank + 2, ":");
        const long value = colon != nullptr ? std::strtol(colon + 1, nullptr, 10) : 0;
        // A negative or unreadable number becomes 0 and so counts as an unknown length; a huge one
        // is capped to fit the 32-bit field.
        agent->http_content_length = static_cast<int32_t>(std::clamp<long>(value, 0, INT32_MAX));
        // Goes below 0 when more bytes arrive than were declared, which is why completion is
        // tested with <= 0 and not with equality.
        agent->http_remaining = agent->http_content_length - body_length;
        imps_agent_log(agent, "jparse http len %d/%d", agent->http_remaining, agent->http_content_length);
    }
    // The exchange is closed at once, without waiting for the rest of the body. Chunks that still
    // arrive go through the continuation branch above, where http_answer_failed keeps them out of
    // the parser.
    if (!ok) {
        imps_agent_log(agent, "imps_agent_jparse answer status is not 2xx");
        agent->http_answer_failed = 1;
        JparseDone(agent);
        imps_agent_http_flush(agent);
        ClearCurrent(agent);
        return;
    }
    imps_agent_log(agent, "imps_agent_jparse006: %d body bytes", body_length);
    // Worked out before feeding because FeedBody must know whether to close the last cipher unit.
    // An unknown length counts as complete too, or the tail of the body would stay in the carry.
    const bool complete = agent->http_content_length > 0 && agent->http_remaining <= 0;
    if (!FeedBody(agent, body, body_length, complete || agent->http_content_length == 0)) {
        return;
    }
    // An answer of known length with bytes outstanding does nothing more here; the continuation
    // branch finishes it when the remaining chunks arrive.
    if (agent->http_content_length > 0 && agent->http_remaining <= 0) {
        imps_agent_log(agent, "jparse http done1");
        JparseDone(agent);
        imps_agent_http_flush(agent);
        ClearCurrent(agent);
    } else if (agent->http_content_length == 0) {
        imps_agent_http_flush(agent);
    }
}

// The index is the subtype code in both directions: MessageSubtype searches the table and
// imps_make_msg indexes it. Reordering the entries changes the codes handlers receive and the
// types that are sent.
const char* const kMessageTypes[] = {nullptr,    "error",  "chat",     "groupchat", "headline",    "system",
                                     "sms",      "attachment", "poc",  "tgchat",    "ft",          "clusterchat",
                                     "clustersms", "nudge", "autochat", "remind",   "offchat"};

int MessageSubtype(const char* type) {
    if (type == nullptr) {
        return 0;
    }
    // Starts at 1 because slot 0 is null and must not reach strcmp. A missing type and an unknown
    // one both give 0.
    for (int i = 1; i <= 16; ++i) {
        if (std::strcmp(type, kMessageTypes[i]) == 0) {
            return i;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

// Builds the parser, the filter and both stacks, overwriting the pointers without releasing old
// ones, so imps_agent_free_iks_parser has to run first on an agent in use. On -1 the parts already
// made stay in the agent for that same function to release.
int imps_agent_init_iks_parser(imps_agent** ref) {
    imps_agent* agent = *ref;
    // The agent becomes the user pointer of imps_agent_jstream, so it must outlive the parser. The
    // cast is needed because iksemel takes the namespace as a non-const char pointer.
    agent->parser = iks_stream_new(const_cast<char*>("jabber:client"), agent, imps_agent_jstream);
    agent->stanza_count = 0;
    agent->stanza_bytes = 0;
    agent->stream_failed = 0;
    agent->filter = imps_rule_filter_new();
    agent->stack = iks_stack_new(4096, 4096);
    agent->stack2 = iks_stack_new(1024, 1024);
    if (agent->parser == nullptr || agent->filter == nullptr || agent->stack == nullptr || agent->stack2 == nullptr) {
        return -1;
    }
    // Adding a rule may run out of memory and throw, and an exception must not cross the C
    // interface.
    try {
        for (const NamespaceRule& r : kRules) {
            imps_rule_filter_add(agent->filter, imps_rule{r.type, r.subtype, r.ns, nullptr, nullptr, r.handler, agent});
        }
    } catch (...) {
        return -1;
    }
    imps_agent_filter_init(agent);
    return 0;
}

void imps_agent_free_iks_parser(imps_agent* agent) {
    if (agent->parser != nullptr) {
        // Inside a parser callback the parser is still running, so it is set aside and Feed
        // deletes it once the outermost parse has returned.
        if (agent->parse_depth > 0) {
            if (agent->retired_parser != nullptr) {
                iks_parser_delete(agent->retired_parser);
            }
            agent->retired_parser = agent->parser;
        } else {
            iks_parser_delete(agent->parser);
        }
        agent->parser = nullptr;
    }
    if (agent->parse_depth == 0 && agent->retired_parser != nullptr) {
        iks_parser_delete(agent->retired_parser);
        agent->retired_parser = nullptr;
    }
    if (agent->parse_depth > 0) {
        imps_rule_filter_delete(agent->retired_filter);
        agent->retired_filter = agent->filter;  // a handler of it may be running
    } else {
        imps_rule_filter_delete(agent->filter);
        imps_rule_filter_delete(agent->retired_filter);
        agent->retired_filter = nullptr;
    }
    agent->filter = nullptr;
    if (agent->stack != nullptr) {
        iks_stack_delete(agent->stack);
        agent->stack = nullptr;
    }
    if (agent->stack2 != nullptr) {
        iks_stack_delete(agent->stack2);
        agent->stack2 = nullptr;
    }
    // A session id waiting to be taken over belongs to the stream that ends here.
    imps_str_free(&agent->sid_update);
}

int imps_agent_reinit_iks_parse(imps_agent* agent) {
    // Frees before building, so nothing leaks. The result follows imps_agent_init_iks_parser: -1
    // leaves a partly built agent.
    imps_agent_free_iks_parser(agent);
    return imps_agent_init_iks_parser(&agent);
}

// Prepares for a new stream but keeps the rules, the filter table and the stacks, unlike
// imps_agent_reinit_iks_parse. The counters and the failure flag are cleared even when there is no
// parser.
void imps_agent_reset_parser(imps_agent* agent) {
    agent->stanza_count = 0;
    agent->stanza_bytes = 0;
    agent->stream_failed = 0;
    if (agent->parser == nullptr) {
        return;
    }
    if (agent->parse_depth > 0) {
        // Reset from inside a callback: start a fresh parser and retire the running one.
        if (agent->retired_parser != nullptr) {
            iks_parser_delete(agent->retired_parser);
        }
        agent->retired_parser = agent->parser;
        // The new parser may be null when memory runs out; Feed and ReceiveTcp test for that, and
        // input is then ignored.
        agent->parser = iks_stream_new(const_cast<char*>("jabber:client"), agent, imps_agent_jstream);
        return;
    }
    iks_parser_reset(agent->parser);
}

void imps_agent_jparse(imps_agent* agent, const char* bytes, int length) {
    try {
        if (agent == nullptr || bytes == nullptr || length <= 0) {
            return;
        }
        imps_agent_log(agent, "imps_agent_jparse001");
        // The dispatch answer has HTTP form even when the session itself runs over plain TCP, so
        // this test comes before the choice of transport. A chunk of another form takes the normal
        // path and leaves the flag set.
        if (agent->awaiting_dispatch == 1 && StartsWithHttp(bytes, length)) {
            // Cleared before the handler runs, so that a connection it starts does not have its
            // first answer taken for a second dispatch answer.
            agent->awaiting_dispatch = 0;
            ClearCurrent(agent);
            imps_agent_log(agent, "imps_agent_jparse got dispatch response !");
            if (agent->use_http) {
                JparseDone(agent);
            }
            // The received bytes have no terminating NUL, and the handler gets its text as a C
            // string.
            std::string copy(bytes, static_cast<size_t>(length));
            imps_agent_log(agent, "imps_agent_jparse before imps_agent_jrcv_dispatch_response !");
            imps_agent_jrcv_dispatch_response(agent, copy.c_str(), length);
            imps_agent_log(agent, "imps_agent_jparse after imps_agent_jrcv_dispatch_response !");
            return;
        }
        if (agent->use_http) {
            ReceiveHttp(agent, bytes, length);
        } else {
            ReceiveTcp(agent, bytes, length);
        }
    } catch (...) {  // out of memory: nothing may leave through the C interface
        imps_agent_log(agent, "imps_agent_jparse out of memory");
    }
}

// Hook called by iksemel for the stream header, each complete stanza, a stream error and the
// stream end. It owns the node, which has to be deleted after use, and returns IKS_OK throughout
// so that parsing goes on.
int imps_agent_jstream(void* user, int type, iks* node) {
    try {
        auto* agent = static_cast<imps_agent*>(user);
        imps_agent_log(agent, "imps_agent_jstream01");
        imps_agent_log(agent, "imps_agent_jstream02");
        // A node is complete, so the size limit in Feed starts counting again.
        agent->stanza_bytes = 0;
        if (type == IKS_NODE_STOP) {
            imps_agent_set_status(agent, 0, 0);
            if (node != nullptr) {
                iks_delete(node);
            }
            return IKS_OK;
        }
        if (type == IKS_NODE_START && node != nullptr) {
            // These strings live in the node's memory and are gone after iks_delete below.
            const char* id = iks_find_attrib(node, "id");
            const char* sid = iks_find_attrib(node, "sid");
            const char* key = iks_find_attrib(node, "key");
            const char* clientip = iks_find_attrib(node, "clientip");
            if (clientip != nullptr) {
                imps_str_set(&agent->client_ip, clientip);
            }
            agent->stream_open = 1;
            if (agent->use_http) {
                // An unusable id is logged and leaves the previous agent->sid in place; the
                // connect request below is sent either way.
                if (ValidSessionId(sid)) {
                    imps_str_set(&agent->sid, sid);
                    imps_agent_log(agent, "agent->sid set\n");
                } else {
                    imps_agent_log(agent, "imps_agent_jstream stream header without a usable sid");
                }
                // The first key wins: once client_key is set, a later stream header in the same
                // session does not replace it.
                if (key != nullptr && agent->client_key[0] == '\0') {
                    imps_agent_make_key(agent, key);
                    imps_agent_log(agent, "agent->client_key %s\n", agent->client_key[0] ? "derived" : "not derived");
                }
                imps_agent_jsnd_connect_request_after_got_2stream(agent);
            } else if (agent->server_authorization) {
                // Over TCP the key is derived from the stream id instead of a key attribute.
                // Without server authorization nothing is sent from here.
                agent->key_ready = 1;
                imps_agent_make_key(agent, id);
                imps_agent_jsnd_connect_request_after_got_2stream(agent);
            }
        }
        // Stanzas before the first stream header are dropped. The header node itself also passes
        // this test, but imps_handle_core turns it away by its type.
        if (agent->stream_open == 1 && node != nullptr) {
            if (agent->use_http && imps_text_eq(iks_name(node), "sidupdate")) {
                const char* text = iks_cdata(iks_child(node));
                // The new id is parked in sid_update and does not replace agent->sid here. The
                // same check applies as for the id in the stream header.
                if (ValidSessionId(text)) {
                    imps_str_set(&agent->sid_update, text);
                }
            } else {
                imps_handle_core(agent, type, node);
            }
        }
        if (node != nullptr) {
            iks_delete(node);
        }
        return IKS_OK;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return IKS_OK;
    }
}

// Offers a stanza to a chain of steps in which the first taker ends the walk: errors, messages,
// the login answer, password, outcall, ecard, the own filter table and last the namespace rules.
// The order therefore decides who sees a stanza.
void imps_handle_core(imps_agent* agent, int type, iks* node) {
    imps_agent_log(agent, "imps_handle_core001");
    if (type != IKS_NODE_NORMAL && type != IKS_NODE_ERROR) {
        imps_agent_log(agent, "imps_handle_core017");
        return;
    }
    // The packet lies on the node's own stack, so it and its strings vanish when
    // imps_agent_jstream deletes the node. Handlers must copy what they want to keep.
    imps_packet* pak = imps_packet_new(node);
    if (pak == nullptr) {
        return;
    }
    imps_agent_log(agent, "imps_handle_core002");
    // Comes before the login check, so a login answer of type "error" goes to
    // imps_agent_jrcv_error and does not reach the branch below.
    if (type == IKS_NODE_ERROR || pak->subtype == IMPS_TYPE_ERROR) {
        imps_agent_log(agent, "imps_handle_core003");
        imps_agent_jrcv_error(agent, pak);
        return;
    }
    if (pak->type == IMPS_PAK_MESSAGE) {
        imps_agent_log(agent, "imps_handle_core004");
        imps_agent_jrcv_s2c_text(agent, pak);
        return;
    }
    if (agent->auth_pending == 1 && pak->type == IMPS_PAK_IQ && agent->auth_request_id != nullptr &&
        imps_text_eq(pak->id, agent->auth_request_id)) {
        imps_agent_log(agent, "imps_handle_core007");
        // Errors are gone by now, so an answer with the right id that is not a "result" counts as
        // a refused login.
        agent->authenticated = pak->subtype == IMPS_TYPE_RESULT ? 1 : 0;
        // The pending state is cleared before imps_after_auth, so a login started from inside it
        // is not wiped out afterwards.
        agent->auth_pending = 0;
        imps_str_free(&agent->auth_request_id);
        imps_after_auth(agent, pak);
        return;
    }
    if (pak->type == IMPS_PAK_IQ && pak->subtype == IMPS_TYPE_SET &&
        imps_text_eq(pak->ns, "jabber:iq:password")) {
        // Only the answer to our own change request counts; the password itself is not handed out.
        const char* text = pak->query != nullptr ? iks_find_cdata(pak->query, "password") : nullptr;
        // The received text merely has to be present; the value taken over is the new password
        // kept since the request. A stanza whose id does not match is swallowed without effect.
        if (text != nullptr && *text != '\0' && agent->password_request_id != nullptr &&
            imps_text_eq(pak->id, agent->password_request_id) && imps_str(agent->new_password)[0] != '\0') {
            imps_str_set(&agent->password, agent->new_password);
            imps_str_free(&agent->new_password);
            imps_str_free(&agent->password_request_id);
            imps_notify(agent, IMPS_NOTIFY_PWD_CHANGED, nullptr);
        }
        return;
    }
    if (pak->type == IMPS_PAK_IQ && pak->subtype == IMPS_TYPE_RESULT &&
        imps_text_eq(pak->ns, "jabber:iq:outcall")) {
        imps_notify(agent, IMPS_NOTIFY_OUT_CALL, nullptr);
        return;
    }
    // Compares the full address, so a sender with a resource, such as "ecard.imps/x", does not
    // match and goes on to the filters.
    if (pak->type == IMPS_PAK_IQ && pak->subtype == IMPS_TYPE_RESULT && pak->from != nullptr &&
        imps_text_eq(pak->from->full, "ecard.imps")) {
        imps_agent_log(agent, "imps_handle_core010");
        if (imps_text_eq(pak->ns, "imps:ecard")) {
            imps_agent_log(agent, "imps_handle_core011");
            imps_handle_ecard(agent, pak);
        } else {
            const char* num = iks_find_cdata(node, "num");
            if (num != nullptr && *num != '\0' && agent->cb_notification != nullptr) {
                imps_agent_log(agent, "imps_handle_core012");
                // Text that is not a number gives 0. The callback receives the address of a local
                // variable and must read it before returning.
                int value = std::atoi(num);
                agent->cb_notification(IMPS_NOTIFY_PHONEBOOK_BACKUP, &value, agent->user_data);
                imps_agent_log(agent, "imps_handle_core013");
            }
        }
        imps_agent_log(agent, "imps_handle_core014");
        return;
    }
    // The agent's own table goes first, and a match there keeps the stanza from the namespace
    // rules.
    if (imps_agent_filter(agent, pak)) {
        imps_agent_log(agent, "imps_handle_core015");
        return;
    }
    imps_agent_log(agent, "imps_handle_core016");
    imps_rule_filter_packet(agent->filter, pak);
}

imps_packet* imps_packet_new(iks* node) {
    if (node == nullptr) {
        return nullptr;
    }
    // Memory comes from the node's stack, so the packet needs no release of its own and must not
    // be used after iks_delete on the node.
    ikstack* stack = iks_stack(node);
    auto* pak = static_cast<imps_packet*>(iks_stack_alloc(stack, sizeof(imps_packet)));
    if (pak == nullptr) {
        return nullptr;
    }
    // Stack memory is not cleared by iksemel. The zeros matter: an element that is not message,
    // presence or iq keeps type 0, and missing parts stay null.
    std::memset(pak, 0, sizeof *pak);
    pak->x = node;
    const char* from = iks_find_attrib(node, "from");
    if (from != nullptr) {
        // "jabber:a@b/c" is parsed as "a@b/c".
        if (std::strncmp(from, "jabber:", 7) == 0) {
            from += 7;
        }
        pak->from = iks_id_new(stack, from);
    }
    pak->id = iks_find_attrib(node, "id");
    const char* name = iks_name(node);
    const char* type = iks_find_attrib(node, "type");
    if (imps_text_eq(name, "message")) {
        pak->type = IMPS_PAK_MESSAGE;
        pak->subtype = MessageSubtype(type);
    } else if (imps_text_eq(name, "presence")) {
        // A presence without a type means available. Types outside this list are subscription
        // traffic and go to the branch below.
        if (type == nullptr || imps_text_eq(type, "available") || imps_text_eq(type, "unavailable") ||
            imps_text_eq(type, "probe")) {
            pak->type = IMPS_PAK_PRESENCE;
            // The subtype says available even for "unavailable"; handlers tell the two apart by
            // show, which is 0 for somebody who has gone.
            pak->subtype = IMPS_TYPE_AVAILABLE;
            if (imps_text_eq(type, "unavailable")) {
                pak->show = 0;
            } else {
                const char* show = iks_find_cdata(node, "show");
                static const char* const kShows[] = {"unavailable", nullptr, "chat", "away",
                                                     "xa",          "dnd",   "busy", "hide"};
                // The status code is the index in kShows, with 1 for plain online. A show of
                // "away" gives 3, while "online" or another unlisted word leaves 1.
                pak->show = 1;
                for (int i = 0; show != nullptr && i < 8; ++i) {
                    if (kShows[i] != nullptr && std::strcmp(show, kShows[i]) == 0) {
                        pak->show = i;
                    }
                }
            }
        } else {
            pak->type = IMPS_PAK_S10N;
            static const struct {
                const char* name;
                int code;
            } kS10n[] = {{"subscribe", IMPS_TYPE_SUBSCRIBE},
                         {"subscribed", IMPS_TYPE_SUBSCRIBED},
                         {"unsubscribe", IMPS_TYPE_UNSUBSCRIBE},
                         {"unsubscribed", IMPS_TYPE_UNSUBSCRIBED},
                         {"error", IMPS_TYPE_ERROR}};
            // A type that is not listed leaves subtype 0.
            for (const auto& s : kS10n) {
                if (imps_text_eq(type, s.name)) {
                    pak->subtype = s.code;
                }
            }
        }
    } else if (imps_text_eq(name, "iq")) {
        pak->type = IMPS_PAK_IQ;
        if (imps_text_eq(type, "error")) {
            pak->subtype = IMPS_TYPE_ERROR;
        } else if (imps_text_eq(type, "get")) {
            pak->subtype = IMPS_TYPE_GET;
        } else if (imps_text_eq(type, "set")) {
            pak->subtype = IMPS_TYPE_SET;
        } else if (imps_text_eq(type, "result")) {
            pak->subtype = IMPS_TYPE_RESULT;
        }
        // The first child with an xmlns attribute becomes the query, so children without one are
        // passed over. If none has it, query and ns stay null, which handlers must expect.
        for (iks* child = iks_first_tag(node); child != nullptr; child = iks_next_tag(child)) {
            char* ns = iks_find_attrib(child, "xmlns");
            if (ns != nullptr) {
                pak->query = child;
                pak->ns = ns;
                break;
            }
        }
    }
    return pak;
}

int imps_agent_filter_init(imps_agent* agent) {
    // Zeroed entries have type 0, which imps_agent_filter_find reads as the end of the table.
    std::memset(agent->filters, 0, sizeof agent->filters);
    struct Entry {
        int subtype;
        const char* sender;
        const char* ns;
        imps_packet_handler handler;
    };
    static const Entry kEntries[] = {
        {IMPS_TYPE_RESULT, nullptr, "jabber:x:clustercategory", imps_clustercategory_handle},
        {IMPS_TYPE_RESULT, nullptr, "jabber:x:clusterlist", imps_clusterlist_handle},
        {IMPS_TYPE_SET, nullptr, "jabber:x:clusterlist", imps_clusterlist_handle},
        {IMPS_TYPE_RESULT, nullptr, "jabber:x:clustervcard", imps_clustervcard_handle},
        {IMPS_TYPE_SET, nullptr, "jabber:x:clustervcard", imps_clustervcard_handle},
        {IMPS_TYPE_SET, nullptr, "jabber:x:clusterrole", imps_clusterrole_handle},
        {IMPS_TYPE_SET, nullptr, "jabber:x:clusterpersonal", imps_clusterpersonal_handle},
        {IMPS_TYPE_RESULT, nullptr, "jabber:x:clustersearch", imps_clustersearch_handle},
        {IMPS_TYPE_SET, nullptr, "jabber:x:clusterauth", imps_clusterauth_handle},
        {IMPS_TYPE_RESULT, "search.imps", "jabber:iq:newsearch", imps_newsearch_handle},
        {IMPS_TYPE_RESULT, nullptr, "vcard-temp", imps_vcard_handle},
        {IMPS_TYPE_SET, nullptr, "vcard-temp", imps_vcard_handle},
        {IMPS_TYPE_RESULT, "user@example.com", "imps:cast:casturl", imps_cast_handle_result},
        {IMPS_TYPE_SET, nullptr, "jabber:x:tg", imps_tg_handle_set},
        {IMPS_TYPE_SET, nullptr, "jabber:x:dialog", imps_dialog_handle_set},
    };
    int index = 0;
    for (const Entry& e : kEntries) {
        imps_agent_filter_set(agent, index++, IMPS_PAK_IQ, e.subtype, e.sender, e.ns, e.handler, agent);
    }
    // Counts the entries offered, not those stored: imps_agent_filter_set ignores an index beyond
    // IMPS_FILTER_ENTRIES without a report, so a longer list needs a larger table.
    return index;
}

// Keeps the sender and namespace as pointers, so both strings must live as long as the entry. Fill
// indexes without gaps, because the search stops at the first entry of type 0.
void imps_agent_filter_set(imps_agent* agent, int index, int type, int subtype, const char* sender, const char* ns,
                           imps_packet_handler handler, void* user) {
    if (index < 0 || index >= IMPS_FILTER_ENTRIES) {
        return;
    }
    agent->filters[index] = imps_filter_entry{type, subtype, sender, ns, handler, user};
}

// Returns the index of the first matching entry or -1. A stanza without a sender matches nothing,
// even where an entry names no sender, and is left to the namespace rules.
int imps_agent_filter_find(const imps_agent* agent, const imps_packet* pak) {
    if (pak == nullptr || pak->from == nullptr) {
        return -1;
    }
    for (int i = 0; i < IMPS_FILTER_ENTRIES; ++i) {
        const imps_filter_entry& e = agent->filters[i];
        if (e.type == 0) {
            break;
        }
        // The subtype must be equal, with no wildcard, which is why "jabber:x:clusterlist" has
        // separate entries for result and set.
        if (e.type != pak->type || e.subtype != pak->subtype) {
            continue;
        }
        // A null namespace in an entry matches a stanza without one; it does not mean "whatever
        // namespace".
        const bool ns_match = (e.ns == nullptr && pak->ns == nullptr) ||
                              (e.ns != nullptr && pak->ns != nullptr && std::strcmp(e.ns, pak->ns) == 0);
        if (!ns_match) {
            continue;
        }
        // A sender-bound entry takes only that exact sender: "evil-search.imps@krvn" is not the search service.
        if (e.sender != nullptr && (pak->from->partial == nullptr || std::strcmp(pak->from->partial, e.sender) != 0)) {
            continue;
        }
        return i;
    }
    return -1;
}

int imps_agent_filter(imps_agent* agent, imps_packet* pak) {
    imps_agent_log(agent, "imps_agent_filter001");
    const int index = imps_agent_filter_find(agent, pak);
    if (index < 0) {
        imps_agent_log(agent, "imps_agent_filter003");
        return 0;
    }
    // Works on a copy, because the handler may rebuild the table while it runs, for instance
    // through a new login.
    const imps_filter_entry entry = agent->filters[index];
    if (entry.handler != nullptr) {
        entry.handler(entry.user, pak);
    }
    imps_agent_log(agent, "imps_agent_filter002");
    // A matching entry counts as taken even when its handler is null, so the namespace rules do
    // not see the stanza.
    return 1;
}

int imps_agent_jrcv_presence(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    const char* partial = pak->from != nullptr ? pak->from->partial : nullptr;
    // Runs ahead of the branches below, so chatrooms also see presence that later ends in one of
    // the early returns.
    imps_muc_handle_presence(agent, pak);
    if (imps_jid_client_type(partial) == 2) {
        return imps_agent_jrcv_pe_account_presence(agent, pak);
    }
    if (pak->show == 0) {
        // A sender without an address counts as somebody else. The user's own departure is not
        // read as a change of fid or mp.
        const bool other = partial == nullptr || !imps_text_eq(partial, imps_str(agent->jid));
        const char* old_fid = iks_find_cdata(pak->x, "oldfid");
        const char* new_fid = iks_find_cdata(pak->x, "newfid");
        // Both the old and the new value must be present. The stanza is then treated as a change
        // of identity and skips the normal status update.
        if (other && old_fid != nullptr && new_fid != nullptr) {
            return imps_agent_jrcv_fid_change(agent, pak, old_fid, new_fid);
        }
        const char* old_mp = iks_find_cdata(pak->x, "oldmp");
        const char* new_mp = iks_find_cdata(pak->x, "newmp");
        if (other && old_mp != nullptr && new_mp != nullptr) {
            return imps_agent_jrcv_mp_change(agent, pak, old_mp, new_mp);
        }
    }
    // The directory person first, then the list buddy and the user's own accounts.
    const int b = imps_agent_jrcv_ent_presence(agent, pak);
    // Both steps run whatever the first one returned, since the same person can be known to each;
    // folding the calls into the return expression would skip one of them.
    const int a = imps_agent_jrcv_presence_status(agent, pak);
    return a == 1 || b == 1 ? 1 : 0;
}

char* imps_msg_get_richtext(imps_agent* agent, const imps_packet* pak) {
    if (pak == nullptr || pak->x == nullptr) {
        return nullptr;
    }
    // Scratch memory for the XML text of the children, separate from the node's stack so that it
    // can be released before returning.
    ikstack* work = iks_stack_new(1024, 1024);
    if (work == nullptr) {
        return nullptr;
    }
    std::string text;
    // Joins the XML of the font, directimgobject and object children in document order; other
    // children such as body are left out.
    for (iks* child = iks_first_tag(pak->x); child != nullptr; child = iks_next_tag(child)) {
        const char* name = iks_name(child);
        if (imps_text_eq(name, "font") || imps_text_eq(name, "directimgobject") ||
            imps_text_eq(name, "object")) {
            const char* xml = iks_string(work, child);
            if (xml != nullptr) {
                text += xml;
            }
        }
    }
    iks_stack_delete(work);
    // The caller owns this string. A message without rich text gives an empty string, while null
    // means there was no packet or no memory.
    return imps_strdup(text.c_str());
}

// Like the other builders below, creates the node on the caller's stack, so it lives as long as
// that stack. Null arguments simply leave their part out.
iks* imps_make_msg(int subtype, const char* to, const char* body, ikstack* stack) {
    iks* x = iks_new_within("message", stack);
    if (x == nullptr) {
        return nullptr;
    }
    // Codes 1 ("error") and 15 ("remind"), like those outside the table, produce a message without
    // a type attribute.
    if ((subtype >= 2 && subtype <= 14) || subtype == 16) {
        iks_insert_attrib(x, "type", kMessageTypes[subtype]);
    }
    if (to != nullptr) {
        iks_insert_attrib(x, "to", to);
    }
    if (body != nullptr) {
        // A length of 0 makes iksemel measure the text itself, so body must be NUL-terminated.
        iks_insert_cdata(iks_insert(x, "body"), body, 0);
    }
    return x;
}

iks* imps_make_s10n(int subtype, const char* to, const char* status, ikstack* stack) {
    iks* x = iks_new_within("presence", stack);
    if (x == nullptr) {
        return nullptr;
    }
    static const char* const kTypes[] = {"subscribe", "subscribed", "unsubscribe", "unsubscribed", "probe"};
    // The index is the distance from IMPS_TYPE_SUBSCRIBE, so the codes from there to
    // IMPS_TYPE_PROBE must be consecutive and in the order of kTypes.
    if (subtype >= IMPS_TYPE_SUBSCRIBE && subtype <= IMPS_TYPE_PROBE) {
        iks_insert_attrib(x, "type", kTypes[subtype - IMPS_TYPE_SUBSCRIBE]);
    }
    if (to != nullptr) {
        iks_insert_attrib(x, "to", to);
    }
    if (status != nullptr) {
        iks_insert_cdata(iks_insert(x, "status"), status, 0);
    }
    return x;
}

// Takes the codes that imps_packet_new puts in show but sends fewer words: 3 and 4 become "away",
// 5 and 6 "dnd", 7 "hide", and other non-zero codes "online". A finer state such as 4 ("xa") is
// therefore lost on the way out.
iks* imps_make_pres(int status, const char* text, ikstack* stack) {
    iks* x = iks_new_within("presence", stack);
    if (x == nullptr) {
        return nullptr;
    }
    if (status == 0) {
        iks_insert_attrib(x, "type", "unavailable");
    } else {
        iks_insert_attrib(x, "type", "available");
        const char* show = "online";
        if (status == 3 || status == 4) {
            show = "away";
        } else if (status == 5 || status == 6) {
            show = "dnd";
        } else if (status == 7) {
            show = "hide";
        }
        iks_insert_cdata(iks_insert(x, "show"), show, 0);
    }
    if (text != nullptr) {
        iks_insert_cdata(iks_insert(x, "status"), text, 0);
    }
    return x;
}

iks* imps_make_iq(int subtype, const char* ns, ikstack* stack) {
    iks* x = iks_new_within("iq", stack);
    if (x == nullptr) {
        return nullptr;
    }
    // Another subtype gives null, and the attribute is then left out.
    const char* type = subtype == IMPS_TYPE_ERROR    ? "error"
                       : subtype == IMPS_TYPE_GET    ? "get"
                       : subtype == IMPS_TYPE_SET    ? "set"
                       : subtype == IMPS_TYPE_RESULT ? "result"
                                                     : nullptr;
    if (type != nullptr) {
        iks_insert_attrib(x, "type", type);
    }
    // The query child is created even without a namespace, so callers can count on a place to add
    // their content.
    iks* query = iks_insert(x, "query");
    if (ns != nullptr) {
        iks_insert_attrib(query, "xmlns", ns);
    }
    return x;
}

// Groups the codes like imps_make_pres, with two differences: 0 gives null, so callers must test
// for it, and 7 gives "iv" where the presence stanza says "hide".
const char* imps_show_text(int code) {
    switch (code) {
        case 0: return nullptr;
        case 3:
        case 4: return "away";
        case 5:
        case 6: return "dnd";
        case 7: return "iv";
        default: return "online";
    }
}

}  // extern "C"
