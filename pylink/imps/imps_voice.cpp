/*
 * Carries voice messages as numbered datagrams and repairs losses by asking for packets again. An
 * announced message is queued in agent->audio_sessions, and only the head of that queue is
 * received at a time. imps_agent_parsez feeds arriving datagrams to the receive cache, and once it
 * is complete imps_break closes it, drops the head and starts the next entry. In the other
 * direction, reports about a message in the send cache trigger repeats. The running entry stays at
 * the head until it is dropped, which is what keeps a second reception from starting.
 */
#include "pylink/imps/imps_voice.h"

#include "pylink/imps/imps_audio.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_stream.h"
#include "pylink/imps/imps_stream_reader.h"
#include "pylink/imps/imps_util.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Data and requests are the types written here, reports and peer data the types read in
// imps_agent_parsez. The request value also decides the destination in imps_agent_send_udp.
constexpr uint8_t kTypeData = 1;
constexpr uint8_t kTypeReport = 2;
constexpr uint8_t kTypeRequest = 3;
constexpr uint8_t kTypePeerData = 4;
// Packet numbers of one message: 1-511, end marks up to 512.
constexpr uint32_t kMaxPacket = 511;

// Lays out 4 + 4 + 1 + 2 = 11 bytes. imps_agent_parsez reads the fields in this order and
// imps_agent_send_udp picks the type at offset 8, so all three must change together.
void Header(imps_stream* out, uint32_t message, uint32_t packet, uint8_t type, uint16_t session) {
    imps_stream_put_u32(out, message);
    imps_stream_put_u32(out, packet);
    imps_stream_put_u8(out, type);
    imps_stream_put_u16(out, session);
}

void Request(imps_agent* agent, const imps_msg* m, uint32_t packet) {
    imps_audio_send_ack(agent, m->ptt_session_id, packet, m->ptt_message_id);
}

void Resend(imps_agent* agent, uint32_t message, uint16_t session, int index) {
    // A packet that is not in the cache is silently skipped.
    const imps_audio_slot* slot = imps_audio_cache_get_packet(agent->audio_send_cache, index);
    if (slot != nullptr) {
        imps_audio_send_data_packet(agent, message, static_cast<uint32_t>(index), session, slot->data, slot->length);
    }
}

// Takes one packet of the message being received. A nonzero length means sound; length 0 is the
// end mark, numbered one past the last sound packet.
void PeerData(imps_agent* agent, imps_stream_reader& r, uint32_t message, uint32_t packet, uint16_t session) {
    imps_audio_cache* c = agent->audio_recv_cache;
    if (!imps_audio_cache_is_open_for(c, message, session)) {
        return;
    }
    const uint8_t mark = r.U8();
    const uint16_t length = r.U16();
    // The announced length is checked against the bytes really left before any sound is read.
    if (r.short_read || mark != agent->voice_flag || length > imps_stream_remaining(r.s)) {
        return;
    }
    if (length > 0 && packet > kMaxPacket) {
        return;
    }
    if (length == 0 && (packet > kMaxPacket + 1 || packet == 0)) {
        return;
    }
    // Restarted only after all checks, so datagrams for other messages or with bad fields do not
    // prolong the wait.
    imps_timer_restart(&agent->voice_timer);
    imps_msg* m = c->msg;
    if (length > 0) {
        uint8_t* data = imps_stream_advance(r.s, length);
        const int index = static_cast<int>(packet);
        // A positive result is the number of a packet to ask for again.
        const int ask = imps_audio_cache_put_received(c, data, length, index);
        // Sound is handed on only when this packet is the highest so far. One that fills an
        // earlier gap is stored but not passed to the callback.
        if (imps_audio_cache_get_packet(c, index) != nullptr && agent->cb_audio_message != nullptr &&
            index == c->highest) {
            agent->voice_sequence_id = packet;
            agent->cb_audio_message(m, reinterpret_cast<const char*>(data), length, static_cast<uint16_t>(packet),
                                    agent->user_data);
        }
        if (ask > 0) {
            Request(agent, m, static_cast<uint32_t>(ask));
        } else if (imps_audio_cache_complete(c)) {
            imps_debug("imps_agent_parsez, audio done\n");
            imps_break(agent);
        }
        return;
    }
    // End mark 6 means that 5 is the last sound packet; end mark 1 gives 0.
    imps_audio_cache_set_last(c, static_cast<int>(packet) - 1 > 0 ? static_cast<int>(packet) - 1 : 0);
    int missing = 0;
    // For end mark 6 this checks packets 1 to 5, and for end mark 1 none.
    for (uint32_t i = 1; i + 1 <= packet; ++i) {
        if (imps_audio_cache_missing(c, static_cast<int>(i)) != 0) {
            Request(agent, m, i);
            ++missing;
        }
    }
    // With gaps left, the message is finished later by the data branch above. After imps_break the
    // cache may already serve the next message, so nothing may use it afterwards.
    if (missing == 0) {
        imps_debug("imps_agent_parsez, count==0\n");
        imps_break(agent);
    }
}

// Answers a report on the message in the send cache. Kind 0 concerns a single packet, kind 1
// everything below the given number.
void Report(imps_agent* agent, imps_stream_reader& r, uint32_t message, uint32_t packet, uint16_t session) {
    imps_audio_cache* c = agent->audio_send_cache;
    if (!imps_audio_cache_is_for(c, message, session)) {
        return;
    }
    const uint8_t kind = r.U8();
    if (r.short_read || packet > kMaxPacket + 1) {
        return;
    }
    if (kind == 0) {
        if (packet > kMaxPacket) {
            return;
        }
        // The cache may name a packet to send again, which is then repeated at once.
        const int again = imps_audio_cache_ack(c, static_cast<int>(packet));
        if (again > 0) {
            Resend(agent, message, session, again);
        }
    } else if (kind == 1) {
        bool sent = false;
        for (uint32_t i = 1; i + 1 <= packet; ++i) {
            if (imps_audio_cache_missing(c, static_cast<int>(i)) != 0) {
                Resend(agent, message, session, static_cast<int>(i));
                sent = true;
            }
        }
        // The empty packet repeats the end mark after the resent ones. For a report on 4 with 2
        // missing, packet 2 goes out, then an empty packet 4.
        if (sent) {
            imps_audio_send_data_packet(agent, message, packet, session, nullptr, 0);
        }
    }
}

}  // namespace

extern "C" {

void imps_sesslist_init(imps_sesslist* list) { std::memset(list, 0, sizeof *list); }

// Appends to the used stretch, which runs from `first` over `count` entries. Returns -1 when the
// list is full. The message is kept as a bare pointer.
int imps_sesslist_add(imps_sesslist* list, imps_msg* msg, const char* ip, uint16_t port) {
    if (list->count >= IMPS_SESSLIST_SIZE) {
        return -1;
    }
    // Dropping heads moves the stretch towards the end of the array, so it is shifted back to the
    // start when no slot is left behind it. Pointers to entries are invalid after that. The ranges
    // can overlap, hence memmove.
    if (list->first + list->count >= IMPS_SESSLIST_SIZE) {
        std::memmove(list->entries, list->entries + list->first, sizeof(imps_sesslist_entry) * list->count);
        list->first = 0;
    }
    imps_sesslist_entry& e = list->entries[list->first + list->count];
    e.msg = msg;
    e.started = 0;
    e.port = htons(port);
    e.address = static_cast<uint32_t>(imps_inet_addr(ip));
    ++list->count;
    return 0;
}

// Marks the head as started but leaves it in the list. While it runs, further calls return null,
// so imps_audio_start_next can be called at any time.
imps_sesslist_entry* imps_sesslist_take_first(imps_sesslist* list) {
    if (list->count == 0 || list->entries[list->first].started) {
        return nullptr;
    }
    list->entries[list->first].started = 1;
    return &list->entries[list->first];
}

void imps_sesslist_drop_first(imps_sesslist* list) {
    if (list->count == 0) {
        return;
    }
    list->entries[list->first] = imps_sesslist_entry{};
    ++list->first;
    --list->count;
    if (list->count == 0) {
        list->first = 0;
    }
}

void imps_audio_announce(imps_agent* agent, imps_msg* msg) {
    const imps_url* url = agent->upload_url;
    // Only the navigated voice server's own address is contacted; any other link is reported as it is.
    const bool server = url != nullptr && url->host != nullptr && agent->voice_server_host != nullptr &&
                        std::strcmp(url->host, agent->voice_server_host) == 0 &&
                        imps_inet_addr(url->host) != -1 && std::strchr(url->host, '.') != nullptr;
    // The entry is added only if the address check passed. A full queue takes the same way out as
    // a foreign link, so the message still reaches the callback.
    if (!server || imps_sesslist_add(agent->audio_sessions, msg, url->host, url->port) != 0) {
        imps_debug("imps_audio_announce: voice message reported without download\n");
        if (agent->cb_s2c_message != nullptr) {
            agent->cb_s2c_message(msg, agent->user_data);
        }
        return;
    }
    // Does nothing while another message runs; this one is then reported when its turn comes.
    imps_audio_start_next(agent);
}

void imps_audio_start_next(imps_agent* agent) {
    imps_sesslist_entry* e = imps_sesslist_take_first(agent->audio_sessions);
    if (e == nullptr || e->msg == nullptr) {
        return;
    }
    agent->voice_peer_port = ntohs(e->port);
    // The address is stored in network order, so its bytes in memory are already the four parts in
    // printing order.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&e->address);
    std::snprintf(agent->voice_peer_ip, sizeof agent->voice_peer_ip, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    imps_audio_recv_start(agent, e->msg);
    if (agent->cb_s2c_message != nullptr) {
        agent->cb_s2c_message(e->msg, agent->user_data);
    }
}

// Ends the current reception and moves on. The head must be dropped before the next start, because
// a started head blocks it.
void imps_break(imps_agent* agent) {
    imps_debug("imps_break\n");
    imps_audio_cache_close(agent->audio_recv_cache);
    imps_timer_stop(&agent->voice_timer);
    imps_sesslist_drop_first(agent->audio_sessions);
    imps_audio_start_next(agent);
}

// Entry point for received datagrams. Short ones and other types are ignored.
void imps_agent_parsez(imps_agent* agent, const char* bytes, int length) {
    if (agent == nullptr || bytes == nullptr || length < IMPS_DATAGRAM_HEADER + 2) {
        return;
    }
    imps_stream in;
    imps_stream_init(&in, const_cast<char*>(bytes), length);
    imps_stream_reader r{&in};
    const uint32_t message = r.U32();
    const uint32_t packet = r.U32();
    const uint8_t type = r.U8();
    const uint16_t session = r.U16();
    if (r.short_read) {
        return;
    }
    if (type == kTypePeerData) {
        PeerData(agent, r, message, packet, session);
    } else if (type == kTypeReport) {
        Report(agent, r, message, packet, session);
    }
}

// Null data with length 0 sends an end mark. Returns 0 without sending if the sound does not fit
// the datagram.
int imps_audio_send_data_packet(imps_agent* agent, uint32_t message, uint32_t packet, uint16_t session,
                                const uint8_t* data, int length) {
    uint8_t datagram[IMPS_DATAGRAM_SIZE];
    if (length < 0 || length > IMPS_DATAGRAM_SIZE - IMPS_DATAGRAM_HEADER - 5) {
        return 0;
    }
    imps_stream out;
    imps_stream_init(&out, datagram, sizeof datagram);
    Header(&out, message, packet, kTypeData, session);
    imps_stream_put_u8(&out, agent->voice_flag);
    imps_stream_put_u16(&out, static_cast<uint16_t>(length));
    if (length > 0) {
        imps_stream_write(&out, data, length);
    }
    return imps_agent_send_udp(agent, datagram, out.pos);
}

// Header plus one byte makes 12, which fits the buffer.
int imps_audio_send_ack(imps_agent* agent, uint32_t message, uint32_t packet, uint16_t session) {
    uint8_t datagram[16];
    imps_stream out;
    imps_stream_init(&out, datagram, sizeof datagram);
    Header(&out, message, packet, kTypeRequest, session);
    imps_stream_put_u8(&out, agent->voice_flag);
    return imps_agent_send_udp(agent, datagram, out.pos);
}

int imps_agent_send_udp(imps_agent* agent, const uint8_t* datagram, int length) {
    if (agent->cb_send_message == nullptr || length < IMPS_DATAGRAM_HEADER) {
        return 0;
    }
    const char* bytes = reinterpret_cast<const char*>(datagram);
    // Requests go to the peer set by imps_audio_start_next, everything else to the voice server.
    if (datagram[8] == kTypeRequest) {
        return agent->cb_send_message(agent->voice_peer_ip, agent->voice_peer_port, agent->datagram_tag, bytes,
                                      length, agent->user_data);
    }
    return agent->cb_send_message(imps_str(agent->voice_server_host), agent->voice_server_port, agent->datagram_tag,
                                  bytes, length, agent->user_data);
}

// The caches and the queue hold bare pointers, so a message must stay alive while this returns 1.
int imps_audio_holds(const imps_agent* agent, const imps_msg* msg) {
    if (agent == nullptr || msg == nullptr) {
        return 0;
    }
    if ((agent->audio_recv_cache != nullptr && agent->audio_recv_cache->msg == msg) ||
        (agent->audio_send_cache != nullptr && agent->audio_send_cache->msg == msg)) {
        return 1;
    }
    const imps_sesslist* list = agent->audio_sessions;
    for (int i = 0; list != nullptr && i < list->count; ++i) {
        if (list->entries[list->first + i].msg == msg) {
            return 1;
        }
    }
    return 0;
}

void imps_audio_forget(imps_agent* agent, const imps_msg* msg) {
    if (agent == nullptr || msg == nullptr) {
        return;
    }
    for (imps_audio_cache* c : {agent->audio_recv_cache, agent->audio_send_cache}) {
        if (c != nullptr && c->msg == msg) {
            // The codec is put back because it has to survive the reset.
            const uint8_t codec = c->codec;
            imps_audio_cache_reset(c);
            c->codec = codec;
        }
    }
    imps_sesslist* list = agent->audio_sessions;
    if (list == nullptr) {
        return;
    }
    bool running_dropped = false;
    // The index stays put after a removal, since the following entry has moved into the slot.
    for (int i = 0; i < list->count;) {
        imps_sesslist_entry* e = &list->entries[list->first + i];
        if (e->msg != msg) {
            ++i;
            continue;
        }
        // Has to be read before the move overwrites the entry. Only index 0 can be the running
        // one.
        running_dropped = running_dropped || (i == 0 && e->started);
        std::memmove(e, e + 1, sizeof(imps_sesslist_entry) * static_cast<size_t>(list->count - i - 1));
        --list->count;
    }
    // Removing waiting entries leaves the current reception alone; only losing the running one
    // calls for the next start.
    if (running_dropped) {
        imps_timer_stop(&agent->voice_timer);
        imps_audio_start_next(agent);
    }
}

}  // extern "C"
