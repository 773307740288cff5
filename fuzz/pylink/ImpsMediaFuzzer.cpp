// Media links and file-transfer items from arbitrary bytes. The first byte picks the path: a link parsed and
// formatted again, or a control item in a received message.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_media_url.h"
#include "pylink/imps/imps_message.h"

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
    switch (data[0] % 2) {
        case 0: {
            char out[IMPS_URL_FORMAT_SIZE] = "";
            imps_url_set_hosts(agent->upload_url, "10.0.0.1:h;", data[0] & 4 ? 1 : 0);
            imps_url_parse(agent->upload_url, text.c_str());
            imps_url_format(agent->upload_url, out);
            break;
        }
        default: {
            imps_login(agent, "pw", 1);
            const std::string stanza = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams'>"
                                       "<message type='ft' from='b@krvn'><control ftid='T' action='push'><data>" +
                                       text + "</data></control></message>";
            imps_agent_jparse(agent, stanza.data(), static_cast<int>(stanza.size()));
            break;
        }
    }
    imps_agent_destroy(agent);
    return 0;
}
