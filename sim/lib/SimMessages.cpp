// Chat messages the service sends a user on a seeded buddy's behalf (SendChatMessages).
#include <string>
#include <utility>

#include "sim/lib/SimService.h"
#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {

int CSimService::SendChatMessages(const std::string& fromUserId, const std::string& toUserId, int count,
                                  const std::string& prefix) {
    int sent = 0;
    m_impl->Call([&] {
        auto from = m_impl->m_users.find(fromUserId);
        auto to = m_impl->m_users.find(toUserId);
        if (from == m_impl->m_users.end() || to == m_impl->m_users.end() || !to->second.registered) return;
        const std::shared_ptr<CQlpLink> link = to->second.link.lock();
        if (!link) return;
        // A call id of the service's own, apart from the chat server's (5000 + chat).
        const int callId = 900000 + static_cast<int>(m_impl->m_links.size());
        for (int n = 1; n <= count; ++n) {
            const std::string body = prefix + std::to_string(n);
            m_impl->SendQlp(*link, "M " + to->second.uri + " QLP/4.0\r\nF: " + from->second.uri + "\r\nI: " +
                                       std::to_string(callId) + "\r\nQ: " + std::to_string(n) +
                                       " M\r\nC: text/plain\r\nL: " + std::to_string(body.size()) + "\r\n\r\n" +
                                       body);
            ++sent;
        }
    });
    return sent;
}

}  // namespace quillo::sim
