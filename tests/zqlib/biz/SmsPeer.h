// SmsPeer: a scripted QLP peer for the SMS, scheduled-SMS, direct-SMS and IVR tests. Each request is answered by
// the first row found for its To value, then for its event (N), then for its method: a queue of answers per key,
// the last of which repeats (a key without a row, or a "silent" row, gets no answer). An answer has a status,
// extra header lines (D, XI, ...) and a body. Every request is recorded whole. Header-only.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ContactPeer.h"
#include "tests/support/QlpHeaders.h"
#include "tests/support/QlpTestPeer.h"

namespace quillo::test {

class SmsPeer {
  public:
    struct Row {
        int code = 200;
        std::string body;
        std::string headers;  // extra header lines, each ending with CR LF
        bool silent = false;
        std::vector<int> provisional;  // statuses answered first (180, ...)
    };
    struct Received {
        std::string message;  // the whole text
        std::string method, event, to, body;
    };

    // Replaces the queue of key (a To value, an event or a method).
    void Answer(const std::string& key, std::vector<Row> rows) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows[key] = std::deque<Row>(rows.begin(), rows.end());
    }
    void Answer(const std::string& key, int code, const std::string& body = {}, const std::string& headers = {}) {
        Answer(key, {Row{code, body, headers}});
    }
    void Silence(const std::string& key) { Answer(key, {Row{0, {}, {}, true}}); }

    QlpTestPeer::Script Script() {
        return [this](const std::string& message) {
            Received r;
            r.message = message;
            const ContactPeer::Received split = ContactPeer::Split(message);
            r.method = split.method;
            r.event = split.event;
            r.body = split.body;
            r.to = QlpHeaderValue(split.head, "T");
            std::lock_guard<std::mutex> lock(m_mutex);
            if (r.method.empty() || r.method == "QLP/4.0") return QlpTestPeer::Reply{};
            m_received.push_back(r);
            std::deque<Row>* rows = nullptr;
            for (const std::string& key : {r.to, r.event, r.method}) {
                const auto it = m_rows.find(key);
                if (!key.empty() && it != m_rows.end() && !it->second.empty()) {
                    rows = &it->second;
                    break;
                }
            }
            if (!rows) return QlpTestPeer::Reply{};
            const Row row = rows->front();
            if (rows->size() > 1) rows->pop_front();
            if (row.silent) return QlpTestPeer::Reply{};
            QlpTestPeer::Reply reply;
            for (int status : row.provisional) reply.writes.push_back(QlpTestPeer::Answer(message, status, "Ringing"));
            std::string answer = QlpTestPeer::Answer(message, row.code, row.code == 200 ? "OK" : "Error", row.body);
            answer.insert(answer.find("\r\n") + 2, row.headers);
            reply.writes.push_back(answer);
            return reply;
        };
    }

    std::vector<Received> Requests(const std::string& key = {}) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Received> out;
        for (const Received& r : m_received) {
            if (key.empty() || r.event == key || r.method == key || r.to == key) out.push_back(r);
        }
        return out;
    }
    size_t Count(const std::string& key = {}) const { return Requests(key).size(); }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
    }

    // The message with its Call-ID number replaced by "#", for exact comparisons.
    static std::string WithoutCallId(const std::string& message) { return QlpWithoutCallId(message); }

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<Row>> m_rows;
    std::vector<Received> m_received;
};

}  // namespace quillo::test
