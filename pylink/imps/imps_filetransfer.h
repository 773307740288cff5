// File-transfer signalling inside a session: the six share-content messages and their notifications, the voice
// link announcements, and the control items of pushed transfers. The host moves the files itself.
#pragma once

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_records.h"

#include <cstdint>

extern "C" {

struct imps_msg;

// The code tells the host which of the structs below the pointer beside it has, so each value must
// stay paired with its struct.
enum {
    IMPS_NOTIFY_SHARE_CONTENT_REQUEST = 27,
    IMPS_NOTIFY_SHARE_CONTENT_ACCEPT = 28,
    IMPS_NOTIFY_SHARE_CONTENT_CANCEL = 29,
    IMPS_NOTIFY_SHARE_CONTENT_ACK = 49,
    IMPS_NOTIFY_SHARE_CONTENT_INFO = 66,
    IMPS_NOTIFY_SHARE_CONTENT_COMPLETE = 79,
    // Doubled on the wire by the hex encoding: 4095 bytes become 8190 characters.
    IMPS_FT_MAX_DATA = 4095,  // data bytes of one control item
};

// The handler fills these structs by position, and the fields all have the same type. A field
// moved or inserted here without the same change there would compile and deliver the wrong
// strings.
struct imps_q_share_content_request {
    const char *session_id, *fid, *share_type, *filename, *filesize, *url, *base64_preview, *p2p_external_ip_port,
        *p2p_private_ip_port_list, *p2p_tcp_port, *file_id, *modes, *max_size, *file_session_id, *md5, *qlp_m,
        *qlp_id, *senderid, *file_type;
};
// May arrive with a null file_id, as an ack is reported even without a file child. The qlp fields
// hold the m and id of its cseq element.
struct imps_q_share_content_ack {
    const char *session_id, *file_id, *modes, *max_size, *p2p_external_ip_port, *p2p_private_ip_port_list,
        *p2p_tcp_port, *qlp_m, *qlp_id, *senderid;
};
// Unlike in the request, accept, cancel and complete structs, url may be null here.
struct imps_q_share_content_info {
    const char *session_id, *share_type, *file_session_id, *file_id, *filename, *filesize, *url, *md5,
        *base64_preview, *senderid, *nickname, *file_type;
};
// completesize comes from the received file element; our own accept function does not write it.
struct imps_q_share_content_accept {
    const char *session_id, *url, *p2p_external_ip_port, *p2p_private_ip_port_list, *p2p_tcp_port, *file_id,
        *completesize, *senderid, *file_type;
};
// reason is null when the sender gave none.
struct imps_q_share_content_cancel {
    const char *session_id, *url, *file_id, *senderid, *nickname, *reason, *file_type;
};
struct imps_q_share_content_complete {
    const char *session_id, *url, *file_id, *senderid, *file_type;
};

// Returns nothing, so the caller gets no sign when the request is dropped: for a null type, name
// or url, in a cluster session, or without a recipient.
void imps_dorlan_session_share_content_request(imps_agent* agent, imps_dorlan_session* session, const char* type,
                                               const char* name, uint32_t size, const char* url,
                                               const char* preview, const char* pub, const char* priv,
                                               const char* port, const char* file_id, const char* modes,
                                               uint32_t max_size, const char* transmit_session_id, const char* md5,
                                               const char* file_type);
// The other side receives cseq_m and cseq_id as qlp_m and qlp_id.
void imps_dorlan_session_share_content_ack(imps_agent* agent, imps_dorlan_session* session, const char* file_id,
                                           const char* modes, uint32_t max_size, const char* pub, const char* priv,
                                           const char* port, const char* cseq_m, uint32_t cseq_id);
void imps_dorlan_session_share_content_info(imps_agent* agent, imps_dorlan_session* session, const char* type,
                                            const char* transmit_session_id, const char* file_id, const char* name,
                                            uint32_t size, const char* url, const char* md5, const char* preview,
                                            const char* file_type);
// A null url drops the call silently; the cancel and complete functions follow the same rule.
void imps_dorlan_session_share_content_accept(imps_agent* agent, imps_dorlan_session* session, const char* url,
                                              const char* pub, const char* priv, const char* port,
                                              const char* file_id, const char* file_type);
void imps_dorlan_session_share_content_cancel(imps_agent* agent, imps_dorlan_session* session, const char* url,
                                              const char* file_id, const char* reason, const char* file_type);
void imps_dorlan_session_share_content_complete(imps_agent* agent, imps_dorlan_session* session, const char* url,
                                                const char* file_id, const char* file_type);
// The voice link announcement ("pocbegin" or "pocend"); the stanza sent, or null when it was not sent.
iks* imps_dorlan_session_send_poc(imps_agent* agent, imps_dorlan_session* session, const char* link);
// On success the session also becomes the agent's speech session.
imps_msg* imps_dorlan_session_begin_poc(imps_agent* agent, imps_dorlan_session* session, const char* link);
// Pass a nonzero keep to store the sent item as a message as well. At most IMPS_FT_MAX_DATA bytes
// are accepted per call, so the caller must split longer content.
int imps_session_send_ft_control(imps_agent* agent, imps_dorlan_session* session, const char* ftid,
                                 const char* action, int32_t seqid, const uint8_t* data, int length, int keep);
// Both pointers must be valid, as they are read without a test. A result of 1 means the stanza was
// taken, not that the host was notified.
int imps_agent_jrcv_share_content(imps_agent* agent, imps_packet* pak);

}  // extern "C"
