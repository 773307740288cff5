// ContactPeer: the contact-list side of a scripted QLP peer. It answers each request by the value of its N header
// from a table (an event without a row gets no answer, so its transaction times out), records every request's
// event, head and body, and builds the BN notices the service pushes. Use its Script() as the AgentHarness script;
// the table may change while the agent runs. Header-only.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/QlpHeaders.h"
#include "tests/support/QlpTestPeer.h"

namespace quillo::test {

class ContactPeer {
  public:
    struct Row {
        int code = 200;
        std::string body;
    };
    struct Received {
        std::string event;
        std::string method;
        std::string head;
        std::string body;
    };

    void Answer(const std::string& event, int code, const std::string& body = {}) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows[event] = Row{code, body};
    }
    void Silence(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.erase(event);
    }

    QlpTestPeer::Script Script() {
        return [this](const std::string& message) {
            Received received = Split(message);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(received);
            const auto it = m_rows.find(received.event);
            if (it == m_rows.end() || received.method.empty() || received.method == "QLP/4.0") return QlpTestPeer::Reply{};
            const char* reason = it->second.code == 200 ? "OK" : "Error";
            return QlpTestPeer::Reply{{QlpTestPeer::Answer(message, it->second.code, reason, it->second.body)}};
        };
    }

    // The requests received with that event, in order.
    std::vector<Received> Requests(const std::string& event) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Received> out;
        for (const Received& r : m_received) {
            if (r.event == event) out.push_back(r);
        }
        return out;
    }
    size_t Count(const std::string& event) const { return Requests(event).size(); }

    // A BN notice with the event header.
    static std::string Notice(const std::string& event, const std::string& body, int callId = 70) {
        std::string request = QlpTestPeer::Request("BN", callId, 1, body);
        return request.insert(request.find("\r\n") + 2, "N: " + event + "\r\n");
    }

    static Received Split(const std::string& message) {
        Received r;
        const size_t end = message.find("\r\n\r\n");
        r.head = message.substr(0, end);
        r.body = end == std::string::npos ? std::string() : message.substr(end + 4);
        r.method = r.head.substr(0, r.head.find(' '));
        r.event = QlpHeaderValue(r.head, "N");
        return r;
    }

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, Row> m_rows;
    std::vector<Received> m_received;
};

}  // namespace quillo::test
