// Feeds arbitrary bytes to the local service's QLP dispatcher as if a connection had sent them: parse errors,
// unknown methods, registrations with broken authorisation and every handler must answer or end the link,
// never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/sim/SimFuzzService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo::sim::fuzz::FuzzService().FeedQlp(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
