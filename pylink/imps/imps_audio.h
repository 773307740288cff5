// Voice messages: the packet caches of both directions, the AMR and QCP files written when a message is complete,
// and the sending side of a speech.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

#include <cstdint>

extern "C" {

struct imps_msg;

// A slot goes from EMPTY to SENT to CONFIRMED when sending, and from EMPTY to RECEIVED when
// receiving. Packet numbers are slot indexes, so a message holds at most 511 packets numbered from
// 1.
enum {
    IMPS_AUDIO_SLOTS = 512,
    IMPS_AUDIO_DATA = 65536,
    IMPS_SLOT_EMPTY = 0,
    IMPS_SLOT_SENT = 1,
    IMPS_SLOT_CONFIRMED = 2,
    IMPS_SLOT_RECEIVED = 4,
    IMPS_SPEECH_FRAMES = 320,
};

struct imps_audio_slot {
    // Points into the data block of the cache; null while no packet is stored.
    uint8_t* data;
    uint16_t length;
    uint8_t state;
    // Duration in steps of 10 ms.
    uint8_t units;
};

typedef void (*imps_audio_close_cb)(const imps_msg* msg, void* user);

struct imps_audio_cache {
    imps_msg* msg;
    // The number given to imps_audio_cache_set_last; it has no meaning until last_known is 1.
    int32_t last;
    // Upper end of the loops that write the file.
    int32_t highest;
    imps_audio_slot slots[IMPS_AUDIO_SLOTS];
    // Next free byte of data. Packets lie there in order of arrival, so only the slots give the
    // order of the sound.
    uint8_t* write_pos;
    uint8_t data[IMPS_AUDIO_DATA];
    imps_audio_close_cb on_close;
    void* on_close_user;
    // 0 after a reset, 1 while open, 2 once closed.
    uint32_t state;
    // 0 writes an AMR file, 1 a QCP file; higher values write none.
    uint8_t codec;
    uint8_t last_known;
    // The file name gets a date only if month and day are both nonzero.
    uint8_t month;
    uint8_t day;
};

int imps_audio_cache_create(imps_audio_cache** out);
void imps_audio_cache_free(imps_audio_cache* cache);
void imps_audio_cache_reset(imps_audio_cache* cache);
void imps_audio_cache_open(imps_audio_cache* cache, imps_msg* msg);
void imps_audio_cache_close(imps_audio_cache* cache);
void imps_audio_cache_set_callback(imps_audio_cache* cache, imps_audio_close_cb cb, void* user);
int imps_audio_cache_store(imps_audio_cache* cache, const uint8_t* data, int length, int index);
int imps_audio_cache_put_sent(imps_audio_cache* cache, const uint8_t* data, int length, int index);
int imps_audio_cache_put_received(imps_audio_cache* cache, const uint8_t* data, int length, int index);
int imps_audio_cache_ack(imps_audio_cache* cache, int index);
int imps_audio_cache_missing(const imps_audio_cache* cache, int index);
int imps_audio_cache_complete(const imps_audio_cache* cache);
void imps_audio_cache_set_last(imps_audio_cache* cache, int index);
const imps_audio_slot* imps_audio_cache_get_packet(const imps_audio_cache* cache, int index);
int imps_audio_cache_is_for(const imps_audio_cache* cache, uint32_t session_id, uint32_t message_id);
int imps_audio_cache_is_open_for(const imps_audio_cache* cache, uint32_t session_id, uint32_t message_id);
// Units of 10 ms in one packet (at most 10 frames).
int imps_amr_count_frames(const uint8_t* data, int length);
int imps_qcelp_count_frames(const uint8_t* data, int length);

imps_msg* imps_dorlan_session_begin_speech(imps_agent* agent, imps_dorlan_session* session);
imps_msg* imps_begin_speech(imps_agent* agent, imps_dorlan_session* session);
uint16_t imps_speech(imps_agent* agent, const uint8_t* data, int length);
uint16_t imps_speech_send(imps_agent* agent, const uint8_t* data, int length);
imps_msg* imps_end_speech(imps_agent* agent);
void imps_audio_recv_start(imps_agent* agent, imps_msg* msg);

}  // extern "C"
