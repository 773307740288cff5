// Two P2P transports of one agent move a file to a file over loopback in a private temporary folder: directly (the
// receiver's client channel to the sender's server channel) and through a small relay that pipes the two relay
// connections. Two baselines move the same bytes in the same run: a plain file copy and a plain loopback socket
// copy. Each reports bytes per second and the process's peak RSS (which must not grow with the file).
// Target: the direct path at least 500 MB/s (1 GB in 2 s), or 80% of the file copy when that is slower.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bench/zqlib/BenchAgent.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/fileshare/FileSession.h"
#include "zqlib/biz/fileshare/FileShareSettings.h"
#include "zqlib/biz/fileshare/P2PFrames.h"
#include "zqlib/biz/fileshare/P2PTransport.h"
#include "zqlib/sys/util/EventQueue.h"
#include "zqlib/sys/util/StringUtil.h"

namespace {

namespace fs = std::filesystem;
using namespace zqbiz;

// Times one file's move between two transports of the same agent, beside a file copy and a socket
// copy of equal size. Each benchmark holds a Scope, which builds the shared Setup that the helpers
// reach through Shared(). MoveFile pairs a sender and a receiver session under this one id,
// connects the transports directly or through a PipeRelay, then drains the event queue on the
// calling thread until the receiver's event sink sets the outcome. Teardown follows a fixed order:
// sessions, transports, relay, then a last drain.
constexpr const wchar_t* kId = L"7d2eab80-4c63-4f5a-9e79-3a4b5c6d7e8f";

// ru_maxrss is the process's high-water mark in KiB on Linux, so 51200 gives 50.0. It never falls:
// a figure also covers whatever ran earlier in the process.
double PeakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The bench's folder, agent and source files, made once.
struct Setup {
    // The agent is the first member, so its folder exists when this body uses it, and it is
    // destroyed last, after the session pointer and the context.
    Setup() : agent("p2pbench") {
        TFileShareSettings settings;
        settings.p2pWord = P2PDirect | P2PTcpRelay;
        settings.p2pBindAddress = "127.0.0.1";
        settings.p2pAllowLoopback = true;
        settings.localAddresses = [] { return std::vector<std::wstring>{L"127.0.0.1"}; };
        SetFileShareSettings(settings);
        // 1 << 40 is 1 TiB, far above the 1 GiB of the largest run, so neither size limit stops a
        // transfer.
        context.maxShareContentSize = int64_t(1) << 40;
        context.offlineMaxShareContentSize = int64_t(1) << 40;
        context.resumeFolder = zqsys::Utf8ToWide((agent.folder / "temp").string());
        fs::create_directories(agent.folder / "in");
        zqbiz::GetGlobalContext().FindAgent(agent.id, session);
    }
    // Returns a file of exactly this size, named after it. One that already has the right length
    // is reused as it stands; a shorter one, left by a failed write, is truncated and written
    // again.
    fs::path Source(int64_t size) {
        const fs::path path = agent.folder / ("source-" + std::to_string(size));
        if (fs::exists(path) && static_cast<int64_t>(fs::file_size(path)) == size) return path;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string block(1 << 20, '\0');
        for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
            for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(done / 4096 + i);
            // The last block is cut to what remains. 64 MiB takes 64 full blocks; a size of 1.5
            // MiB would take one full block and one of 512 KiB.
            const size_t n = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(block.size())));
            if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
        }
        ::close(fd);
        return path;
    }
    quillo::bench::BenchAgent agent;
    zqbiz::CSessionPtr session;
    TFileSessionContext context;
};

// One per benchmark, so that the agent is deleted while the process still runs.
std::unique_ptr<Setup> g_setup;

// Valid only while a Scope lives, since g_setup is null outside one.
Setup& Shared() { return *g_setup; }

// Declared first in a benchmark function, so it is destroyed after the function's other locals.
struct Scope {
    Scope() { g_setup = std::make_unique<Setup>(); }
    ~Scope() { g_setup.reset(); }
};

// A relay that answers both relay requests with status 0 and pipes the two connections.
class PipeRelay {
  public:
    // The port is left 0, so the kernel picks a free one and getsockname reads it back. The thread
    // starts last, once the descriptor and port it may need are set. The socket already listens
    // when the constructor returns, so clients can connect before Run reaches accept.
    PipeRelay() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    // On Linux the shutdown wakes an accept that is still blocked, so Run can return. If Run is
    // already piping, the join waits for both connections to end, which is why MoveFile closes the
    // transports before it drops the relay.
    ~PipeRelay() {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }

  private:
    // TCP may hand over a request in pieces, so this loops until size bytes are in. False means
    // the peer closed or recv failed first.
    static bool ReadExact(int fd, char* out, size_t size) {
        while (size > 0) {
            const ssize_t n = ::recv(fd, out, size, 0);
            if (n <= 0) return false;
            out += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    // Copies one direction until end of stream or an error, then passes the end on by shutting
    // down the write side of the other socket. MSG_NOSIGNAL makes a vanished peer a failed send
    // instead of a SIGPIPE that would kill the process.
    static void Pipe(int from, int to) {
        std::string buffer(1 << 18, '\0');
        for (;;) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            if (::send(to, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        ::shutdown(to, SHUT_WR);
    }
    void Run() {
        int fds[2];
        // The connections are served one after the other: the second waits in the backlog until
        // the first has sent its whole request and been answered. The request's content is not
        // examined, so it does not matter which transport comes first.
        for (int& fd : fds) {
            fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            char request[kP2PRequestSize];
            if (!ReadExact(fd, request, sizeof request)) return;
            std::string reply(kP2PReplySize, '\0');
            reply[0] = static_cast<char>(kP2PMarker);
            reply[1] = static_cast<char>(P2PFrameReply);
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        // Each direction needs its own thread because recv blocks. Both must finish before the
        // descriptors are closed, or one could still be in use by the other thread.
        std::thread back([&] { Pipe(fds[1], fds[0]); });
        Pipe(fds[0], fds[1]);
        back.join();
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// One file moved between two transports; false when it did not arrive.
bool MoveFile(const fs::path& source, int64_t size, bool relay) {
    Setup& setup = Shared();
    auto sender = std::make_shared<CP2PTransport>(setup.session.get());
    auto receiver = std::make_shared<CP2PTransport>(setup.session.get());
    // 0 while pending, 1 when received, -1 when failed. The sink below keeps a reference to this
    // local, so no event may reach it after the function returns.
    std::atomic<int> outcome{0};
    auto out = std::make_shared<CFileSenderSession>(setup.context);
    out->Prepare(zqsys::Utf8ToWide(source.string()), nullptr, kId, L"", 0, false, false, {}, L"sip:900002@qlp.example.cn");
    out->SetState(SenderTransferring);
    auto in = std::make_shared<CFileReceiverSession>(setup.context);
    in->SetEventSink([&outcome](const CFileShareEventArgs& args) {
        if (args.kind == FileEventReceived) outcome = 1;
        if (args.kind == FileEventFailed) outcome = -1;
    });
    CFileShareInfo info;
    info.transferId = kId;
    info.size = static_cast<uint64_t>(size);
    info.fileName = L"received.bin";
    in->SetContact(nullptr, L"900002");
    in->Setup(info, nullptr);
    uint64_t start = 0;
    const fs::path target = setup.agent.folder / "in" / "received.bin";
    // Drops the file of the previous iteration; a missing file is no error here.
    fs::remove(target);
    in->PrepareTarget(zqsys::Utf8ToWide(target.string()), true, start);
    in->SetState(ReceiverReceiving);
    sender->AddSession(1, out);
    receiver->AddSession(2, in);
    sender->StartServers(TP2PClientInfo(), true, false, out);
    receiver->StartServers(TP2PClientInfo(), false, true, in);
    std::unique_ptr<PipeRelay> pipe;
    if (relay) {
        pipe = std::make_unique<PipeRelay>();
        // Both transports dial the same port, and the relay joins the two connections.
        sender->StartTcpRelay(L"127.0.0.1", pipe->Port(), L"1.2", zqsys::TProxySetting());
        receiver->StartTcpRelay(L"127.0.0.1", pipe->Port(), L"1.2", zqsys::TProxySetting());
        sender->SetRemoteReady();
        receiver->SetRemoteReady();
    } else {
        TP2PClientInfo peer;
        peer.peerInnerAddresses = {L"127.0.0.1"};
        // Read after StartServers, as the receiver's client needs the port the sender now listens
        // on.
        peer.peerTcpPort = sender->GetClientInfo().ownTcpPort;
        receiver->StartClients(peer);
    }
    // A 1 GiB file needs about 8.5 MiB/s to arrive within 120 seconds. On a timeout outcome stays
    // 0 and the function returns false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Queued work runs only when this thread drains the queue. The sleep counts towards the
    // measured wall time and can add about a millisecond to a transfer.
    while (outcome == 0 && std::chrono::steady_clock::now() < deadline) {
        zqsys::GetEventQueue().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    zqsys::GetEventQueue().Drain();
    out->Stop();
    in->Stop();
    sender->Close();
    receiver->Close();
    sender.reset();
    receiver.reset();
    pipe.reset();
    // Runs what the teardown itself queued while the shared Setup still exists.
    zqsys::GetEventQueue().Drain();
    return outcome == 1;
}

void Report(benchmark::State& state, int64_t size) {
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MB"] = PeakRssMb();
}

// The file moved between two transports, directly or through the relay.
void MoveFileBench(benchmark::State& state, bool relay) {
    const Scope scope;
    const int64_t size = state.range(0);
    // Made before the timed loop, so writing the source is not measured.
    const fs::path source = Shared().Source(size);
    for (auto _ : state) {
        if (!MoveFile(source, size, relay)) state.SkipWithError("the file did not arrive");
    }
    Report(state, size);
}

void BM_P2PDirectFileToFile(benchmark::State& state) { MoveFileBench(state, false); }

void BM_P2PRelayFileToFile(benchmark::State& state) { MoveFileBench(state, true); }

// Baseline: the same bytes copied file to file with 1 MiB reads and writes.
void BM_PlainFileCopy(benchmark::State& state) {
    const Scope scope;
    const int64_t size = state.range(0);
    const fs::path source = Shared().Source(size);
    const fs::path target = Shared().agent.folder / "in" / "copy.bin";
    std::string buffer(1 << 20, '\0');
    for (auto _ : state) {
        const int in = ::open(source.c_str(), O_RDONLY);
        // O_TRUNC empties the previous iteration's copy, so every pass writes the whole file
        // again. Nothing forces the data to disk, so the page cache is part of this rate.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n <= 0 || ::write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
        }
        ::close(in);
        ::close(out);
    }
    Report(state, size);
}

// Baseline: the same number of bytes through a plain loopback TCP connection (1 MiB writes, reads discarded).
void BM_PlainLoopbackSocketCopy(benchmark::State& state) {
    const Scope scope;
    const int64_t size = state.range(0);
    std::string buffer(1 << 20, 'x');
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::thread reader([listener, size] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::string sink(1 << 20, '\0');
            int64_t got = 0;
            // Counts bytes instead of waiting for the end of the stream, but an early close also
            // ends it.
            while (got < size) {
                const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
                if (n <= 0) break;
                got += n;
            }
            ::close(fd);
        });
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        for (int64_t sent = 0; sent < size;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(size - sent, static_cast<int64_t>(buffer.size())));
            const ssize_t done = ::send(fd, buffer.data(), n, MSG_NOSIGNAL);
            if (done <= 0) break;
            // send may accept less than asked, so only the accepted bytes are counted and the rest
            // goes out in the next round.
            sent += done;
        }
        ::shutdown(fd, SHUT_WR);
        // send returns once the kernel has the bytes, so the join keeps the iteration running
        // until the reader has taken them. The shutdown before it gives the reader an end of
        // stream if sending broke off early.
        reader.join();
        ::close(fd);
        ::close(listener);
    }
    Report(state, size);
}

// 64 MiB and 1 GiB: a peak RSS that follows the file size would show between the two.
constexpr int64_t kSmall = int64_t(64) << 20;
constexpr int64_t kLarge = int64_t(1) << 30;

// Real time is used because much of the work happens on other threads, which the main thread's CPU
// time would miss. The count is fixed at two passes, 2 GiB in all here.
BENCHMARK(BM_PlainFileCopy)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainLoopbackSocketCopy)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// The small size is registered before the large one, so the high-water mark of the small run is
// read before the large file can raise it.
BENCHMARK(BM_P2PDirectFileToFile)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_P2PRelayFileToFile)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
