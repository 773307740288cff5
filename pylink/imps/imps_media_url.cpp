/*
 * Takes media links apart, adjusts them to this client and writes them back as text.
 * imps_url_parse copies the link into one work buffer, cuts it in place so that most fields point
 * into that buffer, then applies the host map and the codec. Set the map and codec_mark before
 * parsing, since they act during the parse. imps_url_format builds a link from the current fields,
 * and the scrambled form uses the same digest and key bytes in both directions. The tokenizer
 * reads the host map text and can also be used alone.
 */
#include "pylink/imps/imps_media_url.h"

#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_util.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kPttFormat[] = "ptt://%s:%d/%u_%u.%s?session_id=%u;message_id=%u;session_key=%s;sequence_id=%u";

bool Ieq(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

// Returns the record to its state before a parse. Pointers into the two freed buffers are all
// nulled here, so a new field that points into work belongs in this list. The host map,
// codec_mark, j2up_port and the SHA-1 object survive, which lets one record parse many links.
void ClearFields(imps_url* url) {
    imps_free(url->work);
    url->work = nullptr;
    imps_free(url->path_work);
    url->path_work = nullptr;
    url->scheme = url->user = url->password = url->host = url->path = url->file = url->ext = nullptr;
    url->params = url->query = url->fragment = url->session_key = nullptr;
    url->param_count = 0;
    for (imps_url_param& p : url->param_list) {
        p = imps_url_param{};
    }
    url->session_id = 0;
    url->sequence_id = 0;
    url->qcp_mark = 0;
    url->message_id = 0;
    url->port = 80;
}

// Cuts text at the first c and returns what follows it, or null when c is absent.
char* SplitAt(char* text, char c) {
    if (text == nullptr) {
        return nullptr;
    }
    char* at = std::strchr(text, c);
    if (at == nullptr) {
        return nullptr;
    }
    *at = '\0';
    return at + 1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lower-case SHA-1 hex of a text.
void DigestHex(imps_url* url, const std::string& text, char out[41]) {
    // The SHA-1 object is shared by all digests of this record, so it must be reset before each
    // text.
    imps_sha1_reset(url->sha1);
    imps_sha1_hash(url->sha1, text.data(), static_cast<int>(text.size()), 1);
    imps_sha1_print(url->sha1, out);
    for (int i = 0; i < 40; ++i) {
        if (out[i] >= 'A' && out[i] <= 'F') {
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        }
    }
}

// Key byte i comes from the character codes of a digest pair, not from its hex value: the pair
// "a1" gives (97 * 16 + 49) % 256 = 65. The key repeats after 20 bytes. As codes are used, the
// letter case of the digest changes the key, so DigestHex has to lower it first.
int KeyByte(const char* digest, size_t i) {
    const size_t j = i % 20;
    return (static_cast<unsigned char>(digest[2 * j]) * 16 + static_cast<unsigned char>(digest[2 * j + 1])) % 256;
}

// Decodes "ptts://" + digest + scrambled hex into the plain ptt link; false when malformed or the digest of the
// decoded text differs from the one the link carries.
bool DecodeScrambled(imps_url* url, const char* text, std::string* plain) {
    const char* body = std::strstr(text, "://");
    if (body == nullptr) {
        return false;
    }
    body += 3;
    const size_t n = std::strlen(body);
    // The body is 40 digest digits and then two hex digits per byte, so 46 characters carry three
    // bytes.
    if (n < 40 || (n - 40) % 2 != 0) {
        return false;
    }
    const char* digest = body;
    std::string decoded;
    for (size_t i = 0, k = 40; k < n; ++i, k += 2) {
        const int hi = HexValue(body[k]);
        const int lo = HexValue(body[k + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // XOR with the same key undoes the step in imps_url_format.
        decoded.push_back(static_cast<char>((hi * 16 + lo) ^ KeyByte(digest, i)));
    }
    char check[41];
    DigestHex(url, decoded, check);
    if (strncasecmp(check, digest, 40) != 0) {
        imps_debug("imps_url_parse: scrambled link refused\n");
        return false;
    }
    *plain = "ptt://" + decoded;
    return true;
}

void ApplyParams(imps_url* url) {
    if (url->params == nullptr) {
        return;
    }
    int semis = 0;
    for (const char* p = url->params; *p != '\0'; ++p) {
        semis += *p == ';' ? 1 : 0;
    }
    url->param_count = semis;
    char* entry = url->params;
    for (int i = 0; entry != nullptr && i < IMPS_URL_MAX_PARAMS; ++i) {
        // The entry is closed at ';' before '=' is looked for. In the other order, an entry
        // without a value would take the '=' of a later one.
        char* next = SplitAt(entry, ';');
        char* value = SplitAt(entry, '=');
        url->param_list[i].name = entry;
        url->param_list[i].value = value;
        if (value != nullptr) {
            if (Ieq(entry, "session_id")) {
                url->session_id = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            } else if (Ieq(entry, "sequence_id")) {
                // Narrowing keeps the low 16 bits: 65537 is stored as 1.
                url->sequence_id = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
            } else if (Ieq(entry, "message_id")) {
                url->message_id = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
            } else if (Ieq(entry, "session_key")) {
                url->session_key = value;
            }
        }
        entry = next;
    }
}

// Switches the extension to the codec the client plays: "wav" in every case, "qcp" when codec_mark
// is not 1, "amr" when it is not 0. Other extensions leave the record alone. A ptt link that
// already has a sequence number is also turned into an http request to the transcoding port.
void AdaptCodec(imps_url* url, bool ptt) {
    const char* ext = url->ext;
    if (!(Ieq(ext, "wav") || (Ieq(ext, "qcp") && url->codec_mark != 1) || (Ieq(ext, "amr") && url->codec_mark != 0))) {
        return;
    }
    imps_debug("ext = %s\n", ext);
    imps_debug("iap_type = %d\n", url->codec_mark);
    // ext now points at a literal, so it must be neither written to nor freed.
    url->ext = const_cast<char*>(url->codec_mark == 1 ? "qcp" : "amr");
    if (ptt) {
        if (url->sequence_id == 0) {
            url->sequence_id = 32;
        } else {
            // The path lost its extension during parsing: "5_7.qcp" for an AMR client gives the
            // path "j2up.do/5_7" and ext "amr", which imps_url_format joins again as
            // "j2up.do/5_7.amr". The new path needs its own buffer, which the next ClearFields
            // releases.
            const std::string path = std::string("j2up.do/") + (url->path != nullptr ? url->path : "");
            url->path_work = imps_strdup(path.c_str());
            url->path = url->path_work;
            url->port = url->hosts != nullptr ? url->hosts->j2up_port : static_cast<uint16_t>(IMPS_URL_DEFAULT_J2UP_PORT);
            url->scheme = const_cast<char*>("http");
        }
    }
    imps_debug("ext = %s\n", url->ext);
}

void FreeHosts(imps_url_hosts* hosts) {
    if (hosts == nullptr) {
        return;
    }
    for (int i = 0; i < hosts->count; ++i) {
        imps_free(hosts->entries[i].name);
        imps_free(hosts->entries[i].value);
    }
    imps_free(hosts->entries);
    imps_free(hosts);
}

// snprintf returns the length the whole text needs, so a value of 256 or more means it was cut;
// 255 characters is the longest that fits with the NUL.
bool Fits(int n) { return n >= 0 && n < IMPS_URL_FORMAT_SIZE; }

}  // namespace

extern "C" {

int imps_url_init(imps_url** out) {
    if (out == nullptr) {
        return -1;
    }
    imps_url* url = static_cast<imps_url*>(imps_malloc(sizeof(imps_url)));
    if (url == nullptr) {
        return -1;
    }
    // Only sha1 and port are set here. The first parse frees work and path_work, so this relies on
    // imps_malloc returning zeroed memory.
    url->sha1 = imps_sha1_new();
    if (url->sha1 == nullptr) {
        imps_free(url);
        return -1;
    }
    url->port = 80;
    *out = url;
    return 0;
}

void imps_url_free(imps_url* url) {
    if (url == nullptr) {
        return;
    }
    ClearFields(url);
    FreeHosts(url->hosts);
    imps_sha1_delete(url->sha1);
    imps_free(url);
}

void imps_url_parse(imps_url* url, const char* text) {
    if (url == nullptr || text == nullptr) {
        return;
    }
    // Clearing comes before the checks, so a refused link leaves empty fields and port 80, never
    // those of the link before.
    ClearFields(url);
    if (std::strlen(text) > IMPS_URL_MAX_LINK) {
        imps_debug("imps_url_parse: link over %d bytes refused\n", IMPS_URL_MAX_LINK);
        return;
    }
    std::string plain;
    if (strncasecmp(text, "ptts", 4) == 0) {
        if (!DecodeScrambled(url, text, &plain) || plain.size() > IMPS_URL_MAX_LINK) {
            return;
        }
        // plain lives until the function returns, long enough for the copy made next.
        text = plain.c_str();
    }
    url->work = imps_strdup(text);
    if (url->work == nullptr) {
        return;
    }
    char* rest = url->work;
    if (char* sep = std::strstr(rest, "://"); sep != nullptr) {
        *sep = '\0';
        url->scheme = rest;
        rest = sep + 3;
    }
    const bool ptt = Ieq(url->scheme, "ptt");
    if (char* after = SplitAt(rest, '@'); after != nullptr) {
        url->user = rest;
        url->password = SplitAt(rest, ':');
        url->host = after;
    } else {
        url->host = rest;
    }
    // The path is split off before the port is searched, so a ':' inside the path is not taken for
    // a port.
    url->path = SplitAt(url->host, '/');
    if (char* port = SplitAt(url->host, ':'); port != nullptr) {
        url->port = static_cast<uint16_t>(std::strtoul(port, nullptr, 10));
    }
    // Parameters start at '?' in a ptt link and at ';' in others. The query is then looked for in
    // the parameters, or in the path when there are none.
    url->params = SplitAt(url->path, ptt ? '?' : ';');
    url->query = SplitAt(url->params != nullptr ? url->params : url->path, '?');
    url->fragment = SplitAt(url->query, '#');
    url->ext = const_cast<char*>("");
    if (url->path != nullptr) {
        // "a/b.amr" becomes path "a/b", ext "amr" and file "b"; imps_url_format puts the dot back.
        if (char* dot = std::strrchr(url->path, '.'); dot != nullptr) {
            *dot = '\0';
            url->ext = dot + 1;
        }
        const char* slash = std::strrchr(url->path, '/');
        url->file = const_cast<char*>(slash != nullptr ? slash + 1 : url->path);
    }
    ApplyParams(url);
    if (url->hosts != nullptr && url->host != nullptr) {
        for (int i = 0; i < url->hosts->count; ++i) {
            if (Ieq(url->hosts->entries[i].name, url->host)) {
                // The host now points into the map, so it is valid only until the map is replaced
                // or freed.
                url->host = url->hosts->entries[i].value;
                break;
            }
        }
    }
    // This runs last because it needs the sequence number from ApplyParams and may replace path,
    // port and scheme.
    AdaptCodec(url, ptt);
}

// Session and message number each appear twice, in the file name and in the parameters: 5 and 7
// with "amr" give "5_7.amr?session_id=5;message_id=7;" and so on. ApplyParams reads them back from
// the parameters.
int imps_url_ptt_link(char* out, const char* host, int port, uint32_t session_id, uint32_t message_id,
                      const char* ext, const char* session_key, uint32_t sequence_id) {
    const int n = std::snprintf(out, IMPS_URL_FORMAT_SIZE, kPttFormat, imps_str(host), port, session_id, message_id,
                                imps_str(ext), session_id, message_id, imps_str(session_key), sequence_id);
    if (!Fits(n)) {
        out[0] = '\0';
        imps_debug("imps_url_ptt_link: link does not fit\n");
        return -1;
    }
    return 0;
}

// Returns out in every case and leaves its content alone when the scheme is missing or unknown or
// the link does not fit. The caller must therefore put a valid text in out beforehand.
char* imps_url_format(imps_url* url, char out[IMPS_URL_FORMAT_SIZE]) {
    if (url == nullptr || out == nullptr || url->scheme == nullptr) {
        return out;
    }
    char buffer[IMPS_URL_FORMAT_SIZE];
    int n = -1;
    const bool http = Ieq(url->scheme, "http");
    if (http || Ieq(url->scheme, "rtsp")) {
        const char* scheme = http ? "http" : "rtsp";
        const int port = url->port == 0 ? 80 : url->port;
        if (!imps_text_empty(url->ext)) {
            n = std::snprintf(buffer, sizeof buffer, "%s://%s:%d/%s.%s", scheme, imps_str(url->host), port,
                              imps_str(url->path), url->ext);
        } else {
            n = std::snprintf(buffer, sizeof buffer, "%s://%s:%d/%s", scheme, imps_str(url->host), port,
                              imps_str(url->path));
        }
    } else if (Ieq(url->scheme, "ptt") || Ieq(url->scheme, "ptts")) {
        // The extension follows qcp_mark here, not url->ext, and each parse resets qcp_mark to 0.
        n = imps_url_ptt_link(buffer, url->host, url->port, url->session_id, url->message_id,
                              url->qcp_mark ? "qcp" : "amr", url->session_key, url->sequence_id) == 0
                ? static_cast<int>(std::strlen(buffer))
                : -1;
        if (n >= 0 && Ieq(url->scheme, "ptts")) {
            const std::string plain(buffer + 6);
            char digest[41];
            DigestHex(url, plain, digest);
            std::string scrambled = std::string("ptts://") + digest;
            for (size_t i = 0; i < plain.size(); ++i) {
                char hex[3];
                imps_hex_byte(hex, static_cast<uint8_t>(static_cast<unsigned char>(plain[i]) ^ KeyByte(digest, i)));
                scrambled += hex;
            }
            // The scrambled link needs 47 + 2 * plain.size() characters, so at most 104 plain
            // characters fit: 47 + 208 = 255.
            n = static_cast<int>(scrambled.size());
            if (Fits(n)) {
                std::memcpy(buffer, scrambled.c_str(), scrambled.size() + 1);
            }
        } else if (n >= 0) {
            imps_debug("print ptt link= %s\n", buffer);
        }
    } else {
        return out;
    }
    if (!Fits(n)) {
        imps_debug("imps_url_format: link does not fit, left unchanged\n");
        return out;
    }
    std::memcpy(out, buffer, static_cast<size_t>(n) + 1);
    return out;
}

// Builds the map from pairs with the replacement first: "a:b;c:d" sends host b to a and host d to
// c. The old map is dropped even if the new one cannot be allocated.
void imps_url_set_hosts(imps_url* url, const char* text, uint8_t codec_mark) {
    if (url == nullptr) {
        return;
    }
    // Read before FreeHosts, because the port may exist only in the old map.
    const uint16_t port = url->hosts != nullptr ? url->hosts->j2up_port : url->j2up_port;
    FreeHosts(url->hosts);
    url->hosts = nullptr;
    url->codec_mark = codec_mark;
    imps_url_hosts* hosts = static_cast<imps_url_hosts*>(imps_malloc(sizeof(imps_url_hosts)));
    if (hosts == nullptr) {
        return;
    }
    // A port set before survives a new map; 8080 when none was set.
    hosts->j2up_port = port != 0 ? port : static_cast<uint16_t>(IMPS_URL_DEFAULT_J2UP_PORT);
    imps_tokenizer t;
    imps_tokenizer_init(&t, imps_str(text), ":;");
    // The division drops a last token that has no partner.
    const int pairs = imps_tokenizer_count(&t) / 2;
    if (pairs > 0) {
        hosts->entries = static_cast<imps_url_host*>(imps_malloc(sizeof(imps_url_host) * static_cast<size_t>(pairs)));
        if (hosts->entries == nullptr) {
            imps_free(hosts);
            return;
        }
    }
    for (int i = 0; i < pairs; ++i) {
        // A null out makes the tokenizer only measure and step on, so start and the returned
        // length give the token without a size limit.
        const char* start = t.pos;
        const int a = imps_tokenizer_next(&t, nullptr, 0);
        std::string value(start, static_cast<size_t>(a));
        start = t.pos;
        const int b = imps_tokenizer_next(&t, nullptr, 0);
        std::string name(start, static_cast<size_t>(b));
        hosts->entries[i].value = imps_strdup(value.c_str());
        hosts->entries[i].name = imps_strdup(name.c_str());
        hosts->count = i + 1;
    }
    url->hosts = hosts;
}

void imps_url_set_j2up_port(imps_url* url, uint16_t port) {
    if (url == nullptr) {
        return;
    }
    // Kept in the record as well as in the map, so the port also reaches a map that is installed
    // later.
    url->j2up_port = port;
    if (url->hosts != nullptr) {
        url->hosts->j2up_port = port;
    }
}

// Neither text is copied, so both must outlive the tokenizer.
void imps_tokenizer_init(imps_tokenizer* t, const char* text, const char* delimiters) {
    t->text = text != nullptr ? text : "";
    t->delimiters = delimiters != nullptr ? delimiters : "";
    t->pos = t->text + std::strspn(t->text, t->delimiters);
    t->count = -1;
}

// Counts from the current position and keeps the result, so ask before the first
// imps_tokenizer_next to get the full number. A run of delimiters counts as one: ";;a::b" with
// ":;" has two tokens.
int imps_tokenizer_count(imps_tokenizer* t) {
    if (t->count < 0) {
        int n = 0;
        const char* p = t->pos;
        while (*p != '\0') {
            p += std::strcspn(p, t->delimiters);
            p += std::strspn(p, t->delimiters);
            ++n;
        }
        t->count = n;
    }
    return t->count;
}

int imps_tokenizer_has_more(const imps_tokenizer* t) { return *t->pos != '\0' ? 1 : 0; }

// A token that does not fit leaves out empty, yet its full length is returned, so a result of size
// or more tells the caller. At the end of the text the result is 0.
int imps_tokenizer_next(imps_tokenizer* t, char* out, int size) {
    const size_t n = std::strcspn(t->pos, t->delimiters);
    if (out != nullptr && size > 0) {
        if (n < static_cast<size_t>(size)) {
            std::memcpy(out, t->pos, n);
            out[n] = '\0';
        } else {
            out[0] = '\0';
        }
    }
    t->pos += n;
    t->pos += std::strspn(t->pos, t->delimiters);
    return static_cast<int>(n);
}

}  // extern "C"
