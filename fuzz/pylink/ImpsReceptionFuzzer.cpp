// Feeds arbitrary bytes to an agent's reception path: the first byte picks the transport (TCP, TCP with LZW
// frames, HTTP, HTTP with enciphered bodies) and the chunk size; the rest arrives in chunks of that size.
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_util.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    imps_agent* agent = nullptr;
    if (imps_agent_init(&agent) != 0) {
        imps_agent_destroy(agent);
        return 0;
    }
    imps_agent_set_send_message_cb(agent, [](const char*, int, intptr_t, const char*, int length, void*) { return length; });
    const uint8_t mode = data[0] & 3;
    const size_t chunk = 1 + (data[0] >> 2) * 16;
    if (mode >= 2) {
        imps_use_http_transport(agent, true);
        imps_str_set(&agent->sid, "S1");
        if (mode == 3) {
            imps_use_http_encryption(agent, true);
            std::snprintf(agent->client_key, sizeof agent->client_key, "%s", "00112233445566778899AABBCCDDEEFF");
        }
    } else if (mode == 1) {
        imps_use_tcp_lzw_compression(agent, true);
    }
    imps_login(agent, "pw", 1);
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        imps_agent_jparse(agent, reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        imps_timer_execute(agent);
    }
    imps_agent_destroy(agent);
    return 0;
}
