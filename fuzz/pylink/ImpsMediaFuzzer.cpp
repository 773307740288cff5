// Media links, voice datagrams and file-transfer items from arbitrary bytes. The first byte picks the path: a link
// parsed and formatted again, datagrams fed while a download runs, or a control item in a received message.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_message.h"
#include "pylink/imps/imps_util.h"
#include "pylink/imps/imps_voice.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    imps_agent* agent = nullptr;
    if (imps_agent_init(&agent) != 0) {
        imps_agent_destroy(agent);
        return 0;
    }
    imps_agent_set_send_message_cb(agent, [](const char*, int, intptr_t, const char*, int length, void*) { return length; });
    const std::string header = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams'>";
    switch (data[0] % 3) {
        case 0: {
            char out[IMPS_URL_FORMAT_SIZE] = "";
            imps_url_set_hosts(agent->upload_url, "10.0.0.1:h;", data[0] & 4 ? 1 : 0);
            imps_url_parse(agent->upload_url, text.c_str());
            imps_url_format(agent->upload_url, out);
            break;
        }
        case 1: {
            // A download of message 12/34 from the voice server, then datagrams cut from the input.
            imps_str_set(&agent->voice_server_host, "10.0.0.5");
            imps_login(agent, "pw", 1);
            const std::string announce =
                header + "<message type='chat' from='b@krvn'><x xmlns='jabber:x:oob'><url>ptt://10.0.0.5:5000/"
                         "12_34.amr?session_id=12;message_id=34;sequence_id=0</url></x></message>";
            imps_agent_jparse(agent, announce.data(), static_cast<int>(announce.size()));
            // Each datagram: a length byte, then its bytes.
            for (size_t at = 0; at < text.size();) {
                const size_t n = static_cast<uint8_t>(text[at++]);
                const size_t take = n < text.size() - at ? n : text.size() - at;
                imps_agent_parsez(agent, text.data() + at, static_cast<int>(take));
                at += take;
            }
            break;
        }
        default: {
            imps_login(agent, "pw", 1);
            const std::string stanza = header + "<message type='ft' from='b@krvn'><control ftid='T' action='push'><data>" +
                                       text + "</data></control></message>";
            imps_agent_jparse(agent, stanza.data(), static_cast<int>(stanza.size()));
            break;
        }
    }
    imps_agent_destroy(agent);
    return 0;
}
