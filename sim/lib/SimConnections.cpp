// The service's connections: HTTP and HTTPS exchanges and QLP links over TCP, as the listeners accept them.
#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimServiceImpl.h"

namespace quillo::sim {
namespace {

// The size of one read, not a limit on a message: FeedLink gets each piece as it arrives.
constexpr std::size_t kQlpReadChunk = 16 * 1024;

const char* ReasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 420: return "Verification Required";
        case 421: return "Verification Required";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        // Any other status still gives a complete status line, such as HTTP/1.1 302 Status.
        default: return "Status";
    }
}

// One web connection, plain or TLS. Reads heads and bodies within their limits, answers each request in
// turn, keeps the connection for the next one unless either side said close.
template <typename Stream>
class CHttpConnection : public std::enable_shared_from_this<CHttpConnection<Stream>> {
  public:
    // The further arguments go straight to the stream: a socket for plain HTTP, a socket and the
    // TLS context for HTTPS.
    template <typename... Args>
    CHttpConnection(CSimService::CImpl& service, ESimListener listener, Args&&... args)
        : m_service(service), m_listener(listener), m_stream(std::forward<Args>(args)...),
          m_timer(m_service.m_io) {}

    // Separate from the constructor because shared_from_this works only once a shared pointer owns
    // the object.
    void Start() {
        m_service.m_listeners[m_listener].open++;
        // Armed before the handshake, so a client that connects and stays silent is ended by the
        // time-out as well.
        ArmIdle();
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            Read();
        } else {
            auto self = this->shared_from_this();
            m_stream.async_handshake(asio::ssl::stream_base::server, [self](const boost::system::error_code& ec) {
                if (ec) {
                    self->Shutdown();
                    return;
                }
                self->Read();
            });
        }
    }

  private:
    tcp::socket& Socket() {
        if constexpr (std::is_same_v<Stream, tcp::socket>) {
            return m_stream;
        } else {
            // The socket beneath the TLS stream, so Shutdown can close either kind of connection
            // in the same way.
            return m_stream.next_layer();
        }
    }

    void ArmIdle() {
        // Setting a new expiry cancels the wait in progress, whose handler then gets an error and
        // does nothing.
        m_timer.expires_after(std::chrono::seconds(m_service.m_seed.service.idleTimeout));
        // Held weakly, so a waiting timer alone does not keep a finished connection alive.
        std::weak_ptr<CHttpConnection> weak = this->shared_from_this();
        m_timer.async_wait([weak](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec) self->Shutdown();
        });
    }

    void Read() {
        if (m_closed) return;
        // The buffer comes first: it may already hold the next request whole, and waiting for more
        // bytes could then last until the time-out. After a handled request the reading resumes
        // from WriteFront, not from here.
        if (TryRequest()) return;
        auto self = this->shared_from_this();
        m_stream.async_read_some(asio::buffer(m_chunk), [self](const boost::system::error_code& ec, std::size_t n) {
            if (ec) {
                self->Shutdown();
                return;
            }
            self->m_buffer.append(self->m_chunk.data(), n);
            self->ArmIdle();
            self->Read();
        });
    }

    // Handles a complete request from the buffer; false when more bytes are needed.
    bool TryRequest() {
        // The head is parsed once; while the body comes in piece by piece, later calls go straight
        // to the length check.
        if (!m_haveHead) {
            std::string problem;
            std::size_t headLength = 0;
            switch (ReadHttpHead(m_buffer, m_head, headLength, problem)) {
                case EHeadResult::NeedMore:
                    return false;
                case EHeadResult::TooLarge:
                    Refuse(431, problem);
                    return true;
                case EHeadResult::Bad:
                    Refuse(problem == "body too large" ? 413 : 400, problem);
                    return true;
                case EHeadResult::Ok:
                    break;
            }
            m_buffer.erase(0, headLength);
            m_haveHead = true;
            // Asks for the body only when part of it is still to come. Next is false because this
            // call goes on to return false and Read then starts its own read; a second one must
            // not run beside it.
            if (m_head.expectContinue && m_buffer.size() < m_head.contentLength) {
                Send("HTTP/1.1 100 Continue\r\n\r\n", false, false);
            }
        }
        if (m_buffer.size() < m_head.contentLength) return false;
        std::string body = m_buffer.substr(0, m_head.contentLength);
        // Bytes beyond the body belong to the next request and stay: with 25 bytes buffered and a
        // length of 10, 15 remain.
        m_buffer.erase(0, m_head.contentLength);
        m_haveHead = false;
        m_service.m_counters.httpRequests++;
        THttpReply reply = m_service.HandleHttp(m_listener, m_head, body);
        Log(reply, body.size());
        // Ends the connection without sending a reply.
        if (reply.close) {
            Shutdown();
            return true;
        }
        if (reply.withhold) {
            // Keeps the connection open and silent; the client's time-out ends it.
            m_withheld = true;
            Hold();
            return true;
        }
        const bool keepAlive = m_head.keepAlive && !reply.closeAfter;
        std::string text = Format(reply, keepAlive);
        if (reply.delay.count() > 0) {
            auto self = this->shared_from_this();
            // The handler holds both the connection and the timer, which would otherwise be
            // destroyed on return and cancel the wait.
            auto timer = std::make_shared<asio::steady_timer>(m_service.m_io, reply.delay);
            timer->async_wait([self, timer, text, keepAlive](const boost::system::error_code&) {
                // If the connection was shut down during the delay, WriteFront sees m_closed and
                // writes nothing.
                self->Send(text, !keepAlive, true);
            });
            return true;
        }
        Send(std::move(text), !keepAlive, true);
        return true;
    }

    std::string Format(const THttpReply& reply, bool keepAlive) const {
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
        out += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        // Taken from the body itself, so it cannot disagree with what follows; the client needs it
        // to find the end of the reply on a kept connection.
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        out += reply.body;
        return out;
    }

    void Refuse(int status, const std::string& problem) {
        m_service.m_counters.httpErrors++;
        m_service.Log(std::string(m_service.ListenerName(m_listener)) + " refused: " + problem + " -> " +
                      std::to_string(status));
        THttpReply reply;
        reply.status = status;
        reply.contentType = "text/plain";
        // Closes after the reply, since after a head that could not be read there is no telling
        // where the next request begins.
        Send(Format(reply, false), true, false);
    }

    void Log(const THttpReply& reply, std::size_t requestBytes) {
        // Names the outcome in the order TryRequest tests it: closed, withheld, then the status.
        m_service.Log(std::string(m_service.ListenerName(m_listener)) + " " + m_head.method + " " + m_head.path +
                      " -> " + (reply.close ? std::string("closed") : reply.withhold ? std::string("withheld")
                                                                                     : std::to_string(reply.status)) +
                      " in " + std::to_string(requestBytes) + " out " + std::to_string(reply.body.size()));
    }

    // A withheld request's connection: a read left pending owns it, so it stays open (rather than closing as the
    // last handler lets it go) until the client, the idle time-out or the service's stop ends it; what the client
    // sends meanwhile is dropped.
    void Hold() {
        auto self = this->shared_from_this();
        m_stream.async_read_some(asio::buffer(m_chunk), [self](const boost::system::error_code& ec, std::size_t) {
            if (ec) {
                self->Shutdown();
                return;
            }
            // Does not arm the timer again, so bytes sent meanwhile do not put off the idle
            // time-out.
            self->Hold();
        });
    }

    // Queues bytes; closeAfter ends the connection once they are out; next reads the next request after them.
    void Send(std::string text, bool closeAfter, bool next) {
        m_out.push_back({std::move(text), closeAfter, next});
        // Writes on one stream must not overlap. A size of 1 after the push means that none is
        // under way; otherwise the completion of the current one takes up the new entry.
        if (m_out.size() == 1) WriteFront();
    }

    void WriteFront() {
        if (m_closed || m_out.empty()) return;
        auto self = this->shared_from_this();
        // The text must stay in place until the write completes. Adding to the end of a deque does
        // not move its elements, so Send may queue more meanwhile.
        asio::async_write(m_stream, asio::buffer(m_out.front().text),
                          [self](const boost::system::error_code& ec, std::size_t) {
                              if (ec) {
                                  self->Shutdown();
                                  return;
                              }
                              // Moved out before the pop, because its flags are needed after the
                              // entry is gone.
                              const TOut done = std::move(self->m_out.front());
                              self->m_out.pop_front();
                              if (done.closeAfter) {
                                  self->Shutdown();
                                  return;
                              }
                              // Waiting entries go before the next read. If a reply is queued
                              // behind a 100 Continue, it is written next, and its own flag then
                              // starts the read.
                              if (!self->m_out.empty()) {
                                  self->WriteFront();
                              } else if (done.next) {
                                  self->Read();
                              }
                          });
    }

    void Shutdown() {
        // The timer, a read and a write can each end the connection; the flag makes sure the
        // listener's open count is lowered only once.
        if (m_closed) return;
        m_closed = true;
        m_service.m_listeners[m_listener].open--;
        // The error-code overloads keep an already disconnected socket from throwing here. Closing
        // ends the pending operations with an error, and their handlers then let go of the
        // connection.
        boost::system::error_code ec;
        m_timer.cancel();
        Socket().shutdown(tcp::socket::shutdown_both, ec);
        Socket().close(ec);
    }

    struct TOut {
        std::string text;
        bool closeAfter = false;
        bool next = false;
    };

    CSimService::CImpl& m_service;
    ESimListener m_listener;
    Stream m_stream;
    asio::steady_timer m_timer;
    std::array<char, 8192> m_chunk{};
    // Bytes received but not yet used: part of a request, or the start of the next one.
    std::string m_buffer;
    THttpHead m_head;
    bool m_haveHead = false;
    bool m_closed = false;
    bool m_withheld = false;
    std::deque<TOut> m_out;
};

// A QLP link over TCP.
class CTcpQlpLink : public CQlpLink {
  public:
    CTcpQlpLink(CSimService::CImpl& service, ESimListener listener, tcp::socket socket)
        : CQlpLink(listener, "tcp"), m_service(service), m_socket(std::move(socket)), m_timer(service.m_io) {}

    void Start() {
        // Notices go out as they are written, not held back until the client acknowledges the previous ones.
        boost::system::error_code ignored;
        m_socket.set_option(tcp::no_delay(true), ignored);
        m_service.m_listeners[listener].open++;
        // Listed with the service from here until Shutdown takes it out again.
        m_service.m_links.insert(shared_from_this());
        m_service.AttachParser(shared_from_this());
        ArmIdle();
        Read();
    }

    // The bytes are copied into the queue, so the caller's string may go at once. After Close or
    // Shutdown they are dropped without a sign to the caller.
    void Write(const std::string& bytes) override {
        if (m_closed || m_closing) return;
        m_out.push_back(bytes);
        if (m_out.size() == 1) WriteFront();
    }

    void Close() override {
        if (m_closed) return;
        // Lets the queue drain first: an answer written just before Close still goes out, and
        // WriteFront shuts the link down after the last entry. With nothing queued it ends at
        // once.
        m_closing = true;
        if (m_out.empty()) Shutdown();
    }

    // False already while the queue drains, in step with Write, which takes nothing more by then.
    bool IsOpen() const override { return !m_closed && !m_closing; }

  private:
    void ArmIdle() {
        // Each read that brings data sets this anew, so the time-out measures silence from the
        // client; writes do not extend it.
        m_timer.expires_after(std::chrono::seconds(m_service.m_seed.service.idleTimeout));
        std::weak_ptr<CQlpLink> weak = shared_from_this();
        m_timer.async_wait([weak](const boost::system::error_code& ec) {
            auto self = weak.lock();
            if (self && !ec) static_cast<CTcpQlpLink&>(*self).Shutdown();
        });
    }

    void Read() {
        auto self = std::static_pointer_cast<CTcpQlpLink>(shared_from_this());
        m_socket.async_read_some(asio::buffer(m_chunk), [self](const boost::system::error_code& ec, std::size_t n) {
            // A read can complete with data just before a shutdown and have its handler run after
            // it, so the flag is tested as well as the error.
            if (ec || self->m_closed) {
                self->Shutdown();
                return;
            }
            self->ArmIdle();
            self->m_service.FeedLink(self, self->m_chunk.data(), n);
            // What FeedLink handles may have closed this link, so the state is tested again before
            // the next read reuses m_chunk.
            if (!self->m_closed && !self->m_closing) self->Read();
        });
    }

    void WriteFront() {
        auto self = std::static_pointer_cast<CTcpQlpLink>(shared_from_this());
        // The front entry stays in the queue until its write is done, since the buffer only refers
        // to it; Write can meanwhile add behind it.
        asio::async_write(m_socket, asio::buffer(m_out.front()), [self](const boost::system::error_code& ec, std::size_t) {
            // A link shut down meanwhile (idle time-out, a read error) sends nothing more.
            if (ec || self->m_closed) {
                self->Shutdown();
                return;
            }
            self->m_out.pop_front();
            if (!self->m_out.empty()) {
                self->WriteFront();
            } else if (self->m_closing) {
                self->Shutdown();
            }
        });
    }

    void Shutdown() {
        if (m_closed) return;
        // Set before the rest, so a call to Close or Shutdown that comes back through the service
        // returns at once.
        m_closed = true;
        // The queue stays: a write in flight still reads its front until its completion runs.
        boost::system::error_code ec;
        m_timer.cancel();
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_service.m_listeners[listener].open--;
        // Keeps the object alive to the end of this method even if m_links held the last
        // reference. Weak links to it also still lock, which CSimChat::Leave needs to recognise
        // the member.
        auto keep = shared_from_this();
        m_service.m_links.erase(keep);
        // Comes last, when the link is out of m_links and refuses writes, so the service no longer
        // sees it as an open one.
        m_service.OnLinkClosed(*this);
    }

    CSimService::CImpl& m_service;
    tcp::socket m_socket;
    asio::steady_timer m_timer;
    std::array<char, kQlpReadChunk> m_chunk{};
    std::deque<std::string> m_out;
    // Set by Close while queued bytes still go out; m_closed follows once the socket itself is
    // shut.
    bool m_closing = false;
    bool m_closed = false;
};

}  // namespace

// Keeps one accept waiting per listener: each completion deals with its connection and calls this
// again. A listener without an acceptor is left alone.
void CSimService::CImpl::Accept(ESimListener which) {
    TListener& listener = m_listeners[which];
    if (!listener.acceptor) return;
    listener.acceptor->async_accept([this, which](const boost::system::error_code& ec, tcp::socket socket) {
        TListener& l = m_listeners[which];
        if (ec) {
            // An aborted wait or a missing acceptor ends the loop; after any other error the
            // listener goes on accepting.
            if (ec == asio::error::operation_aborted || !l.acceptor) return;
            Accept(which);
            return;
        }
        m_counters.connections++;
        // The limit is applied after accepting, so a refused connection counts in connections too.
        // It never gets a connection object, so the open count is not touched.
        if (l.open >= kMaxConnectionsPerListener) {
            m_counters.refusedConnections++;
            Log(std::string(ListenerName(which)) + " connection refused: limit reached");
            boost::system::error_code ignored;
            socket.close(ignored);
        } else if (which == ESimListener::Http) {
            // Nothing here keeps the connection: the handlers that Start leaves pending own it,
            // and it is destroyed when the last of them is done.
            std::make_shared<CHttpConnection<tcp::socket>>(*this, which, std::move(socket))->Start();
        } else if (which == ESimListener::Https) {
            std::make_shared<CHttpConnection<asio::ssl::stream<tcp::socket>>>(*this, which, std::move(socket), *m_tls)
                ->Start();
        } else {
            // Each listener that is neither Http nor Https speaks QLP, the chat listener among
            // them.
            std::make_shared<CTcpQlpLink>(*this, which, std::move(socket))->Start();
        }
        // Reached after a refusal as well, so new clients get in again as soon as open connections
        // fall below the limit.
        Accept(which);
    });
}

}  // namespace quillo::sim
