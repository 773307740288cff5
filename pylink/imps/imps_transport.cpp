// HTTP and TCP transport: request framing, the bounded request queue, body encryption, LZW frames, the timer
// tick with its transaction time-out and keep-alive.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_handlers.h"
#include "pylink/imps/imps_machine.h"
#include "pylink/imps/imps_transport_internal.h"
#include "pylink/imps/imps_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns stanzas into bytes for the cb_send_message callback along one of two paths. Without HTTP,
// imps_agent_send passes each serialized stanza through the send hook to imps_agent_send_raw,
// which calls the callback at once, with LZW when it is enabled. With HTTP, stanzas gather in
// http_buffer, a flush wraps them into one POST, and the POST waits in http_queue until
// imps_timer_execute moves it to http_current and sends it. One queued request is under way at a
// time, and a nonzero http_sent_tick marks it as unanswered. While awaiting_dispatch or
// logging_out is set, a request skips the queue and empties it. No batch is flushed before the
// agent has a session id.
constexpr int kReserve = 512;
constexpr int kLzwPiece = 4090;
constexpr int kLzwBuffer = 8192;
constexpr int kCipherBuffer = 8192;
// Besides being a header line, this exact text is the marker by which polls are recognised in
// IsStanzaBatch, imps_agent_send_raw and imps_timer_execute. Changing its spacing in one place
// only would make polls look like ordinary requests.
constexpr char kPollLength[] = "Content-length:      0      ";
constexpr char kBodyLengthLabel[] = "Content-Length: ";

void JparseDone(imps_agent* agent) {
    if (agent->cb_http_jparse_done != nullptr) {
        agent->cb_http_jparse_done(agent->user_data);
    }
}

// Does not test the callback for null. Its callers do that first: imps_agent_send_raw on entry and
// imps_timer_execute before it sends.
int CallSend(imps_agent* agent, const char* bytes, int length) {
    return agent->cb_send_message(nullptr, 0, agent->stream_tag, bytes, length, agent->user_data);
}

// "%d" of the stored counter after it was incremented; the value 0xFFFFFFFF is used once, then 0 follows.
int NextSequence(imps_agent* agent) {
    ++agent->http_sequence;
    const int printed = static_cast<int>(agent->http_sequence);
    // The increment comes before printing, so the request that reaches 0xFFFFFFFF prints as -1,
    // the counter is left at 0, and the next request carries 1.
    if (agent->http_sequence == 0xFFFFFFFFu) {
        agent->http_sequence = 0;
    }
    return printed;
}

// Moves a pending session id into the body text and makes it the session id of later requests.
std::string TakeSidUpdate(imps_agent* agent) {
    // Only builds the text; the pending id stays in place until ApplySidUpdate runs. Callers form
    // the request line between the two calls, so the request that announces the new id still
    // travels under the old one.
    if (agent->sid_update == nullptr) {
        return {};
    }
    std::string text = "<sidupdate>";
    text += agent->sid_update;
    text += "</sidupdate>";
    return text;
}

void ApplySidUpdate(imps_agent* agent) {
    if (agent->sid_update != nullptr) {
        imps_str_set(&agent->sid, agent->sid_update);
        imps_str_free(&agent->sid_update);
    }
}

bool IsStanzaBatch(const char* data) {
    const char* at = std::strstr(data, "/imps.xml?sid=");
    if (at == nullptr || std::strstr(data, kPollLength) != nullptr) {
        return false;
    }
    return std::strstr(at, "HTTP/1.1\r\n") != nullptr;
}

int EnsureCipherBuffer(imps_agent* agent, int needed) {
    if (agent->http_cipher_buffer != nullptr && agent->http_cipher_capacity >= needed) {
        return 0;
    }
    // The old bytes are not carried over, because EncryptCurrent rewrites the buffer from its
    // start. The new block is obtained before the old one is released, so a failed allocation
    // leaves the previous buffer usable.
    const int capacity = std::max(needed, kCipherBuffer);
    auto* grown = static_cast<uint8_t*>(imps_malloc(static_cast<size_t>(capacity)));
    if (grown == nullptr) {
        return -1;
    }
    imps_free(agent->http_cipher_buffer);
    agent->http_cipher_buffer = grown;
    agent->http_cipher_capacity = capacity;
    return 0;
}

// Enciphers the body of the current stanza batch once; the header's length field is rewritten.
void EncryptCurrent(imps_agent* agent) {
    imps_http_slot& cur = agent->http_current;
    // A positive http_cipher_length means the current request is already enciphered, so a resend
    // after a time-out uses the same bytes. Whoever replaces http_current must set it back to 0.
    if (!agent->http_encryption || agent->http_cipher_buffer == nullptr || agent->http_cipher_length > 0 ||
        cur.data == nullptr || !IsStanzaBatch(cur.data) || agent->client_key[0] == '\0') {
        return;
    }
    const char* end = std::strstr(cur.data, "\r\n\r\n");
    if (end == nullptr) {
        return;
    }
    // The 4 counts the blank line's \r\n\r\n, so the header is copied in the clear with its
    // terminator and only the body goes through the cipher.
    const int header = static_cast<int>(end - cur.data) + 4;
    const char* body = cur.data + header;
    const int body_length = static_cast<int>(std::strlen(body));
    if (EnsureCipherBuffer(agent, header + body_length + 8) != 0) {
        return;
    }
    std::memcpy(agent->http_cipher_buffer, cur.data, static_cast<size_t>(header));
    const int enciphered = imps_des3_encrypt(agent->client_key, 32, body, agent->http_cipher_buffer + header);
    if (enciphered < 0) {
        return;
    }
    // The length field is found in the plain request (NUL-terminated) and rewritten at the same offset.
    const char* label = std::strstr(cur.data, kBodyLengthLabel);
    // The field can be overwritten in place because imps_http_buffer_wrap prints the length ten
    // characters wide. An enciphered length of 304 becomes seven blanks and 304, and the header
    // keeps its size. The test makes sure that label and digits lie inside the header and not in
    // the body.
    if (label != nullptr && label + sizeof kBodyLengthLabel - 1 + 10 <= cur.data + header) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%10d", enciphered);
        std::memcpy(agent->http_cipher_buffer + (label - cur.data) + sizeof kBodyLengthLabel - 1, digits, 10);
    }
    agent->http_cipher_length = header + enciphered;
}

int SendLzw(imps_agent* agent, const char* bytes, int length) {
    // A single blank is the keep-alive of the timer. It bypasses the encoder and goes out as two
    // zero bytes.
    if (length == 1 && bytes[0] == ' ') {
        static const char kKeepAlive[2] = {0, 0};
        return CallSend(agent, kKeepAlive, 2);
    }
    int total = 0;
    // Each piece is compressed and handed to the callback separately, so the output of one piece
    // has to fit kLzwBuffer. A text of 10000 bytes leaves as pieces of 4090, 4090 and 1820 bytes.
    // The result is the sum of what the callback returned, not the plain length.
    for (int offset = 0; offset < length; offset += kLzwPiece) {
        const int piece = std::min(kLzwPiece, length - offset);
        const int n = imps_lzw_compress(agent->lzw_encoder, reinterpret_cast<const uint8_t*>(bytes + offset), piece,
                                        agent->lzw_out, kLzwBuffer);
        if (n > 0) {
            total += CallSend(agent, reinterpret_cast<const char*>(agent->lzw_out), n);
        }
    }
    return total;
}

void AppendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length it needed without the terminator, so 1024 already means the
    // text was cut. The argument list was consumed by the first call and has to be started again
    // for the second.
    if (n >= static_cast<int>(sizeof line)) {
        // Long values (a long host or agent text) are formatted in full rather than cut.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(big.data(), big.size(), format, args);
        va_end(args);
        big.resize(static_cast<size_t>(n));
        out += big;
    } else if (n > 0) {
        out.append(line, static_cast<size_t>(n));
    }
    out += "\r\n";
}

}  // namespace

void imps_append_proxy_text(std::string& out, const imps_agent* agent) {
    const char* proxy = agent->proxy_authorization;
    if (proxy == nullptr || *proxy == '\0') {
        return;
    }
    out += proxy;
    // The stored text is a complete header line that may or may not bring its own line end. A
    // second \r\n would form a blank line and end the header early.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) {
        out += "\r\n";
    }
}

std::string imps_request_line(const imps_agent* agent, const std::string& path) {
    std::string line;
    // An HTTP proxy needs the absolute address in the request line, while a direct request names
    // only the path. The presence of the proxy text is what decides between the two forms.
    if (imps_str(agent->proxy_authorization)[0] != '\0') {
        AppendLine(line, "POST http://%s:%d%s HTTP/1.1", imps_str(agent->server_host), agent->server_port,
                   path.c_str());
    } else {
        AppendLine(line, "POST %s HTTP/1.1", path.c_str());
    }
    return line;
}

// Each call uses up a sequence number, so call it exactly once for each request that is built.
std::string imps_batch_path(imps_agent* agent) {
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "%d", NextSequence(agent));
    return std::string("/imps.xml?sid=") + imps_str(agent->sid) + "&sequence=" + sequence + "&fid=" +
           imps_str(agent->fid);
}

std::string imps_host_line(const imps_agent* agent, const char* label) {
    std::string line;
    AppendLine(line, "%s: %s:%d", label, imps_str(agent->server_host), agent->server_port);
    return line;
}

extern "C" {

void imps_use_http_transport(imps_agent* agent, bool on) { agent->use_http = on ? 1 : 0; }

void imps_use_http_encryption(imps_agent* agent, bool on) {
    agent->http_encryption = on ? 1 : 0;
    // Forgets the enciphered copy of the current request, so the next send decides afresh whether
    // to encipher it. The buffer is allocated here in advance because EncryptCurrent does nothing
    // while it is null.
    agent->http_cipher_length = 0;
    if (on) {
        EnsureCipherBuffer(agent, kCipherBuffer);
    } else {
        imps_free(agent->http_cipher_buffer);
        agent->http_cipher_buffer = nullptr;
        agent->http_cipher_capacity = 0;
    }
}

// Tears everything down first, even when switching on, so enabling it again starts with a new
// encoder, a new decoder and an empty frame. Returns -1 when it could not be enabled.
int imps_use_tcp_lzw_compression(imps_agent* agent, bool on) {
    imps_lzw_delete(agent->lzw_encoder);
    imps_lzw_delete(agent->lzw_decoder);
    imps_free(agent->lzw_out);
    imps_free(agent->lzw_in);
    imps_free(agent->lzw_frame);
    agent->lzw_encoder = nullptr;
    agent->lzw_decoder = nullptr;
    agent->lzw_out = nullptr;
    agent->lzw_in = nullptr;
    agent->lzw_frame = nullptr;
    agent->lzw_enabled = on ? 1 : 0;
    agent->lzw_frame_fill = 0;
    if (!on) {
        return 0;
    }
    imps_lzw_new(&agent->lzw_encoder);
    imps_lzw_new(&agent->lzw_decoder);
    agent->lzw_out = static_cast<uint8_t*>(imps_malloc(kLzwBuffer));
    agent->lzw_in = static_cast<uint8_t*>(imps_malloc(kLzwBuffer + 1));
    agent->lzw_frame = static_cast<uint8_t*>(imps_malloc(4096));
    if (agent->lzw_encoder == nullptr || agent->lzw_decoder == nullptr || agent->lzw_out == nullptr ||
        agent->lzw_in == nullptr || agent->lzw_frame == nullptr) {
        // If one allocation fails, the call with false releases those that succeeded and leaves
        // compression off, so no half-built state remains.
        return imps_use_tcp_lzw_compression(agent, false), -1;
    }
    return 0;
}

// Switching in either direction discards the key. Until key_ready and client_key are set again,
// authentication requests carry a random id and HTTP requests are flagged as not encrypted.
void imps_use_server_authorization(imps_agent* agent, bool on) {
    agent->server_authorization = on ? 1 : 0;
    agent->key_ready = 0;
    agent->client_key[0] = '\0';
}

void imps_set_http_proxy_authorization(imps_agent* agent, const char* text) {
    imps_str_free(&agent->proxy_authorization);
    // A text of 192 characters or more is not stored. As the old value is already gone, the agent
    // then has no proxy text, and request lines fall back to the direct form.
    if (text != nullptr && std::strlen(text) < 192) {
        imps_str_set(&agent->proxy_authorization, text);
    }
}

void imps_set_timer_interval(imps_agent* agent, uint32_t seconds) { agent->timer_interval = seconds; }

int imps_agent_send(imps_agent* agent, int kind, iks* stanza) {
    try {
        if (agent == nullptr || stanza == nullptr) {
            return -1;
        }
        // Refused before the stanza or the agent is changed, so the caller can try again later.
        // With http_hold set the check is skipped, since a held stanza needs room in the buffer,
        // not in the queue.
        if (agent->use_http && imps_http_request_queue_is_full(agent->http_queue) && !agent->http_hold) {
            imps_agent_log(agent, "imps_http_request_queue_is_full");
            return -1;
        }
        // Kind 2 is the authentication request. Its id must be inserted before the stanza is
        // serialized below, and the same value is kept in auth_request_id for matching the answer.
        if (kind == 2) {
            agent->auth_pending = 1;
            if (agent->server_authorization && agent->key_ready && agent->client_key[0] != '\0') {
                iks_insert_attrib(stanza, "id", agent->client_key);
                char id2[33];
                if (imps_machine_id(id2, sizeof id2)) {
                    iks_insert_attrib(stanza, "id2", id2);
                }
                imps_str_set(&agent->auth_request_id, agent->client_key);
            } else {
                // The answer is recognised by its id; the request carries one of its own.
                char id[24];
                std::snprintf(id, sizeof id, "auth_%u", static_cast<unsigned>(std::rand() & 0xFFFFFF));
                iks_insert_attrib(stanza, "id", id);
                imps_str_set(&agent->auth_request_id, id);
            }
        }
        char* text = iks_string(nullptr, stanza);
        if (text == nullptr) {
            return -1;
        }
        int result = 0;
        if (agent->use_http) {
            if (imps_http_buffer_append(agent->http_buffer, text, static_cast<int>(std::strlen(text))) != 0) {
                iks_free(text);
                return -1;
            }
            // A hold of 1 collects stanzas so that several leave in one request. In HTTP mode a
            // result of 0 therefore means that the stanza was accepted, not that it has been sent.
            if (agent->http_hold != 1) {
                result = imps_agent_http_flush(agent);
            }
        } else {
            result = imps_agent_stream_send_hook(agent, agent->stream_tag, text, static_cast<int>(std::strlen(text)));
        }
        iks_free(text);
        ++agent->stanza_count;
        return result;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_agent_http_flush(imps_agent* agent) {
    imps_http_buffer* buffer = agent->http_buffer;
    // Without a session id nothing can be addressed, so the stanzas stay in the buffer and 0 is
    // returned. A later flush picks them up once the id is known.
    if (!agent->use_http || imps_str(agent->sid)[0] == '\0' || buffer == nullptr || buffer->empty) {
        return 0;
    }
    // A full queue is no obstacle while awaiting_dispatch or logging_out is set, because
    // imps_agent_send_raw then clears the queue and sends directly.
    if (imps_http_request_queue_is_full(agent->http_queue) && !agent->awaiting_dispatch && !agent->logging_out) {
        // The stanzas stay buffered and leave with a later flush.
        imps_agent_log(agent, "imps_http_request_queue_is_full");
        return -1;
    }
    const int encrypt = agent->http_encryption && agent->client_key[0] != '\0';
    int length = 0;
    char* request = imps_http_buffer_wrap(buffer, agent->proxy_authorization, encrypt, &length);
    if (request == nullptr) {
        return -1;
    }
    const int result = imps_agent_stream_send_hook(agent, agent->stream_tag, request, length);
    agent->http_hold = 0;
    // The request pointer lies inside the buffer's own storage, so the reset has to come after the
    // send.
    imps_http_buffer_reset(buffer);
    return result;
}

int imps_agent_stream_send_hook(imps_agent* agent, intptr_t /*tag*/, const char* text, int length) {
    // In HTTP mode a single blank is not data but the sign to build a poll. Without HTTP the same
    // blank is passed on as the keep-alive.
    if (agent->use_http && length == 1 && text[0] == ' ') {
        // A poll: an empty POST, or one that hands a new session id back.
        const std::string sid_body = TakeSidUpdate(agent);
        const bool encrypted = sid_body.empty() && agent->http_encryption && agent->client_key[0] != '\0';
        std::string poll = imps_request_line(agent, imps_batch_path(agent));
        poll += imps_host_line(agent, "Host");
        AppendLine(poll, "User-Agent: %s", imps_str(agent->user_agent));
        imps_append_proxy_text(poll, agent);
        AppendLine(poll, "Encryption-Flag: %s", encrypted ? "yes" : "no");
        poll += imps_host_line(agent, "X-Online-Host");
        AppendLine(poll, "Content-Type: text/xml");
        if (sid_body.empty()) {
            AppendLine(poll, "%s", kPollLength);
        } else {
            // The length of a body with a session id never matches kPollLength, so this request is
            // not dropped as a duplicate poll, nor discarded when it times out. That matters
            // because the new id would otherwise not reach the server.
            AppendLine(poll, "Content-length: %10d", static_cast<int>(sid_body.size()));
        }
        poll += "\r\n";
        poll += sid_body;
        ApplySidUpdate(agent);
        return imps_agent_send_raw(agent, poll.c_str(), static_cast<int>(poll.size()));
    }
    return imps_agent_send_raw(agent, text, length);
}

int imps_agent_send_raw(imps_agent* agent, const char* bytes, int length) {
    if (agent->cb_send_message == nullptr || bytes == nullptr || length <= 0) {
        return 0;
    }
    if (!agent->use_http) {
        // Any send counts as a sign of life, so the keep-alive interval starts over here.
        agent->idle_ticks = 0;
        if (agent->lzw_enabled && agent->lzw_encoder != nullptr && agent->lzw_out != nullptr &&
            !agent->awaiting_dispatch) {
            return SendLzw(agent, bytes, length);
        }
        return CallSend(agent, bytes, length);
    }
    // Direct path: queued requests, the current one and its enciphered copy are abandoned, and the
    // sent tick is cleared so that the timer waits for no answer to them. If both flags are set,
    // awaiting_dispatch wins and logging_out is cleared.
    if (agent->awaiting_dispatch || agent->logging_out) {
        imps_http_request_queue_clear(agent->http_queue);
        agent->http_sent_tick = 0;
        agent->http_current.length = 0;
        agent->http_cipher_length = 0;
        if (agent->awaiting_dispatch) {
            agent->logging_out = 0;
        }
        JparseDone(agent);
        agent->idle_ticks = 0;
        return CallSend(agent, bytes, length);
    }
    const char* end = bytes + length;
    // Searches by length and not with strstr, because the caller passes a byte count and the bytes
    // need not end in NUL.
    const bool poll = std::search(bytes, end, kPollLength, kPollLength + sizeof kPollLength - 1) != end;
    if (imps_http_request_queue_is_full(agent->http_queue)) {
        imps_agent_log(agent, "imps_http_request_queue_is_full");
        return -1;
    }
    // One waiting poll is enough, so another is dropped and reported as success. A poll already
    // moved to http_current is outside the queue and does not count, so one can be under way while
    // a second waits.
    if (poll && imps_http_request_queue_contains(agent->http_queue, kPollLength)) {
        return 0;
    }
    if (imps_http_request_queue_push(agent->http_queue, bytes, length) == 0) {
        return -1;
    }
    return 0;
}

int imps_get_cache(imps_agent* agent) {
    try {
        if (!agent->use_http || agent->logging_out || imps_str(agent->sid)[0] == '\0') {
            return 0;
        }
        return imps_agent_stream_send_hook(agent, agent->stream_tag, " ", 1);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

// Call once for each timer interval: ticks are the unit of the HTTP time-out, and idle_ticks times
// timer_interval measures the idle time. The order matters in HTTP mode: expire the old request,
// fetch the next, send it, then flush the buffer.
int imps_timer_execute(imps_agent* agent) {
    try {
        ++agent->ticks;
        ++agent->idle_ticks;
        if (agent->use_http && !agent->logging_out) {
            imps_http_slot& cur = agent->http_current;
            // With a request sent at tick 100 and a time-out of 60 ticks, this becomes true at
            // tick 160. Clearing http_sent_tick lets the same request be sent again further down
            // in this tick.
            if (agent->http_sent_tick != 0 &&
                static_cast<int64_t>(agent->ticks) - agent->http_sent_tick >= agent->http_timeout_ticks) {
                imps_agent_log(agent, "IMPS_HTTP_TRANSACTION_TIMEOUT");
                JparseDone(agent);
                agent->http_sent_tick = 0;
                // An expired poll carries nothing worth repeating and is dropped. Any other
                // request stays in http_current and is retried.
                if (cur.length > 0 && cur.data != nullptr && std::strstr(cur.data, kPollLength) != nullptr) {
                    cur.length = 0;
                    agent->http_cipher_length = 0;
                }
            }
            bool outstanding = agent->http_sent_tick != 0;
            if (cur.length <= 0 && !outstanding) {
                imps_http_slot* next = imps_http_request_queue_pop(agent->http_queue);
                if (next != nullptr) {
                    // Pop returns a slot that the queue still owns and may refill at a later push,
                    // so the bytes are copied. The enciphered length belongs to the previous
                    // request and has to go.
                    imps_http_request_copy(&cur, next->data, next->length);
                    agent->http_cipher_length = 0;
                }
            }
            if (!outstanding && cur.length > 0 && agent->cb_send_message != nullptr) {
                EncryptCurrent(agent);
                const int sent = agent->http_cipher_length > 0
                                     ? CallSend(agent, reinterpret_cast<const char*>(agent->http_cipher_buffer),
                                                agent->http_cipher_length)
                                     : CallSend(agent, cur.data, cur.length);
                // If the callback does not report a positive count, the request stays in
                // http_current with no sent tick and is tried again on the next tick.
                if (sent > 0) {
                    agent->http_sent_tick = static_cast<int32_t>(agent->ticks);
                    outstanding = true;
                }
            }
            // Stanzas keep gathering while a request is unanswered, and so share one POST. The
            // flush only queues the batch; having missed the pop above, it leaves on a later tick.
            if (!outstanding && agent->http_buffer != nullptr && !agent->http_buffer->empty) {
                imps_agent_http_flush(agent);
            }
        } else if (agent->timer_interval * agent->idle_ticks >= 150) {
            imps_agent_stream_send_hook(agent, agent->stream_tag, " ", 1);
        }
        imps_timer_tick(&agent->voice_timer);
        imps_ft_relay_tick(agent);
        imps_probe_tick(agent);
        return 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return 0;
    }
}

// Derives client_key from a seed. The seed's first character selects one of three tables, whose
// entries name the seed characters fed to MD5 one by one, in table order. The 16 digest bytes
// written as hex give the 32 characters EncryptCurrent uses as its key. A null or short seed, or
// another first character, leaves the old key unchanged.
void imps_agent_make_key(imps_agent* agent, const char* seed) {
    if (seed == nullptr || std::strlen(seed) < 32) {
        return;
    }
    const uint8_t* table = nullptr;
    int entries = 0;
    switch (seed[0]) {
        case '1': table = agent->key_table1; entries = sizeof agent->key_table1; break;
        case '2': table = agent->key_table2; entries = sizeof agent->key_table2; break;
        case '3': table = agent->key_table3; entries = sizeof agent->key_table3; break;
        default: return;
    }
    imps_md5_ctx* ctx = imps_md5_new();
    if (ctx == nullptr) {
        return;
    }
    for (int i = 0; i < entries; ++i) {
        // The mask keeps the index within 0 to 31, which is why the seed must have at least 32
        // characters. A table entry of 35 would pick seed[3].
        imps_md5_append(ctx, seed + (table[i] & 31), 1);
    }
    uint8_t digest[16];
    imps_md5_finish(ctx, digest);
    imps_hex_bytes(agent->client_key, digest, 16);
}

imps_http_buffer* imps_http_buffer_create(int capacity) {
    auto* buffer = static_cast<imps_http_buffer*>(imps_malloc(sizeof(imps_http_buffer)));
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->capacity = std::max(capacity, kReserve * 2);
    buffer->data = static_cast<char*>(imps_malloc(static_cast<size_t>(buffer->capacity) + 1));
    if (buffer->data == nullptr) {
        imps_free(buffer);
        return nullptr;
    }
    imps_http_buffer_reset(buffer);
    return buffer;
}

// Has to be called before the first wrap, which returns null without an agent.
void imps_http_buffer_set_agent(imps_http_buffer* buffer, imps_agent* agent) { buffer->agent = agent; }

int imps_http_buffer_append(imps_http_buffer* buffer, const char* bytes, int n) {
    if (buffer == nullptr || n < 0) {
        return -1;
    }
    if (static_cast<int64_t>(buffer->length) + n > buffer->capacity) {
        // Storage doubles, or grows to the exact need if that is more. With capacity 4096 and
        // length 4000, adding 5000 bytes gives max(8192, 9000), so 9000. The arithmetic is 64-bit
        // so that the limit check sees an overflowing size before it is narrowed.
        const int64_t grown = std::max<int64_t>(2LL * buffer->capacity, static_cast<int64_t>(buffer->length) + n);
        char* data = grown > INT32_MAX - 1 ? nullptr : static_cast<char*>(std::realloc(buffer->data, grown + 1));
        if (data == nullptr) {
            buffer->empty = 1;
            return -1;
        }
        buffer->data = data;
        buffer->capacity = static_cast<int32_t>(grown);
    }
    std::memcpy(buffer->data + buffer->length, bytes, static_cast<size_t>(n));
    buffer->length += n;
    buffer->data[buffer->length] = '\0';
    buffer->empty = 0;
    return 0;
}

// An empty buffer has length kReserve, not 0: the first 512 bytes are kept free so that wrap can
// put a header directly in front of the body. Storage above 16384 bytes shrinks to 4096, and if
// that fails the larger block simply stays in use.
void imps_http_buffer_reset(imps_http_buffer* buffer) {
    if (buffer->capacity != kReserve * 8 && buffer->capacity > kReserve * 8 * 4) {
        // Give back storage that one large batch made grow.
        char* smaller = static_cast<char*>(std::realloc(buffer->data, kReserve * 8 + 1));
        if (smaller != nullptr) {
            buffer->data = smaller;
            buffer->capacity = kReserve * 8;
        }
    }
    std::memset(buffer->data, '0', kReserve);
    buffer->length = kReserve;
    buffer->data[kReserve] = '\0';
    buffer->empty = 1;
}

// Returns a pointer into the buffer, which the caller must not free and which is good only until
// the next append or reset. The body stays plain here; the encrypt argument only sets the header
// flag.
char* imps_http_buffer_wrap(imps_http_buffer* buffer, const char* extra_header, int encrypt, int* length) {
    imps_agent* agent = buffer->agent;
    if (agent == nullptr) {
        return nullptr;
    }
    const std::string sid_body = TakeSidUpdate(agent);
    // The session id text joins the body before the header is built, so that Content-Length
    // includes it.
    if (!sid_body.empty() &&
        imps_http_buffer_append(buffer, sid_body.data(), static_cast<int>(sid_body.size())) != 0) {
        return nullptr;
    }
    std::string header = imps_request_line(agent, imps_batch_path(agent));
    ApplySidUpdate(agent);
    header += imps_host_line(agent, "Host");
    AppendLine(header, "User-Agent: %s", "impslib");
    // The argument only decides whether proxy text is added; the text itself is taken from the
    // agent.
    if (extra_header != nullptr && *extra_header != '\0') {
        imps_append_proxy_text(header, agent);
    }
    AppendLine(header, "Encryption-Flag: %s", encrypt ? "yes" : "no");
    header += imps_host_line(agent, "X-Online-Host");
    AppendLine(header, "Content-Type: text/xml");
    AppendLine(header, "Content-Length: %10d ", buffer->length - kReserve);
    header += "\r\n";
    const int h = static_cast<int>(header.size());
    if (h > kReserve) {
        // A header longer than the reserve: move the body up to make room in front of it.
        const int extra = h - kReserve;
        const int body = buffer->length - kReserve;
        // The header bytes appended here are only a way to grow the buffer by the missing amount
        // and are overwritten below. With a header of 600 and a body of 300, length goes from 812
        // to 900, and the body moves from offset 512 to 600.
        if (imps_http_buffer_append(buffer, header.data(), extra) != 0) {
            return nullptr;
        }
        std::memmove(buffer->data + h, buffer->data + kReserve, static_cast<size_t>(body));
        std::memcpy(buffer->data, header.data(), static_cast<size_t>(h));
        buffer->data[buffer->length] = '\0';
        *length = buffer->length;
        return buffer->data;
    }
    // The header is placed so that it ends where the body begins. A header of 212 and a body of
    // 300 start at offset 300, and the length is 812 - 300 = 512.
    char* start = buffer->data + kReserve - h;
    std::memcpy(start, header.data(), static_cast<size_t>(h));
    *length = buffer->length - (kReserve - h);
    return start;
}

void imps_http_buffer_free(imps_http_buffer* buffer) {
    if (buffer != nullptr) {
        std::free(buffer->data);
        imps_free(buffer);
    }
}

imps_http_request_queue* imps_http_request_queue_create(int n) {
    // The limit of 255 comes from capacity, head and tail being stored as 8-bit values.
    if (n < 1 || n > 255) {
        return nullptr;
    }
    auto* queue = static_cast<imps_http_request_queue*>(imps_malloc(sizeof(imps_http_request_queue)));
    if (queue == nullptr) {
        return nullptr;
    }
    // The slots and counters are not initialised here, so the queue relies on imps_malloc
    // returning zeroed memory.
    queue->slots = static_cast<imps_http_slot*>(imps_malloc(sizeof(imps_http_slot) * static_cast<size_t>(n)));
    if (queue->slots == nullptr) {
        imps_free(queue);
        return nullptr;
    }
    queue->capacity = static_cast<uint8_t>(n);
    return queue;
}

void imps_http_request_queue_clear(imps_http_request_queue* queue) {
    if (queue == nullptr) {
        return;
    }
    // The slots keep their storage for reuse; only the queue's contents are forgotten.
    for (int i = 0; i < queue->capacity; ++i) {
        queue->slots[i].length = 0;
    }
    queue->count = 0;
    queue->head = 0;
    queue->tail = 0;
}

void imps_http_request_queue_free(imps_http_request_queue* queue) {
    if (queue == nullptr) {
        return;
    }
    for (int i = 0; i < queue->capacity; ++i) {
        imps_free(queue->slots[i].data);
    }
    imps_free(queue->slots);
    imps_free(queue);
}

int imps_http_request_queue_is_empty(const imps_http_request_queue* queue) {
    return queue == nullptr || queue->count == 0 ? 1 : 0;
}

// A null queue counts as full here and as empty in the function above, so both push and pop refuse
// it.
int imps_http_request_queue_is_full(const imps_http_request_queue* queue) {
    return queue == nullptr || queue->count >= queue->capacity ? 1 : 0;
}

int imps_http_request_queue_push(imps_http_request_queue* queue, const char* bytes, int n) {
    if (imps_http_request_queue_is_full(queue)) {
        return 0;
    }
    if (imps_http_request_copy(&queue->slots[queue->tail], bytes, n) != 0) {
        return 0;
    }
    queue->tail = static_cast<uint8_t>((queue->tail + 1) % queue->capacity);
    // Returns the new count, which is at least 1, so 0 is left to mean that nothing was queued.
    return ++queue->count;
}

imps_http_slot* imps_http_request_queue_pop(imps_http_request_queue* queue) {
    if (imps_http_request_queue_is_empty(queue)) {
        return nullptr;
    }
    // The slot still belongs to the queue. Its bytes remain readable until a push comes round to
    // it, so copy them before queuing anything else.
    imps_http_slot* slot = &queue->slots[queue->head];
    queue->head = static_cast<uint8_t>((queue->head + 1) % queue->capacity);
    --queue->count;
    return slot;
}

int imps_http_request_queue_contains(const imps_http_request_queue* queue, const char* text) {
    if (queue == nullptr || text == nullptr) {
        return 0;
    }
    for (int k = 0; k < queue->count; ++k) {
        // Visits only the occupied slots, oldest first and wrapping at the end. Popped slots keep
        // their old text and must not be matched.
        const imps_http_slot& slot = queue->slots[(queue->head + k) % queue->capacity];
        if (slot.length > 0 && slot.data != nullptr && std::strstr(slot.data, text) != nullptr) {
            return 1;
        }
    }
    return 0;
}

int imps_http_request_copy(imps_http_slot* slot, const char* bytes, int n) {
    if (n < 0) {
        return -1;
    }
    // Equal capacity is not enough, since one more byte is needed for the terminator that the
    // strstr searches rely on. New storage holds at least 2049 bytes. On failure the slot reads as
    // empty but keeps its old block. The source must not lie in this slot, whose old block is
    // freed before the copy.
    if (slot->data == nullptr || slot->capacity <= n) {
        const int capacity = std::max(n, 2048) + 1;
        char* data = static_cast<char*>(imps_malloc(static_cast<size_t>(capacity)));
        if (data == nullptr) {
            slot->length = 0;
            return -1;
        }
        imps_free(slot->data);
        slot->data = data;
        slot->capacity = capacity;
    }
    std::memcpy(slot->data, bytes, static_cast<size_t>(n));
    slot->data[n] = '\0';
    slot->length = n;
    return 0;
}

void imps_timer_start(imps_timer* timer, int seconds, void (*callback)(void*), void* argument) {
    timer->start = imps_now_seconds();
    timer->enabled = 1;
    // The interval is stored in 16 bits, so it must not exceed 32767 seconds.
    timer->interval = static_cast<int16_t>(seconds);
    timer->callback = callback;
    timer->argument = argument;
}

void imps_timer_tick(imps_timer* timer) {
    if (!timer->enabled) {
        return;
    }
    const uint32_t now = imps_now_seconds();
    // The signed 64-bit difference turns negative if the clock steps back, so the timer does not
    // fire early. Firing neither stops nor rearms it: the callback runs again on every later tick
    // until the timer is stopped or restarted. Nothing touches the timer after the callback, which
    // may therefore do either itself.
    if (static_cast<int64_t>(now) - timer->start >= timer->interval) {
        imps_debug("imps_timer_tick to action!\nnow=%d, start=%d, now-start=%d, interval=%d\n", static_cast<int>(now),
                   static_cast<int>(timer->start), static_cast<int>(now - timer->start), timer->interval);
        if (timer->callback != nullptr) {
            timer->callback(timer->argument);
        }
    }
}

void imps_timer_stop(imps_timer* timer) {
    timer->enabled = 0;
    timer->callback = nullptr;
    timer->argument = nullptr;
}

void imps_timer_restart(imps_timer* timer) {
    // A stopped timer has lost its callback and argument, so it is not revived here; that takes
    // imps_timer_start.
    if (timer->enabled) {
        timer->start = imps_now_seconds();
    }
}

}  // extern "C"
