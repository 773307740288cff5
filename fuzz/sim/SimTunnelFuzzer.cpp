// Feeds arbitrary bytes as the body of tunnel POSTs of one session (an announcement, then traffic): the
// service answers 200, 400 or 405 and stays usable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/sim/SimFuzzService.h"

namespace {

std::string Post(const std::string& type, const std::string& body) {
    return "POST /ht/sd.aspx?t=" + type + "&i=1 HTTP/1.1\r\nPragma: QLPCLNT{0123-ABCD}\r\nCookie: ssic=\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quillo::sim::ESimListener;
    quillo::sim::CSimService& service = quillo::sim::fuzz::FuzzService();
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string answer;
    service.FeedHttp(ESimListener::Https, Post("i", "SIPP"), answer);
    for (const std::string& type : {"s", "i"}) {
        const int status = service.FeedHttp(ESimListener::Https, Post(type, body), answer);
        if (status != 200 && status != 400 && status != 405 && status != 413) __builtin_trap();
    }
    service.FeedHttp(ESimListener::Https, Post("d", ""), answer);
    return 0;
}
