// Media links: the address of an attachment or a voice message, parsed into its parts, rewritten by a host map
// and by the codec the client plays, and formatted back into text.
#pragma once

#include <cstdint>

extern "C" {

struct imps_sha1;

enum {
    IMPS_URL_MAX_LINK = 1024,     // longer links are refused
    IMPS_URL_MAX_PARAMS = 32,     // further parameters are ignored
    IMPS_URL_FORMAT_SIZE = 256,   // output of imps_url_format
    IMPS_URL_DEFAULT_J2UP_PORT = 8080,
};

struct imps_url_param {
    char* name;
    char* value;
};

struct imps_url_host {
    char* name;
    char* value;
};

// The host map: entry count, transcoding port and the entries (owned).
struct imps_url_hosts {
    int32_t count;
    uint16_t j2up_port;
    imps_url_host* entries;
};

struct imps_url {
    char* work;  // owned copy of the last parsed link; the texts below point into it
    imps_sha1* sha1;
    imps_url_hosts* hosts;
    uint8_t codec_mark;  // 1: the client plays QCELP, 0: AMR
    char* scheme;
    char* user;
    char* password;
    char* host;
    char* path;
    char* file;
    char* ext;
    char* params;
    char* query;
    char* fragment;
    char* session_key;
    int32_t param_count;
    imps_url_param param_list[IMPS_URL_MAX_PARAMS];
    uint32_t session_id;
    uint16_t sequence_id;
    uint8_t qcp_mark;
    uint16_t message_id;
    uint16_t port;
    uint16_t j2up_port;  // the transcoding port set by imps_url_set_j2up_port (0: none)
    char* path_work;     // owned path rewritten for transcoding
};

int imps_url_init(imps_url** out);
void imps_url_free(imps_url* url);
// Fills the fields from a link (a null record or text does nothing). A link longer than IMPS_URL_MAX_LINK or a
// scrambled link whose digest does not match leaves every field empty.
void imps_url_parse(imps_url* url, const char* text);
char* imps_url_format(imps_url* url, char out[IMPS_URL_FORMAT_SIZE]);
void imps_url_set_hosts(imps_url* url, const char* text, uint8_t codec_mark);
void imps_url_set_j2up_port(imps_url* url, uint16_t port);
// The ptt link of a voice message into out (IMPS_URL_FORMAT_SIZE bytes); 0, or -1 when it does not fit.
int imps_url_ptt_link(char* out, const char* host, int port, uint32_t session_id, uint32_t message_id,
                      const char* ext, const char* session_key, uint32_t sequence_id);

// Tokenizer over a text and a set of delimiter characters.
struct imps_tokenizer {
    const char* text;
    const char* delimiters;
    const char* pos;
    int32_t count;  // -1 until counted
};
void imps_tokenizer_init(imps_tokenizer* t, const char* text, const char* delimiters);
int imps_tokenizer_count(imps_tokenizer* t);
int imps_tokenizer_has_more(const imps_tokenizer* t);
// The next token into out (size bytes, cut to fit; out may be null); its length.
int imps_tokenizer_next(imps_tokenizer* t, char* out, int size);

}  // extern "C"
