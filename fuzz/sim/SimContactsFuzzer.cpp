// Feeds arbitrary request bodies to the local service's contact requests on a link registered for a seeded
// user: the first byte picks the request, the rest is its body. Every body must be answered (400 for one off
// its form), the service's lists must stay within their limits, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/sim/SimFuzzService.h"

namespace {

const char* const kEvents[] = {"AddBuddyV4",
                               "DeleteBuddyV4",
                               "GetContactInfoV4",
                               "SetContactInfoV4",
                               "CreateBuddyList",
                               "SetBuddyListInfo",
                               "DeleteBuddyList",
                               "AddToBlacklist",
                               "RemoveFromBlacklistV4",
                               "HandleContactRequestV4",
                               "AddChatFriend",
                               "DeleteChatFriendV4",
                               "InviteUserV4",
                               "SetPresenceV4"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string event = kEvents[data[0] % (sizeof(kEvents) / sizeof(kEvents[0]))];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string request = "S example.com QLP/4.0\r\nF: 900001\r\nI: 3\r\nQ: 1 S\r\nN: " + event +
                                "\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    quillo::sim::fuzz::FuzzService().FeedQlp(request, size % 2 == 0 ? "100001" : "100002");
    return 0;
}
