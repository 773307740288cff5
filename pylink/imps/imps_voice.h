// Voice datagrams: the queue of announced voice messages waiting for download, the download watchdog, the
// requests for missing packets and the retransmission of sent ones. The host owns the socket.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <cstdint>

extern "C" {

struct imps_msg;

enum { IMPS_SESSLIST_SIZE = 256, IMPS_DATAGRAM_SIZE = 1024, IMPS_DATAGRAM_HEADER = 9 };

struct imps_sesslist_entry {
    imps_msg* msg;
    uint8_t started;
    uint16_t port;     // network byte order
    uint32_t address;  // network byte order
};

struct imps_sesslist {
    imps_sesslist_entry entries[IMPS_SESSLIST_SIZE];
    uint16_t first;
    uint16_t count;
};

void imps_sesslist_init(imps_sesslist* list);
// 0, or -1 when the queue is full.
int imps_sesslist_add(imps_sesslist* list, imps_msg* msg, const char* ip, uint16_t port);
imps_sesslist_entry* imps_sesslist_take_first(imps_sesslist* list);
void imps_sesslist_drop_first(imps_sesslist* list);

// A received voice announcement: queued for download when its link names the navigated voice server, else
// reported as it is.
void imps_audio_announce(imps_agent* agent, imps_msg* msg);
void imps_audio_start_next(imps_agent* agent);
void imps_break(imps_agent* agent);
void imps_agent_parsez(imps_agent* agent, const char* bytes, int length);
int imps_audio_send_data_packet(imps_agent* agent, uint32_t message, uint32_t packet, uint16_t session,
                                const uint8_t* data, int length);
int imps_audio_send_ack(imps_agent* agent, uint32_t message, uint32_t packet, uint16_t session);
int imps_agent_send_udp(imps_agent* agent, const uint8_t* datagram, int length);
// 1 when the download queue or an audio cache holds the message.
int imps_audio_holds(const imps_agent* agent, const imps_msg* msg);
// Drops a message from the download queue and the audio caches (before it is destroyed).
void imps_audio_forget(imps_agent* agent, const imps_msg* msg);

}  // extern "C"
