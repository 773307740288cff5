// ChatPeer: a scripted QLP peer answering by method and event, for the conversation tests. One ChatPeer plays the
// main connection's service (StartChat, INVITE and MESSAGE on the main connection), another, with chat-server
// mode on, plays the chat server on a second port: it answers REGISTER, InviteBuddy and MESSAGE by script and the
// test pushes participant events, messages and BYE at any time. Rows are looked up by (method, event), then
// (method, "*"); a request without a row gets no answer, so its transaction times out. Every message received is
// recorded. Header-only.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/QlpHeaders.h"
#include "tests/support/QlpTestPeer.h"

namespace quillo::test {

class ChatPeer {
  public:
    struct Row {
        int code = 200;
        std::vector<std::string> headers;  // "Name: value" lines put after the status line
        std::string body;
    };

    ChatPeer() : peer([this](const std::string& message) { return OnMessage(message); }) {}
    // The peer's threads end before the table they use.
    ~ChatPeer() { peer.Stop(); }
    ChatPeer(const ChatPeer&) = delete;
    ChatPeer& operator=(const ChatPeer&) = delete;

    // The chat-server mode: REGISTER, InviteBuddy, MESSAGE and BYE are answered 200 (REGISTER with X: expires).
    void ChatServerMode(int expires = 600) {
        Answer("R", "", 200, {"X: " + std::to_string(expires)});
        Answer("S", "InviteBuddy", 200);
        Answer("M", "*", 200);
        Answer("B", "", 200);
    }

    void Answer(const std::string& method, const std::string& event, int code, std::vector<std::string> headers = {},
                std::string body = {}) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows[{method, event}] = Row{code, std::move(headers), std::move(body)};
    }
    void Silence(const std::string& method, const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.erase({method, event});
    }

    // The requests received with that method (and event, "*" for any), in order.
    std::vector<std::string> Requests(const std::string& method, const std::string& event = "*") const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& message : m_received) {
            if (MethodOf(message) == method && (event == "*" || EventOf(message) == event)) out.push_back(message);
        }
        return out;
    }
    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    size_t Count(const std::string& method, const std::string& event = "*") const {
        return Requests(method, event).size();
    }

    static std::string MethodOf(const std::string& message) { return message.substr(0, message.find(' ')); }
    static std::string EventOf(const std::string& message) { return Header(message, "N"); }
    // The value of the first header of that name; empty without one.
    static std::string Header(const std::string& message, const std::string& name) {
        return QlpHeaderValue(message, name);
    }
    static std::string Body(const std::string& message) {
        const size_t end = message.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : message.substr(end + 4);
    }
    // A server request: start line, the header lines given, then the body with its length.
    static std::string Request(const std::string& method, const std::string& uri, const std::vector<std::string>& headers,
                               const std::string& body = {}) {
        std::string out = method + " " + uri + " QLP/4.0\r\n";
        for (const std::string& header : headers) out += header + "\r\n";
        if (!body.empty()) out += "L: " + std::to_string(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }

    // The script for a peer made elsewhere (the AgentHarness's main-connection peer).
    QlpTestPeer::Script Script() {
        return [this](const std::string& message) { return OnMessage(message); };
    }

    QlpTestPeer peer;

  private:
    QlpTestPeer::Reply OnMessage(const std::string& message) {
        const std::string method = MethodOf(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(message);
        if (method == "QLP/4.0") return {};
        auto it = m_rows.find({method, EventOf(message)});
        if (it == m_rows.end()) it = m_rows.find({method, "*"});
        if (it == m_rows.end()) return {};
        std::string answer = QlpTestPeer::Answer(message, it->second.code, it->second.code == 200 ? "OK" : "Error",
                                                 it->second.body);
        std::string lines;
        for (const std::string& header : it->second.headers) lines += header + "\r\n";
        answer.insert(answer.find("\r\n") + 2, lines);
        return QlpTestPeer::Reply{{answer}};
    }

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, Row> m_rows;
    std::vector<std::string> m_received;
};

}  // namespace quillo::test
