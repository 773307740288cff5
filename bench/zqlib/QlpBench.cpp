// Throughput of the QLP codec on typical traffic: messages of about 300 bytes with 6 to 10 headers, half of
// them with XML bodies (which the parser also reads into documents). Items are messages; the counter
// allocs_per_msg is the heap allocations per message inside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "zqlib/protocol/qlp/QlpStreamParser.h"

using namespace zqprotocol::qlp;

namespace {

// Every operator new of the program counts here; the benchmarks run on one thread, so a plain counter does.
std::size_t g_allocations = 0;

void* CountedAlloc(std::size_t size) {
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
    ++g_allocations;
    const auto alignment = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)) return p;
    throw std::bad_alloc();
}

// Sets the counter to the allocations per item since start.
void ReportAllocations(benchmark::State& state, std::size_t start, int64_t items) {
    // The difference is turned into a double before dividing, so fractions survive: 640
    // allocations over 256 messages give 2.5. With no items the counter is 0 instead of a division
    // by zero.
    const auto count = static_cast<double>(g_allocations - start);
    state.counters["allocs_per_msg"] = items > 0 ? count / static_cast<double>(items) : 0.0;
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
// The throwing path is reused so that the count stays in one place. The exception has to be caught
// here, because leaving a noexcept function with it would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
// Forwards to the single-object form, which does the counting, so the request is counted once.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) { return CountedAlignedAlloc(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return CountedAlignedAlloc(size, align); }
// Every form of delete ends in free, which must stay matched with the allocators above: both
// malloc and aligned_alloc return memory that free accepts. Replacing only some of the forms could
// pair a block with the wrong release function.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// The head must end with the line break of its last header, since the length header is appended
// straight to it. The length counts UTF-8 bytes, not characters, so a body of two three-byte CJK
// characters gives "L: 6". The empty line after it closes the headers.
std::string WithLength(const std::string& head, const std::string& body) {
    return head + "L: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An incoming chat message, a contact-list answer, a presence event and a plain acknowledgement. Without xml the
// two XML bodies are labelled text/plain, so the parser's own share shows apart from the XML reader's.
std::vector<std::string> TypicalMessages(bool xml = true) {
    // Only this header changes between the two modes; the bodies stay the same, so both runs parse
    // nearly the same number of bytes.
    const std::string xmlType = xml ? "C: text/xml\r\n" : "C: text/plain\r\n";
    return {
        WithLength("M 916098834 QLP/4.0\r\n"
                   "F: sip:916098836@qlp.example.cn;p=5166\r\n"
                   "I: 41\r\n"
                   "Q: 1 M\r\n"
                   "C: text/plain\r\n"
                   "K: SaveHistory\r\n"
                   "N: CatMsg\r\n"
                   "XI: 6C0A1F93D29B4A8F9E0D4F4D5B1A2C3E\r\n"
                   "D: Sun, 09 May 2010 08:00:00 GMT\r\n",
                   "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE6\x99\x9A\xE4\xB8\x8A\xE4\xB8\x83\xE7\x82\xB9\xE5"
                   "\x9C\xA8\xE8\x80\x81\xE5\x9C\xB0\xE6\x96\xB9\xE8\xA7\x81\xE3\x80\x82 See you at seven."),
        WithLength("QLP/4.0 200 OK\r\n"
                   "F: sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d\r\n"
                   "I: 12\r\n"
                   "Q: 1 S\r\n" +
                       xmlType + "X: 600\r\n",
                   "<results><contacts version=\"346\"><buddies><b i=\"916098836\" u=\"sip:916098836@qlp."
                   "example.cn;p=5166\" n=\"\xE5\xBC\xA0\xE4\xB8\x89\" l=\"1\" r=\"1\"/></buddies></contacts>"
                   "</results>"),
        WithLength("BN 916098834 QLP/4.0\r\n"
                   "F: sip:916098836@qlp.example.cn;p=5166\r\n"
                   "I: 3\r\n"
                   "Q: 27 BN\r\n"
                   "N: PresenceV4\r\n" +
                       xmlType + "EP: pc,web\r\n",
                   "<events><event type=\"PresenceChanged\"><contact id=\"916098836\"><pr di=\"PCCL030345\" "
                   "b=\"400\" d=\"\xE5\xBF\x99\xE7\xA2\x8C\" dt=\"PC\" dc=\"17\"/></contact></event></events>"),
        "QLP/4.0 200 OK\r\n"
        "F: sip:916098836@qlp.example.cn;p=5166\r\n"
        "I: 41\r\n"
        "Q: 1 M\r\n"
        "XI: 6C0A1F93D29B4A8F9E0D4F4D5B1A2C3E\r\n"
        "D: Sun, 09 May 2010 08:00:01 GMT\r\n"
        "SO: 916098834\r\n"
        "\r\n",
    };
}

// Four messages per round make a stream of 256 messages, long enough to need many reads.
constexpr int kRepeat = 64;

std::string Stream(bool xml) {
    std::string stream;
    for (int i = 0; i < kRepeat; ++i) {
        for (const std::string& m : TypicalMessages(xml)) stream += m;
    }
    return stream;
}

// Feeds the stream in reads of 2048 bytes, as the TCP connection does.
void BM_ParseTypicalMessages(benchmark::State& state) {
    // The benchmark argument picks the mode: 1 labels the XML bodies as XML, 0 as plain text. The
    // stream is built before the allocation snapshot, so its own strings are not counted.
    const std::string stream = Stream(state.range(0) != 0);
    // One parser serves all iterations. That works because the stream ends on a message boundary,
    // so no partial message is carried from one pass into the next.
    CQlpStreamParser parser;
    int64_t messages = 0;
    // Messages are counted as the parser delivers them, requests and responses alike, so the
    // per-message figures rest on what was really parsed and not on an assumed total.
    parser.OnRequest.connect([&](const std::shared_ptr<CQlpRequest>&) { ++messages; });
    parser.OnResponse.connect([&](const std::shared_ptr<CQlpResponse>&) { ++messages; });
    // Taken after the handlers are connected, so that connecting them stays out of the figure.
    const std::size_t allocations = g_allocations;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += 2048) {
            // Reads ignore message boundaries, so messages are split across calls. The last read
            // is cut to what remains: 5000 bytes would go in as 2048, 2048 and 904.
            parser.Feed(stream.data() + at, std::min<size_t>(2048, stream.size() - at));
        }
    }
    ReportAllocations(state, allocations, messages);
    state.SetItemsProcessed(messages);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ParseTypicalMessages)->ArgName("xml")->Arg(1)->Arg(0);

std::vector<std::shared_ptr<CQlpMessage>> Parsed() {
    std::vector<std::shared_ptr<CQlpMessage>> messages;
    CQlpStreamParser parser;
    // Storing the shared pointers keeps the messages alive after this local parser is gone.
    // Requests and responses land in one list, in the order of delivery.
    parser.OnRequest.connect([&](const std::shared_ptr<CQlpRequest>& r) { messages.push_back(r); });
    parser.OnResponse.connect([&](const std::shared_ptr<CQlpResponse>& r) { messages.push_back(r); });
    for (const std::string& m : TypicalMessages()) parser.Feed(m.data(), m.size());
    return messages;
}

void BM_WriteTypicalMessages(benchmark::State& state) {
    // Parsing happens before the snapshot, so only the writing is timed and counted.
    const auto messages = Parsed();
    const std::size_t allocations = g_allocations;
    for (auto _ : state) {
        for (const auto& m : messages) benchmark::DoNotOptimize(m->ToUtf8String());
    }
    // Each iteration writes the whole list, so the items are iterations times its size: 1000
    // iterations over 4 messages are 4000 items.
    const auto items = static_cast<int64_t>(state.iterations() * messages.size());
    ReportAllocations(state, allocations, items);
    state.SetItemsProcessed(items);
}
BENCHMARK(BM_WriteTypicalMessages);

// What the business layer does for every command: make the request, add its headers and body, write it.
void BM_BuildAndWriteRequest(benchmark::State& state) {
    // The body text is made once outside the loop; what each iteration pays for is giving it to
    // the request and writing it.
    const std::wstring body = L"<args><contacts><contact uri=\"sip:916098836@qlp.example.cn;p=5166\" "
                              L"local-name=\"张三\" buddy-lists=\"1\" expose-mobile-no=\"1\"/></contacts></args>";
    int callId = 0;
    const std::size_t allocations = g_allocations;
    for (auto _ : state) {
        // The request is created inside the loop on purpose, so its construction and its headers
        // count towards the result. The call id rises with each one, starting at 1, so no two
        // requests are identical.
        auto request = CreateQlpRequest(L"S", L"qlp.example.cn",
                                        L"sip:916098834@qlp.example.cn;p=5166;epid=8a7c0b1d", ++callId, 1);
        request->AddHeader(new CQlpEventHeader(L"AddBuddyV4"));
        request->AddHeader(new CQlpContentTypeHeader(L"text/xml"));
        request->AddHeader(new CQlpSupportedHeader(L"SaveHistory"));
        request->body = body;
        benchmark::DoNotOptimize(request->ToUtf8String());
    }
    ReportAllocations(state, allocations, static_cast<int64_t>(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildAndWriteRequest);

}  // namespace
