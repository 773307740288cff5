/*
 * Keeps the packets of a voice message in a numbered cache, writes them as an AMR or QCP file when
 * the message closes, and drives the sending of the user's own speech. imps_begin_speech announces
 * the message and opens the send cache, imps_speech gathers frames, imps_speech_send stores and
 * sends packets, and imps_end_speech flushes the rest, announces the end and closes the cache.
 * imps_audio_recv_start opens the cache for the other direction. Packet numbers start at 1,
 * because 0 is the answer for a refused packet, and agent->ptt_sequence is 0 while no speech runs.
 */
#include "pylink/imps/imps_audio.h"

#include "pylink/imps/imps_filetransfer.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_voice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Body bytes after the header byte of an AMR frame, by frame type. Type 7 has 31, so a whole frame
// takes 32 bytes and ten of them 320.
constexpr int kAmrSizes[9] = {12, 13, 15, 17, 19, 20, 26, 31, 5};
// The same for QCELP, indexed by the header byte itself.
constexpr int kQcelpSizes[5] = {0, 3, 7, 16, 34};
constexpr int kMaxFrames = 10;

bool ValidIndex(int index) { return index >= 0 && index < IMPS_AUDIO_SLOTS; }

// Walks from header to header and adds 2 units of 10 ms per frame of 20 ms. The AMR header 0x3C
// gives type 7, so the next header lies 32 bytes on. At most ten frames count, so the result never
// passes 20 and fits the uint8_t of a slot.
int CountUnits(const uint8_t* data, int length, bool amr) {
    int units = 0;
    int pos = 0;
    for (int frames = 0; pos < length && frames < kMaxFrames; ++frames) {
        const uint8_t header = data[pos++];
        units += 2;
        if (amr) {
            const int type = (header >> 3) & 15;
            // A type without a size in the table moves on by its header byte alone.
            if (type <= 8) {
                pos += kAmrSizes[type];
            }
        } else if (header < 5) {
            pos += kQcelpSizes[header];
        }
    }
    return units;
}

// RIFF numbers are little-endian whatever the host: 0x11D0 goes out as D0 11.
void Le16(std::string* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Le32(std::string* out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

// The QCP file of the packets: the "offs" chunk holds the offsets it declares, and the RIFF size counts exactly
// the chunks written.
std::string QcpFile(const imps_audio_cache* cache, uint32_t units) {
    std::string data;
    std::string offsets;
    int counted = 0;
    for (int i = 1; i <= cache->highest; ++i) {
        const imps_audio_slot& s = cache->slots[i];
        // A packet that never came is left out, so the sound closes up over the gap.
        if (s.data == nullptr || s.length == 0) {
            continue;
        }
        ++counted;
        // Notes the byte position before packets 6, 11, 16 and so on, counted over the packets
        // present and not by index.
        if (counted > 1 && (counted - 1) % 5 == 0) {
            Le32(&offsets, static_cast<uint32_t>(data.size()));
        }
        data.append(reinterpret_cast<const char*>(s.data), s.length);
    }
    const uint32_t offset_count = static_cast<uint32_t>(offsets.size() / 4);
    std::string fmt;
    fmt.push_back(1);  // major version
    fmt.push_back(0);  // minor version
    // Codec GUID {5E7F6D41-B115-11D0-BA91-00805FB4B97E}.
    Le32(&fmt, 0x5E7F6D41);
    // The first three GUID groups are stored little-endian, the last eight bytes in reading order.
    Le16(&fmt, 0xB115);
    Le16(&fmt, 0x11D0);
    const uint8_t tail[8] = {0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
    fmt.append(reinterpret_cast<const char*>(tail), 8);
    Le16(&fmt, 2);
    std::string name = "Qcelp 13K";
    // The name field is 80 bytes wide whatever the text; with it the fmt chunk comes to 150 bytes.
    name.resize(80, '\0');
    fmt += name;
    Le16(&fmt, 13000);
    Le16(&fmt, 35);
    Le16(&fmt, 160);
    Le16(&fmt, 8000);
    Le16(&fmt, 16);
    Le32(&fmt, 5);
    const uint8_t rates[8] = {0x22, 0x04, 0x10, 0x03, 0x07, 0x02, 0x03, 0x01};
    fmt.append(reinterpret_cast<const char*>(rates), 8);
    fmt.append(8, '\0');
    fmt.append(20, '\0');
    std::string body = "QLCM";
    body += "fmt ";
    Le32(&body, static_cast<uint32_t>(fmt.size()));
    body += fmt;
    body += "vrat";
    Le32(&body, 8);
    Le32(&body, 1);
    // Two units make one frame: 46 units stand for 23 frames.
    Le32(&body, units / 2);
    body += "data";
    Le32(&body, static_cast<uint32_t>(data.size()));
    body += data;
    // RIFF chunks start at even positions. The pad byte counts in the RIFF size but not in the
    // size of the data chunk.
    if (data.size() % 2 != 0) {
        body.push_back('\0');
    }
    body += "offs";
    // The two numbers before the list take 8 bytes and an offset takes 4. Twelve packets give two
    // offsets, so the size is 16.
    Le32(&body, 8 + 4 * offset_count);
    Le32(&body, 10);
    Le32(&body, offset_count);
    body += offsets;
    std::string file = "RIFF";
    Le32(&file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// Joins the packets in index order under data/. Month 3, day 7, session 12, message 5 and codec 0
// give data/0307_12_5.amr; without a date the name starts at the session. A failure to write is
// only logged, and the message is completed all the same.
void WriteFile(const imps_audio_cache* cache) {
    const imps_msg* m = cache->msg;
    if (cache->codec > 1) {
        return;
    }
    char name[64];
    const char* ext = cache->codec == 0 ? "amr" : "qcp";
    if (cache->month != 0 && cache->day != 0) {
        std::snprintf(name, sizeof name, "data/%02d%02d_%u_%d.%s", cache->month, cache->day, m->ptt_session_id,
                      m->ptt_message_id, ext);
    } else {
        std::snprintf(name, sizeof name, "data/%u_%d.%s", m->ptt_session_id, m->ptt_message_id, ext);
    }
    std::string bytes;
    if (cache->codec == 0) {
        bytes = "#!AMR\n";
        for (int i = 1; i <= cache->highest; ++i) {
            const imps_audio_slot& s = cache->slots[i];
            if (s.data != nullptr && s.length > 0) {
                bytes.append(reinterpret_cast<const char*>(s.data), s.length);
            }
        }
    } else {
        // The size of the message holds the units that imps_audio_cache_store added to it.
        bytes = QcpFile(cache, m->size);
    }
    // Written under a temporary name and renamed when complete.
    const std::string part = std::string(name) + ".part";
    FILE* f = imps_fopen(part.c_str(), "wb+");
    if (f == nullptr) {
        return;
    }
    const bool ok = imps_fwrite(f, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    imps_fclose(f);
    if (!ok || imps_rename_file(part.c_str(), name) != 0) {
        imps_debug("imps_audio_cache_close: %s not written\n", name);
    }
}

// Names the speech by random_id and speech_message_id, the same pair that SpeechLink puts in the
// link; the two must agree.
void SendPacket(imps_agent* agent, uint32_t index, const uint8_t* data, int length) {
    imps_audio_send_data_packet(agent, agent->random_id, index, agent->speech_message_id, data, length);
}

void SpeechLink(imps_agent* agent, uint32_t sequence, char out[IMPS_URL_FORMAT_SIZE]) {
    imps_url_ptt_link(out, agent->voice_server_host, agent->voice_server_port, agent->random_id,
                      agent->speech_message_id, agent->voice_flag == 1 ? "qcp" : "amr", agent->session_key, sequence);
}

}  // namespace

extern "C" {

int imps_audio_cache_create(imps_audio_cache** out) {
    if (out == nullptr) {
        return -1;
    }
    *out = static_cast<imps_audio_cache*>(imps_malloc(sizeof(imps_audio_cache)));
    if (*out == nullptr) {
        return -1;
    }
    imps_audio_cache_reset(*out);
    return 0;
}

// One free is enough, because the slots point into the data block inside the cache. For the same
// reason a cache cannot be copied byte by byte.
void imps_audio_cache_free(imps_audio_cache* cache) { imps_free(cache); }

// Clears the callback too, so a callback must be set after opening. codec, month and day keep
// their values.
void imps_audio_cache_reset(imps_audio_cache* c) {
    c->last_known = 0;
    c->msg = nullptr;
    c->last = 0;
    c->highest = 0;
    c->on_close = nullptr;
    c->on_close_user = nullptr;
    c->state = 0;
    std::memset(c->slots, 0, sizeof c->slots);
    std::memset(c->data, 0, sizeof c->data);
    c->write_pos = c->data;
}

void imps_audio_cache_open(imps_audio_cache* c, imps_msg* msg) {
    // A message still open is closed first, so its file is written and its callback run before the
    // slots are wiped.
    if (c->state == 1) {
        imps_audio_cache_close(c);
    }
    imps_audio_cache_reset(c);
    c->msg = msg;
    c->state = 1;
}

void imps_audio_cache_close(imps_audio_cache* c) {
    imps_debug("imps_audio_cache_close\n");
    // State 2 keeps a second close from writing the file and running the callback again.
    if (c->msg == nullptr || c->state == 2) {
        return;
    }
    if (c->highest > 0) {
        WriteFile(c);
    }
    // Set before the callback, which therefore sees a completed message. The msg pointer stays,
    // and imps_end_speech returns it after the close.
    c->msg->type = IMPS_MSG_COMPLETE_AUDIO;
    // A null user pointer turns the callback off just as a null function does.
    if (c->on_close != nullptr && c->on_close_user != nullptr) {
        c->on_close(c->msg, c->on_close_user);
        c->last = 0;
    }
    // Set last, so the cache still counts as open while the callback runs.
    c->state = 2;
    imps_debug("imps_audio_cache_close set COMPLETE_AUDIO\n");
}

void imps_audio_cache_set_callback(imps_audio_cache* c, imps_audio_close_cb cb, void* user) {
    c->on_close = cb;
    c->on_close_user = user;
}

// Copies the bytes to write_pos and points the slot at them. Returns 0 if the index is out of
// range, the input empty, the slot used or the rest of the block too small. The first packet under
// a number wins: a duplicate neither replaces it nor adds its units again. The slot state is left
// to the two put methods.
int imps_audio_cache_store(imps_audio_cache* c, const uint8_t* data, int length, int index) {
    if (!ValidIndex(index) || length < 1 || data == nullptr || c->slots[index].state != IMPS_SLOT_EMPTY ||
        c->slots[index].data != nullptr || (c->data + sizeof c->data) - c->write_pos < length) {
        return 0;
    }
    std::memcpy(c->write_pos, data, static_cast<size_t>(length));
    imps_audio_slot& s = c->slots[index];
    s.data = c->write_pos;
    s.length = static_cast<uint16_t>(length);
    c->highest = std::max(c->highest, index);
    c->write_pos += length;
    // The count depends on codec, so codec must be set before the first packet is stored.
    s.units = static_cast<uint8_t>(CountUnits(data, length, c->codec == 0));
    if (c->msg != nullptr) {
        c->msg->size = static_cast<uint16_t>(c->msg->size + s.units);
    }
    return index;
}

int imps_audio_cache_put_sent(imps_audio_cache* c, const uint8_t* data, int length, int index) {
    const int r = imps_audio_cache_store(c, data, length, index);
    if (r > 0) {
        c->slots[index].state = IMPS_SLOT_SENT;
    }
    return r;
}

// Returns not the packet just stored but an earlier one that is still missing: after packet 9 it
// looks at slot 4 and returns 4 if that has not come. Packets 1 to 5 have nothing to look back at
// and give 0, as a refused packet does.
int imps_audio_cache_put_received(imps_audio_cache* c, const uint8_t* data, int length, int index) {
    if (imps_audio_cache_store(c, data, length, index) == 0) {
        return 0;
    }
    c->slots[index].state = IMPS_SLOT_RECEIVED;
    return index > 5 && c->slots[index - 5].state != IMPS_SLOT_RECEIVED ? index - 5 : 0;
}

// The same look back for the sending side: when 12 is confirmed and 7 is not, it returns 7.
int imps_audio_cache_ack(imps_audio_cache* c, int index) {
    if (!ValidIndex(index)) {
        return 0;
    }
    c->slots[index].state = IMPS_SLOT_CONFIRMED;
    return index > 5 && c->slots[index - 5].state != IMPS_SLOT_CONFIRMED ? index - 5 : 0;
}

// Serves both directions. A slot that is only sent counts as missing until it is confirmed.
int imps_audio_cache_missing(const imps_audio_cache* c, int index) {
    if (!ValidIndex(index)) {
        return 0;
    }
    const uint8_t state = c->slots[index].state;
    return state == IMPS_SLOT_CONFIRMED || state == IMPS_SLOT_RECEIVED ? 0 : index;
}

// The answer is 0 until imps_audio_cache_set_last has given the end. With last at 10, slots 1 to 8
// decide.
int imps_audio_cache_complete(const imps_audio_cache* c) {
    if (!c->last_known) {
        return 0;
    }
    for (int i = 1; i <= c->last - 2; ++i) {
        if (imps_audio_cache_missing(c, i) != 0) {
            return 0;
        }
    }
    return 1;
}

void imps_audio_cache_set_last(imps_audio_cache* c, int index) {
    if (!ValidIndex(index)) {
        return;
    }
    c->last = index;
    // No packet need be stored under this number; the file writers skip an empty slot.
    c->highest = std::max(c->highest, index);
    c->last_known = 1;
}

// The slot belongs to the cache and is wiped by the next reset or open.
const imps_audio_slot* imps_audio_cache_get_packet(const imps_audio_cache* c, int index) {
    if (!ValidIndex(index) || c->slots[index].length == 0 || c->slots[index].data == nullptr) {
        return nullptr;
    }
    return &c->slots[index];
}

int imps_audio_cache_is_for(const imps_audio_cache* c, uint32_t session_id, uint32_t message_id) {
    return c->msg != nullptr && c->msg->ptt_session_id == session_id && c->msg->ptt_message_id == message_id ? 1 : 0;
}

// imps_audio_cache_is_for stays true after the close, as msg is kept; this one also asks for state
// 1.
int imps_audio_cache_is_open_for(const imps_audio_cache* c, uint32_t session_id, uint32_t message_id) {
    return imps_audio_cache_is_for(c, session_id, message_id) && c->state == 1 ? 1 : 0;
}

int imps_amr_count_frames(const uint8_t* data, int length) { return CountUnits(data, length, true); }
int imps_qcelp_count_frames(const uint8_t* data, int length) { return CountUnits(data, length, false); }

imps_msg* imps_dorlan_session_begin_speech(imps_agent* agent, imps_dorlan_session* session) {
    return imps_begin_speech(agent, session);
}

imps_msg* imps_begin_speech(imps_agent* agent, imps_dorlan_session* session) {
    if (agent == nullptr || session == nullptr) {
        return nullptr;
    }
    // Taken before the link is built, because the link and all packets of this speech carry the
    // number.
    agent->speech_message_id = agent->msg_counter;
    agent->ptt_sequence = 0;
    agent->speech_frame_count = 0;
    agent->speech_fill = 0;
    char link[IMPS_URL_FORMAT_SIZE];
    SpeechLink(agent, 0, link);
    imps_debug("before begin speech hypertext\n");
    imps_debug("ptt link= %s\n", link);
    imps_msg* msg = imps_dorlan_session_begin_poc(agent, session, link);
    imps_debug("after begin speech hypertext msg=0x%p\n", static_cast<void*>(msg));
    if (msg == nullptr) {
        return nullptr;
    }
    // Opening may close an earlier message, whose file still needs the old codec, so the new codec
    // is set afterwards.
    imps_audio_cache_open(agent->audio_send_cache, msg);
    agent->audio_send_cache->codec = agent->voice_flag;
    // From here on imps_speech_send accepts data; after a failure above the sequence stays 0.
    agent->ptt_sequence = 1;
    return msg;
}

// The sequence moves on only when the cache took the packet, so a packet that was sent can be
// found by its number and the numbers have no gaps. Without a running speech or input it sends
// nothing and returns the sequence as it stands.
uint16_t imps_speech_send(imps_agent* agent, const uint8_t* data, int length) {
    if (agent->ptt_sequence == 0 || length < 1) {
        return static_cast<uint16_t>(agent->ptt_sequence);
    }
    const int index = static_cast<int>(agent->ptt_sequence);
    const int stored = imps_audio_cache_put_sent(agent->audio_send_cache, data, length, index);
    if (stored > 0) {
        SendPacket(agent, agent->ptt_sequence, data, length);
        ++agent->ptt_sequence;
    }
    return static_cast<uint16_t>(stored);
}

uint16_t imps_speech(imps_agent* agent, const uint8_t* data, int length) {
    if (agent == nullptr || data == nullptr) {
        return 0;
    }
    // Other codecs go out as given, one packet per call; only AMR is cut into frames and
    // collected.
    if (agent->voice_flag != 0) {
        return imps_speech_send(agent, data, length);
    }
    int pos = 0;
    while (pos < length) {
        const int type = (data[pos] >> 3) & 15;
        if (type > 8) {
            break;
        }
        const int frame = 1 + kAmrSizes[type];
        // A cut-off frame ends the loop: frames before it stay collected, the rest of the input is
        // dropped.
        if (pos + frame > length || agent->speech_fill + frame > static_cast<int>(sizeof agent->speech_frames)) {
            break;
        }
        std::memcpy(agent->speech_frames + agent->speech_fill, data + pos, static_cast<size_t>(frame));
        agent->speech_fill = static_cast<uint16_t>(agent->speech_fill + frame);
        pos += frame;
        // Ten frames make a packet of 200 ms. Of three calls with four frames each, the third
        // sends a packet and leaves two frames waiting.
        if (++agent->speech_frame_count == 10) {
            agent->speech_result = imps_speech_send(agent, agent->speech_frames, agent->speech_fill);
            agent->speech_frame_count = 0;
            agent->speech_fill = 0;
        }
    }
    // Calls that complete no packet repeat the result of the latest one.
    return agent->speech_result;
}

imps_msg* imps_end_speech(imps_agent* agent) {
    if (agent == nullptr) {
        return nullptr;
    }
    // Must come before the end packets, which take the next number: 23 AMR frames go out as
    // packets 1 and 2 with ten, 3 with three, and the end as 4.
    if (agent->voice_flag == 0 && agent->speech_fill > 0) {
        imps_speech_send(agent, agent->speech_frames, agent->speech_fill);
    }
    agent->speech_frame_count = 0;
    agent->speech_fill = 0;
    agent->speech_result = 0;
    if (agent->ptt_sequence == 0) {
        return nullptr;
    }
    // An empty packet marks the end. It goes out twice under one number and is not stored in the
    // cache.
    SendPacket(agent, agent->ptt_sequence, nullptr, 0);
    SendPacket(agent, agent->ptt_sequence, nullptr, 0);
    char link[IMPS_URL_FORMAT_SIZE];
    SpeechLink(agent, agent->ptt_sequence, link);
    imps_debug("end ptt link= %s\n", link);
    if (agent->speech_session != nullptr) {
        imps_dorlan_session_send_poc(agent, agent->speech_session, link);
        // Forgotten once used, so a later call cannot announce this end again.
        agent->speech_session = nullptr;
    }
    imps_audio_cache_close(agent->audio_send_cache);
    agent->ptt_sequence = 0;
    return agent->audio_send_cache->msg;
}

void imps_audio_recv_start(imps_agent* agent, imps_msg* msg) {
    imps_audio_cache* c = agent->audio_recv_cache;
    imps_audio_cache_open(c, msg);
    c->codec = agent->voice_flag;
    // Comes after the opening, which clears the callback.
    imps_audio_cache_set_callback(c, agent->cb_s2c_message, agent->user_data);
    imps_audio_send_ack(agent, msg->ptt_session_id, 0, msg->ptt_message_id);
    imps_audio_send_ack(agent, msg->ptt_session_id, 0, msg->ptt_message_id);
    // The lambda captures nothing, so it converts to a plain function pointer; the agent travels
    // as its argument and must outlive the running timer.
    imps_timer_start(&agent->voice_timer, 10, [](void* a) { imps_break(static_cast<imps_agent*>(a)); }, agent);
}

}  // extern "C"
