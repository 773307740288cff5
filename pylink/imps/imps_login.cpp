// Navigation (gd and pd requests and answers), the connect and authentication requests, password change,
// server time, the unregister request, logout, and the getters of the navigation answer.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_crypto.h"
#include "pylink/imps/imps_internal.h"
#include "pylink/imps/imps_transport_internal.h"
#include "pylink/imps/imps_inbox.h"
#include "pylink/imps/imps_util.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Ends inside the opening quote of the to attribute; StreamHeader adds the name and closes the
// tag. The stream element itself stays open until imps_agent_jsnd_disconnect sends its end tag.
const char kStreamHeaderStart[] =
    "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client' to='";

std::string StreamHeader(const char* to) { return std::string(kStreamHeaderStart) + to + "'>"; }

std::string Line(const char* label, const char* value) { return std::string(label) + value + "\r\n"; }

std::string HostPort(const char* host, int port) { return std::string(host) + ":" + std::to_string(port); }

// The buffer has one character more than the digits need, room for the terminator, and is then cut
// back: 16 bytes use a buffer of 33 and give a string of 32.
std::string Hex(const uint8_t* bytes, int n) {
    std::string out(static_cast<size_t>(n) * 2 + 1, '\0');
    imps_hex_bytes(out.data(), bytes, n);
    out.resize(static_cast<size_t>(n) * 2);
    return out;
}

// Upper-case hexadecimal of the text enciphered under the key.
std::string CipherHex(const void* key, int key_length, const char* text) {
    // Padding can lengthen the text by up to one 8-byte cipher block, hence the extra room. A
    // negative length from the cipher becomes an empty string.
    std::string cipher(std::strlen(text) + 8, '\0');
    const int n = imps_des3_encrypt(key, key_length, text, reinterpret_cast<uint8_t*>(cipher.data()));
    return n < 0 ? std::string() : Hex(reinterpret_cast<const uint8_t*>(cipher.data()), n);
}

// A null text leaves the holder as it was, so a tag missing from an answer does not wipe a value
// stored earlier. A caller that wants the old value gone has to free it first.
void SetText(char** holder, const char* text) {
    if (text != nullptr) {
        imps_str_set(holder, text);
    }
}

// Passing null through lets lookups be nested: if an outer element is missing, the whole chain
// ends in null without a check at each level.
iks* Child(iks* x, const char* name) { return x == nullptr ? nullptr : iks_find(x, name); }

const char* ChildText(iks* x, const char* name) { return x == nullptr ? nullptr : iks_find_cdata(x, name); }

// The fallback stands for missing text only. Text that is present but does not start with a number
// gives 0, as atoi does.
int Number(const char* text, int fallback) { return text == nullptr ? fallback : std::atoi(text); }

// The index counts from 0 among the notice children alone. With children title, notice, notice and
// index 1, title is passed over, the first notice raises k from 0 to 1, and the second one
// matches. The text returned belongs to the tree.
const char* NthNotice(iks* parent, int index) {
    if (parent == nullptr || index < 0) {
        return nullptr;
    }
    int k = 0;
    for (iks* c = iks_first_tag(parent); c != nullptr; c = iks_next_tag(c)) {
        // The name test has to come first: k++ runs only when it succeeds, so other tags do not
        // use up an index.
        if (imps_text_eq(iks_name(c), "notice") && k++ == index) {
            return iks_cdata(iks_child(c));
        }
    }
    return nullptr;
}

int Send(imps_agent* agent, const std::string& text) {
    return imps_agent_stream_send_hook(agent, agent->stream_tag, text.c_str(), static_cast<int>(text.size()));
}

// A navigation request: it leaves at once, outside the request queue and any compression.
void SendNavigation(imps_agent* agent, const char* path, const std::string& host, const std::string& extra_line,
                    const std::string& body) {
    std::string request;
    // With proxy credentials set, the request line carries the absolute URL, the form an HTTP
    // proxy expects; otherwise the path alone is enough.
    if (imps_str(agent->proxy_authorization)[0] != '\0') {
        request = "POST http://" + host + path + " HTTP/1.1\r\n";
    } else {
        request = std::string("POST ") + path + " HTTP/1.1\r\n";
    }
    request += Line("Host: ", host.c_str());
    request += Line("X-Online-Host: ", host.c_str());
    imps_append_proxy_text(request, agent);
    request += Line("UA: ", imps_str(agent->user_agent));
    request += "Accept: text/plain\r\n";
    request += Line("Version: ", imps_str(agent->client_version));
    // Goes in as it is, so it must be empty or bring its own line end. Both callers build it with
    // Line or pass an empty string.
    request += extra_line;
    request += Line("Content-length: ", std::to_string(body.size()).c_str());
    request += "\r\n";
    request += body;
    // Raised before the bytes go out, so the flag already stands if an answer comes in before the
    // send returns.
    agent->awaiting_dispatch = 1;
    Send(agent, request);
}

// Common end of a failed navigation. The stored address is reset and the host learns of the
// failure through the callback, with result -1 and port 0; the return value is 0 because the
// answer has been dealt with.
int DispatchNotOk(imps_agent* agent, int kind) {
    imps_set_remote_addr(agent, "0.0.0.0", 0);
    if (agent->cb_dispatch != nullptr) {
        imps_str_free(&agent->jid);
        agent->cb_dispatch(kind, -1, "0.0.0.0", 0, agent->user_data);
    }
    imps_agent_log(agent, "imps_agent_jrcv_dispatch_response err : http reply is not 200, return !");
    return 0;
}

// Writes its own log line and then takes the path of a refused answer, so a malformed answer
// leaves two lines in the log and looks the same to the callback.
int DispatchError(imps_agent* agent, int kind) {
    imps_agent_log(agent, "imps_agent_jrcv_dispatch_response err : no LR/CF or sso tag or ip attr, return !");
    return DispatchNotOk(agent, kind);
}

}  // namespace

extern "C" {

// First navigation step: asks for the account's identity, cookie and configuration. The answer is
// handled by imps_agent_jrcv_dispatch_response, and its config values are what imps_pd_dispatch
// needs afterwards.
int imps_agent_jsnd_gd_dispatch(imps_agent* agent, const char* fid, const char* mp, const char* password,
                                const char* type, const char* calling_line_id) {
    try {
        // The fid wins over the mp, both here and in the identity line of the body, so the cipher
        // key is derived from the same identity that is sent.
        const char* id = fid != nullptr ? fid : mp;
        char key[33];
        imps_md5_hex(id, id == nullptr ? 0 : static_cast<int>(std::strlen(id)), key);
        // A stored md5pass takes precedence over the password argument. With neither, the three
        // credential lines are left out of the body altogether.
        const char* secret = agent->md5pass != nullptr ? agent->md5pass : password;
        const std::string v4pwd = secret != nullptr ? CipherHex(key, 32, secret) : std::string();

        // The answer carries no request id: this field alone tells the response handler how to
        // read it. A second navigation request made before the first is answered would have that
        // first answer read as the wrong kind.
        agent->dispatch_kind = 0;
        std::string body = Line("type=", imps_str(type));
        if (fid != nullptr) {
            body += Line("fid=", fid);
        } else if (mp != nullptr) {
            body += Line("mp=", mp);
        }
        if (secret != nullptr) {
            body += Line("domains=", imps_str(agent->v4_domain));
            body += "v4digest-type=1\r\n";
            body += Line("v4pwd=", v4pwd.c_str());
        }
        const std::string host = HostPort(imps_str(agent->dispatcher_host), static_cast<int>(agent->dispatcher_port));
        const std::string calling =
            calling_line_id != nullptr ? Line("X-Up-Calling-Line-ID: ", calling_line_id) : std::string();
        SendNavigation(agent, "/gdisp.xml?", host, calling, body);
        return 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

// Second navigation step: asks for the address to connect to. It must follow a successful gd
// answer, because the host comes from the config element of the kept tree, and the identity, pool
// and cookie from the fields that answer filled in.
int imps_pd_dispatch(imps_agent* agent, const char* type) {
    try {
        agent->dispatch_kind = 1;
        std::string body = Line("type=", imps_str(type));
        body += Line("jid=", imps_str(agent->jid));
        body += Line("fid=", imps_str(agent->fid));
        body += Line("mp=", imps_str(agent->mp));
        body += Line("eid=", imps_str(agent->eid));
        body += Line("l=", imps_str(agent->self_pool));
        const char* pd = imps_str(imps_get_dispatched_config_value(agent, "pd"));
        SendNavigation(agent, "/pdisp.xml?", pd, Line("Cookie: ssic=", imps_str(agent->ssic)), body);
        return 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

// The result is 4 salt bytes followed by SHA1(salt + SHA1(password)), 24 bytes in all, written as
// 48 hexadecimal digits and a terminator; this is why out holds 49. A failure leaves an empty
// string.
void imps_calc_md5pass(const char* salt, const char* password, char out[49]) {
    try {
        uint8_t bytes[24];
        // A salt counts as given only if it is exactly 8 characters long and each is a hexadecimal
        // digit; otherwise it is ignored and a new one is made.
        bool given = salt != nullptr && std::strlen(salt) == 8;
        for (int i = 0; given && i < 8; ++i) {
            given = std::isxdigit(static_cast<unsigned char>(salt[i])) != 0;
        }
        if (given) {
            const uint32_t value = imps_hex_to_u32(salt);
            // Most significant byte first, so the output begins with the salt's own digits:
            // "0A0B0C0D" gives the bytes 0A, 0B, 0C, 0D. The first eight digits of an earlier
            // result can thus be passed as the salt to reproduce that result.
            bytes[0] = static_cast<uint8_t>(value >> 24);
            bytes[1] = static_cast<uint8_t>(value >> 16);
            bytes[2] = static_cast<uint8_t>(value >> 8);
            bytes[3] = static_cast<uint8_t>(value);
        } else {
            // Byte order does not matter here, since the bytes chosen are themselves part of the
            // output.
            const uint32_t value = static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::rand());
            std::memcpy(bytes, &value, 4);
        }
        imps_sha1* sha = imps_sha1_new();
        if (sha == nullptr) {
            out[0] = '\0';
            return;
        }
        // The last argument marks the final piece of the input. A null password is hashed as zero
        // bytes.
        imps_sha1_hash(sha, password, password == nullptr ? 0 : static_cast<int>(std::strlen(password)), 1);
        uint8_t inner[20];
        // Copied out before the reset, because the same hash object is used again for the outer
        // pass.
        std::memcpy(inner, imps_sha1_digest(sha), 20);
        imps_sha1_reset(sha);
        // The salt is passed with 0 because more input follows; the inner digest then completes
        // the hash. Swapping the two pieces would give a different result.
        imps_sha1_hash(sha, bytes, 4, 0);
        imps_sha1_hash(sha, inner, 20, 1);
        std::memcpy(bytes + 4, imps_sha1_digest(sha), 20);
        imps_sha1_delete(sha);
        imps_hex_bytes(out, bytes, 24);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        out[0] = '\0';
    }
}

// Reads the answer as gd or pd according to dispatch_kind. It returns 0 for failures as well as
// for success; the outcome reaches the host through cb_dispatch.
int imps_agent_jrcv_dispatch_response(imps_agent* agent, const char* text, int length) {
    imps_agent_log(agent, "imps_agent_jrcv_dispatch_response begin !");
    const int kind = agent->dispatch_kind;
    // Copied by length, so the received text need not be terminated.
    const std::string answer(text, static_cast<size_t>(length));
    const size_t blank = answer.find("\r\n\r\n");
    if (blank == std::string::npos) {
        return DispatchError(agent, kind);
    }
    const size_t status_end = answer.find("\r\n");
    // Only the status line is searched, so a 200 elsewhere in the headers or the body does not
    // count as success.
    if (answer.substr(0, status_end).find("200") == std::string::npos) {
        return DispatchNotOk(agent, kind);
    }
    const std::string body = answer.substr(blank + 4);
    std::string address;
    uint16_t port = 0;
    if (kind == 0) {
        // Both sso tags have to be present before the body is parsed at all; an answer without
        // them is treated as an error and the tree of an earlier answer stays in use.
        if (body.find("<sso") == std::string::npos || body.find("</sso>") == std::string::npos) {
            return DispatchError(agent, kind);
        }
        imps_agent_log(agent, "imps_agent_jrcv_dispatch_response begin handling gd response info !");
        int err = 0;
        iks* tree = iks_tree(body.c_str(), body.size(), &err);
        if (tree == nullptr) {
            return DispatchError(agent, kind);
        }
        // The old tree is given up only once the new one has parsed. Text returned earlier by the
        // getters that read this tree points into it and must not be used after this.
        if (agent->dispatch_tree != nullptr) {
            iks_delete(agent->dispatch_tree);
        }
        agent->dispatch_tree = tree;
        // Only login and config are copied into agent fields here. Other elements, such as
        // service, upgrade or error, stay in the tree and are read by the getters on demand.
        for (iks* c = iks_first_tag(tree); c != nullptr; c = iks_next_tag(c)) {
            if (imps_text_eq(iks_name(c), "login")) {
                SetText(&agent->jid, ChildText(c, "jid"));
                SetText(&agent->fid, ChildText(c, "fid"));
                SetText(&agent->mp, ChildText(c, "mp"));
                SetText(&agent->ptype, ChildText(c, "ptype"));
                SetText(&agent->self_pool, ChildText(c, "l"));
                SetText(&agent->pe_self_pool, ChildText(c, "pl"));
                SetText(&agent->ssic, ChildText(c, "sso"));
                SetText(&agent->auth_token, ChildText(c, "auth"));
                // Numeric fields follow the same rule as the texts: a missing tag keeps the
                // previous value.
                if (const char* personal = ChildText(c, "personal")) {
                    agent->personal = static_cast<uint8_t>(std::atoi(personal));
                }
            } else if (imps_text_eq(iks_name(c), "config")) {
                SetText(&agent->ssiurl, ChildText(c, "ssiurl"));
                SetText(&agent->eid, ChildText(c, "eid"));
                if (const char* corp = ChildText(c, "corp_pmt")) {
                    agent->corp_pmt = std::atoi(corp);
                }
            }
        }
        imps_agent_log(agent, "imps_agent_jrcv_dispatch_response handle gd response info end !");
    } else {
        // The pd answer is plain text, "ip=" then host, colon and port. For "ip=h:8080" the colon
        // is at index 4, so substr(3, 1) gives "h" and atoi reads 8080, stopping at whatever
        // follows the digits.
        if (body.compare(0, 3, "ip=") != 0) {
            return DispatchError(agent, kind);
        }
        imps_agent_log(agent, "imps_agent_jrcv_dispatch_response ready to handle pd response info !");
        const size_t colon = body.find(':');
        // A missing colon is not handled as an error: the callback still runs, with the zero
        // address and port 0.
        if (colon == std::string::npos) {
            address = "0.0.0.0";
        } else {
            address = body.substr(3, colon - 3);
            port = static_cast<uint16_t>(std::atoi(body.c_str() + colon + 1));
            // An empty host or one over 50 characters is replaced by the zero address, while the
            // port that was read is kept.
            if (address.empty() || address.size() > 50) {
                address = "0.0.0.0";
            }
        }
        imps_set_remote_addr(agent, address.c_str(), port);
        imps_agent_log(agent, "imps_agent_jrcv_dispatch_response handle pd response info end !");
    }
    if (agent->cb_dispatch != nullptr) {
        imps_agent_log(agent, "imps_agent_jrcv_dispatch_response call dispatch callback function !");
        // The result comes from the kept gd tree for both kinds, so after a pd answer it repeats
        // the gd result, and the news is in address and port. After a gd answer the address is
        // empty and the port 0.
        agent->cb_dispatch(kind, imps_get_dispatched_result(agent), address.c_str(), port, agent->user_data);
    }
    return 0;
}

// Starts a login, either by an HTTP post or by a stream header on the open connection. The
// identity must already be in the agent, normally from the gd answer.
int imps_agent_jsnd_connect_request(imps_agent* agent, const char* password) {
    try {
        imps_agent_log(agent, "imps_agent_jsnd_connect_request !");
        imps_str_free(&agent->msg_style);
        imps_inbox_set_own_jid(agent->inbox, agent->jid);
        // Freed first because SetText ignores null: with neither fid nor mp, the name of an
        // earlier login would otherwise remain.
        imps_str_free(&agent->login_name);
        SetText(&agent->login_name, agent->fid != nullptr ? agent->fid : agent->mp);
        // A null password keeps the one already stored.
        SetText(&agent->password, password);
        agent->logging_out = 0;
        // The new stream begins a new XML document, so parser state left from an earlier
        // connection has to go before anything is received.
        imps_agent_reset_parser(agent);
        if (agent->use_http) {
            return imps_agent_jsnd_openstream(agent);
        }
        imps_agent_log(agent, "imps_agent_jsnd_connect_request iks_send_header !");
        Send(agent, StreamHeader(imps_str(agent->domain_name)));
        // Without server authorization the authentication request follows the header at once.
        // Otherwise this returns 0 after the header, and the request is left to a later call.
        if (!agent->server_authorization) {
            return imps_agent_jsnd_connect_request_after_got_2stream(agent);
        }
        return 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

// HTTP form of opening the stream: the stream header travels as the body of a post, with the
// navigation cookie identifying the login.
int imps_agent_jsnd_openstream(imps_agent* agent) {
    const std::string body = StreamHeader("krvn");
    std::string request =
        imps_request_line(agent, std::string("/openstream.xml?fid=") + imps_str(agent->fid));
    request += imps_host_line(agent, "Host");
    request += Line("User-Agent: ", imps_str(agent->user_agent));
    imps_append_proxy_text(request, agent);
    request += imps_host_line(agent, "X-Online-Host");
    request += "Content-Type: text/xml\r\n";
    request += Line("Cookie: ssic=", imps_str(agent->ssic));
    request += Line("Content-Length: ", std::to_string(body.size()).c_str());
    request += "\r\n";
    request += body;
    // A new HTTP session starts here, so the old session id is dropped and the sequence restarts
    // at 0. This is done before sending, so the answer meets the fresh state.
    imps_str_free(&agent->sid);
    agent->http_sequence = 0;
    agent->auth_pending = 1;
    return imps_agent_send_raw(agent, request.c_str(), static_cast<int>(request.size()));
}

// Builds the authentication iq from what navigation stored. Optional values that are null are left
// out as whole elements rather than sent empty.
int imps_agent_jsnd_connect_request_after_got_2stream(imps_agent* agent) {
    imps_agent_log(agent, "imps_agent_jsnd_connect_request_after_got_2stream !");
    ikstack* stack = imps_agent_fresh_stack(agent);
    if (stack == nullptr) {
        return -1;
    }
    iks* iq = iks_new_within("iq", stack);
    iks_insert_attrib(iq, "type", "set");
    iks_insert_attrib(iq, "to", imps_str(agent->domain_name));
    iks* query = iks_insert(iq, "query");
    iks_insert_attrib(query, "xmlns", "jabber:iq:auth");
    const std::string jid = imps_str(agent->jid);
    if (!jid.empty()) {
        // The username is the part of the jid before "@"; a jid without "@" is used whole, because
        // substr then runs to the end.
        const std::string user = jid.substr(0, jid.find('@'));
        iks_insert_cdata(iks_insert(query, "username"), user.c_str(), user.size());
    }
    if (agent->auth_token != nullptr) {
        // A length of 0 makes iksemel measure the text itself, so it must be terminated.
        iks_insert_cdata(iks_insert(query, "auth"), agent->auth_token, 0);
    }
    iks_insert_cdata(iks_insert(query, "resource"), imps_str(agent->domain_name), 0);
    if (agent->eid != nullptr) {
        iks_insert_cdata(iks_insert(query, "eid"), agent->eid, 0);
    }
    iks_insert_cdata(iks_insert(query, "version"), imps_str(agent->client_version), 0);
    const std::string device = std::to_string(agent->device);
    iks_insert_cdata(iks_insert(query, "device"), device.c_str(), device.size());
    if (agent->client_source != nullptr) {
        iks_insert_cdata(iks_insert(query, "oemtag"), agent->client_source, 0);
    }
    return imps_agent_send(agent, 2, iq);
}

// Ends the session over the transport in use. logging_out is set before anything is sent and stays
// set until the next connect request clears it.
int imps_agent_jsnd_disconnect(imps_agent* agent) {
    try {
        agent->logging_out = 1;
        if (agent->use_http) {
            int result = 0;
            // Two separate posts, in this order: the presence has to go while the stream is still
            // open, since the end tag closes it. The value returned is that of the second post.
            for (const char* body : {"<presence type='unavailable'/>", "</stream:stream>"}) {
                std::string request = imps_request_line(agent, imps_batch_path(agent));
                request += imps_host_line(agent, "Host");
                request += Line("User-Agent: ", imps_str(agent->user_agent));
                imps_append_proxy_text(request, agent);
                request += imps_host_line(agent, "X-Online-Host");
                request += "Content-Type: text/xml\r\n";
                request += Line("Content-Length: ", std::to_string(std::strlen(body)).c_str());
                request += "\r\n";
                request += body;
                result = imps_agent_send_raw(agent, request.c_str(), static_cast<int>(request.size()));
            }
            return result;
        }
        // The offline presence is sent only if a status had been set; the end tag of the stream
        // goes out in either case.
        if (agent->im_status[0] != 0) {
            iks* presence = imps_make_pres(0, "Offline", imps_agent_fresh_stack(agent));
            if (presence != nullptr) {
                imps_agent_send(agent, 0, presence);
            }
        }
        Send(agent, "</stream:stream>");
        imps_agent_reset_parser(agent);
        return 0;
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

// Both passwords are needed: the old one goes into the key and the new one is the content sent.
int imps_set_my_password(imps_agent* agent, const char* new_password, const char* old_password) {
    try {
        if (new_password == nullptr || old_password == nullptr) {
            return -1;
        }
        // The key is the MD5 of fid, domain and old password joined by colons: for 7, d and p the
        // text hashed is "7:d:p".
        const std::string seed = std::string(imps_str(agent->fid)) + ":" + imps_str(agent->domain_name) + ":" + old_password;
        imps_md5_ctx ctx;
        imps_md5_init(&ctx);
        imps_md5_update(&ctx, seed.data(), static_cast<int>(seed.size()));
        uint8_t key[16];
        imps_md5_final(&ctx, key);
        // The plain text is the key as 32 hexadecimal digits, a colon and the new password. It is
        // enciphered under the 16 raw key bytes, not under their hexadecimal form.
        const std::string plain = Hex(key, 16) + ":" + new_password;
        const std::string value = CipherHex(key, 16, plain.c_str());

        iks* iq = imps_make_iq(IMPS_TYPE_SET, "jabber:iq:password", imps_agent_fresh_stack(agent));
        if (iq == nullptr) {
            return -1;
        }
        char id[24];
        // The mask keeps the number below 16,777,216, so the id has at most 12 characters and fits
        // the buffer.
        std::snprintf(id, sizeof id, "pwd_%u", static_cast<unsigned>(std::rand() & 0xFFFFFF));
        iks_insert_attrib(iq, "id", id);
        iks_insert_attrib(iq, "from", imps_str(agent->jid));
        iks_insert_attrib(iq, "to", "reginterface.krvn");
        iks_insert_attrib(iq, "eid", imps_str(agent->eid));
        iks_insert_attrib(iq, "fl", imps_str(agent->self_pool));
        iks_insert_cdata(iks_insert(iks_first_tag(iq), "password"), value.c_str(), value.size());
        // The new password and the request id are kept aside before sending, so the answer can be
        // matched to this request. The password in use is not changed here.
        imps_str_set(&agent->new_password, new_password);
        imps_str_set(&agent->password_request_id, id);
        return imps_agent_send(agent, 0, iq);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

int imps_get_server_time(imps_agent* agent) {
    try {
        iks* iq = imps_make_iq(IMPS_TYPE_GET, "jabber:iq:servertime", imps_agent_fresh_stack(agent));
        return iq == nullptr ? -1 : imps_agent_send(agent, 0, iq);
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return -1;
    }
}

// Passes the time on as the text received. The text belongs to the packet, so a receiver that
// needs it later should copy it. An answer without nowtime is consumed silently.
int imps_agent_jrcv_servertime(void* user, imps_packet* pak) {
    auto* agent = static_cast<imps_agent*>(user);
    const char* now = pak->query != nullptr ? iks_find_cdata(pak->query, "nowtime") : nullptr;
    if (now != nullptr) {
        imps_notify(agent, IMPS_NOTIFY_SERVER_TIME, const_cast<char*>(now));
    }
    return 1;
}

// Writes the HTTP request into the caller's buffer instead of sending it. The URL comes from the
// gd answer, so without one the result is 0. Once the buffer has been accepted, a failure leaves
// it an empty string.
int imps_get_unreg_quillo_reuest(imps_agent* agent, const char* type, const char* password, char* out, int size) {
    try {
        if (out == nullptr || size <= 0) {
            return 0;
        }
        out[0] = '\0';
        const char* url = imps_get_dispatched_unreg_url(agent);
        const char* scheme = url != nullptr ? std::strstr(url, "://") : nullptr;
        if (scheme == nullptr) {
            return 0;
        }
        const std::string rest = scheme + 3;
        // The host runs from after "://" to the next slash, port included: "h:80/u" gives "h:80".
        // With no slash the whole rest is taken.
        const std::string host = rest.substr(0, rest.find('/'));
        if (host.empty() || host.size() > 128) {
            return 0;
        }
        std::string body = Line("type=", imps_str(type));
        body += Line("jid=", imps_str(agent->jid));
        const char* secret = agent->md5pass != nullptr ? agent->md5pass : password;
        if (secret != nullptr) {
            body += Line("domains=", imps_str(agent->v4_domain));
            body += "v4digest-type=1\r\n";
            body += Line("v4pwd=", secret);
        }
        std::string request = std::string("POST ") + url + " HTTP/1.1\r\n";
        request += Line("Host: ", host.c_str());
        request += Line("X-Online-Host: ", host.c_str());
        request += Line("UA: ", imps_str(agent->user_agent));
        request += "Accept: text/plain\r\n";
        request += Line("Version: ", imps_str(agent->client_version));
        request += Line("Content-length: ", std::to_string(body.size()).c_str());
        request += "\r\n";
        request += body;
        // The terminator needs a byte too: a request of 300 bytes requires a size of at least 301.
        // A request that does not fit is refused, never cut short, and the length returned leaves
        // the terminator out.
        if (request.size() + 1 > static_cast<size_t>(size)) {
            return 0;
        }
        std::memcpy(out, request.c_str(), request.size() + 1);
        return static_cast<int>(request.size());
    } catch (...) {  // out of memory: nothing may leave through the C interface
        return 0;
    }
}

// Gives -1 when no gd answer is held or it has no result attribute.
int imps_get_dispatched_result(const imps_agent* agent) {
    const char* result = agent->dispatch_tree != nullptr ? iks_find_attrib(agent->dispatch_tree, "result") : nullptr;
    return Number(result, -1);
}

// Only an explicit result of 0 means yes; the -1 of a missing answer gives 0.
int imps_get_dispatched_need_register(const imps_agent* agent) {
    return imps_get_dispatched_result(agent) == 0 ? 1 : 0;
}

// Shared by the service getters below. It gives null if either level is missing, which they turn
// into -1 or null. The texts they return live in the gd tree and last until the next gd answer
// replaces it.
static iks* Quillo(const imps_agent* agent) { return Child(Child(agent->dispatch_tree, "service"), "quillo"); }

int imps_get_dispatched_quillo_status(const imps_agent* agent) {
    iks* q = Quillo(agent);
    return Number(q != nullptr ? iks_find_attrib(q, "status") : nullptr, -1);
}

int imps_get_dispatched_quillo_firsttime(const imps_agent* agent) {
    iks* q = Quillo(agent);
    return Number(q != nullptr ? iks_find_attrib(q, "firsttime") : nullptr, -1);
}

const char* imps_get_dispatched_reg_info(const imps_agent* agent) { return ChildText(Quillo(agent), "regnotice"); }
const char* imps_get_dispatched_reg_url(const imps_agent* agent) { return ChildText(Quillo(agent), "regurl"); }
const char* imps_get_dispatched_unreg_info(const imps_agent* agent) { return ChildText(Quillo(agent), "unregnotice"); }
const char* imps_get_dispatched_unreg_url(const imps_agent* agent) { return ChildText(Quillo(agent), "unregurl"); }

int imps_get_dispatched_upgrade_force_flag(const imps_agent* agent) {
    iks* upgrade = Child(agent->dispatch_tree, "upgrade");
    return Number(upgrade != nullptr ? iks_find_attrib(upgrade, "force") : nullptr, -1);
}

// An upgrade is recognised by its force attribute: a value of 0 still counts as an upgrade, while
// an upgrade element without the attribute counts as none.
int imps_get_dispatched_upgrade(const imps_agent* agent) {
    return imps_get_dispatched_upgrade_force_flag(agent) != -1 ? 1 : 0;
}

const char* imps_get_dispatched_upgrade_notice(const imps_agent* agent, int index) {
    return NthNotice(Child(agent->dispatch_tree, "upgrade"), index);
}

const char* imps_get_dispatched_system_notice(const imps_agent* agent, int index) {
    return NthNotice(Child(agent->dispatch_tree, "system"), index);
}

const char* imps_get_dispatched_upgrade_info(const imps_agent* agent) {
    return imps_get_dispatched_upgrade_notice(agent, 0);
}

const char* imps_get_dispatched_upgrade_url(const imps_agent* agent) {
    return ChildText(Child(agent->dispatch_tree, "upgrade"), "url");
}

const char* imps_get_dispatched_upgrade_value(const imps_agent* agent, const char* name) {
    return name == nullptr ? nullptr : ChildText(Child(agent->dispatch_tree, "upgrade"), name);
}

// Looks up a direct child of config by name. imps_pd_dispatch takes its host from here, under
// "pd".
const char* imps_get_dispatched_config_value(const imps_agent* agent, const char* name) {
    return name == nullptr ? nullptr : ChildText(Child(agent->dispatch_tree, "config"), name);
}

const char* imps_get_dispatched_im_sinfo_value(const imps_agent* agent, const char* name) {
    return name == nullptr ? nullptr : ChildText(Child(agent->dispatch_tree, "imsinfo"), name);
}

const char* imps_get_dispatched_audio_value(const imps_agent* agent, const char* name) {
    return name == nullptr ? nullptr : ChildText(Child(agent->dispatch_tree, "audio"), name);
}

// Returns the error text, or null if the answer has no error element. The code is set to 0 first,
// so the caller gets a defined value in either case.
const char* imps_get_dispatched_error(const imps_agent* agent, int* code, char* url_buffer, int url_size) {
    if (code != nullptr) {
        *code = 0;
    }
    iks* error = Child(agent->dispatch_tree, "error");
    if (error == nullptr) {
        return nullptr;
    }
    const int value = Number(iks_find_attrib(error, "code"), 0);
    if (code != nullptr) {
        *code = value;
    }
    // For code 404 the registration URL is also copied, here from the top level of the answer and
    // not from the service element. Text that is too long is cut to url_size - 1 characters. For
    // other codes the buffer is left untouched.
    if (value == 404 && url_buffer != nullptr && url_size > 0) {
        const char* url = imps_str(ChildText(agent->dispatch_tree, "regurl"));
        std::snprintf(url_buffer, static_cast<size_t>(url_size), "%s", url);
    }
    return iks_cdata(iks_child(error));
}

const char* imps_get_xcfg_setportrait(const imps_agent* agent) {
    return imps_get_dispatched_config_value(agent, "setportraiturl");
}
const char* imps_get_xcfg_unregurl(const imps_agent* agent) { return imps_get_dispatched_unreg_url(agent); }
int imps_get_xcfg_servicematch(const imps_agent* agent) { return imps_get_dispatched_quillo_status(agent); }
const char* imps_get_xcfg_cookie(const imps_agent* agent) { return agent->ssic; }
// Replaces the cookie that the pd and openstream requests send. Null leaves the current one in
// place, so it cannot be used to clear it.
void imps_set_xcfg_cookie(imps_agent* agent, const char* text) { SetText(&agent->ssic, text); }
// This getter and the next two read agent fields rather than the tree, so what they return does
// not depend on the tree being kept.
const char* imps_get_dispatched_fid(const imps_agent* agent) { return agent->fid; }
const char* imps_get_dispatched_mp(const imps_agent* agent) { return agent->mp; }
const char* imps_get_dispatched_id(const imps_agent* agent) { return agent->jid; }

// Compares the text with the v attribute of the top-level elements of xcfg_tree, which is a
// different tree from the gd answer. Without that tree, or with null text, the answer is 0.
int imps_xcfg_has_value(const imps_agent* agent, const char* text) {
    if (agent->xcfg_tree == nullptr || text == nullptr) {
        return 0;
    }
    for (iks* c = iks_first_tag(agent->xcfg_tree); c != nullptr; c = iks_next_tag(c)) {
        if (imps_text_eq(iks_find_attrib(c, "v"), text)) {
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
