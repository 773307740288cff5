// The binding's costs as a Python host meets them: 5,000 presence callbacks into a Python subclass (target: under
// 15 ms), walking a contact list of 5,000 contacts in 50 groups from Python and reading five names of each
// (target: under 20 ms a walk), and imps_free while 10,000 handles are
// live, so the release hook's lookup stays cheap (target: under 50 ns a block, allocation included). The walk
// runs twice: with DisplayName, which the library looks up by address, and with five names read from the record.
#include "pylink/binding/PylinkAgentCall.h"
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaGroup.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_util.h"

#include <benchmark/benchmark.h>
#include <boost/python.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bp = boost::python;

namespace {

const char kWalk[] = R"(
def walk(group, names):
    reads = 0
    while group:
        buddy = group.GetFirstBuddy()
        while buddy:
            for name in names:
                getattr(buddy, name)
            reads += len(names)
            buddy = buddy.GetNext()
        group = group.GetNext()
    return reads
)";

// An agent whose main list holds 5,000 contacts in 50 groups, with the texts a roster answer fills.
class ContactFixture {
public:
    ContactFixture() {
        if (imps_agent_init(&agent_) != 0) {
            throw std::runtime_error("imps_agent_init failed");
        }
        imps_contacts* list = agent_->contacts;
        for (int g = 1; g <= 50; ++g) {
            imps_group* group = imps_contacts_add_group(list, ("group " + std::to_string(g)).c_str(), g, nullptr);
            for (int i = 0; i < 100; ++i) {
                const std::string jid = std::to_string(g * 1000 + i) + "@krvn";
                imps_buddy_ref* ref = imps_buddy_new(jid.c_str(), nullptr, list->client_type);
                imps_contacts_insert_ref(list, ref, group);
                imps_text_replace(&ref->buddy->nickname, ("nick " + jid).c_str());
                imps_text_replace(&ref->buddy->fid, std::to_string(g * 1000 + i).c_str());
                imps_text_replace(&ref->buddy->impresa, "out for lunch");
            }
        }
        link_ = pylink::CreateAgentLink(agent_);
    }
    ~ContactFixture() {
        pylink::KillAgentLink(link_);
        imps_agent_destroy(agent_);
    }
    pylink::VexaGroup FirstGroup() const {
        return pylink::VexaGroup(pylink::AcquireHandle(link_, agent_->contacts->buddylist.groups));
    }
    const pylink::AgentLinkPtr& link() const { return link_; }

private:
    imps_agent* agent_ = nullptr;
    pylink::AgentLinkPtr link_;
};

bp::object Interpreter() {
    static bp::object walk;
    if (walk.is_none()) {
        Py_Initialize();
        bp::import("sys").attr("path").attr("insert")(0, PYLINK_MODULE_DIR);
        bp::import("pylink");
        bp::object globals = bp::import("__main__").attr("__dict__");
        bp::exec(kWalk, globals);
        walk = globals["walk"];
    }
    return walk;
}

void WalkBuddies(benchmark::State& state, const bp::object& names) {
    bp::object walk = Interpreter();
    ContactFixture fixture;
    bp::object first(fixture.FirstGroup());
    long reads = 0;
    for (auto _ : state) {
        reads = bp::extract<long>(walk(first, names));
    }
    state.counters["reads"] = static_cast<double>(reads);
    // Seconds a read takes, walking included.
    state.counters["per_read"] = benchmark::Counter(static_cast<double>(reads),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_WalkBuddiesFromPython(benchmark::State& state) {
    Interpreter();
    WalkBuddies(state, bp::make_tuple("UserId", "DisplayName", "Presence", "Fid", "PrsImpresa"));
}
BENCHMARK(BM_WalkBuddiesFromPython)->Unit(benchmark::kMillisecond);

void BM_WalkBuddiesFromPythonRecordNames(benchmark::State& state) {
    Interpreter();
    WalkBuddies(state, bp::make_tuple("UserId", "Localname", "Presence", "Fid", "PrsImpresa"));
}
BENCHMARK(BM_WalkBuddiesFromPythonRecordNames)->Unit(benchmark::kMillisecond);

const char kPresenceHost[] = R"(
import pylink

class PresenceHost(pylink.Agent):
    def __init__(self):
        super().__init__()
        self.count = 0
        self.last = None

    def OnPresenceStatus(self, show1, show2, mask, value, buddy):
        self.count += 1
        self.last = buddy
)";

// 5,000 presence callbacks, each carrying a Buddy, into a Python subclass's OnPresenceStatus, as a sign-in of a
// 5,000-contact list raises them (target: under 15 ms, 3 us a callback). The library's callback is raised
// directly inside a library call, so the figure is the binding's alone.
void BM_PresenceCallbacksIntoPython(benchmark::State& state) {
    Interpreter();
    bp::object globals = bp::import("__main__").attr("__dict__");
    bp::exec(kPresenceHost, globals);
    bp::object host = globals["PresenceHost"]();
    pylink::VexaAgent& agent = bp::extract<pylink::VexaAgent&>(host);
    if (!agent.Init()) {
        state.SkipWithError("no library agent");
        return;
    }
    imps_agent* a = agent.agent();
    std::vector<imps_buddy_ref*> refs;
    imps_contacts* list = a->contacts;
    for (int g = 1; g <= 50; ++g) {
        imps_group* group = imps_contacts_add_group(list, ("group " + std::to_string(g)).c_str(), g, nullptr);
        for (int i = 0; i < 100; ++i) {
            const std::string jid = std::to_string(g * 1000 + i) + "@krvn";
            imps_buddy_ref* ref = imps_buddy_new(jid.c_str(), nullptr, list->client_type);
            imps_contacts_insert_ref(list, ref, group);
            refs.push_back(ref);
        }
    }
    for (auto _ : state) {
        pylink::AgentCall call(agent.link());
        for (imps_buddy_ref* ref : refs) {
            a->cb_presence_status(1, 3, 4, 0, ref, a->user_data);
        }
    }
    if (bp::extract<long>(host.attr("count"))() != static_cast<long>(refs.size() * state.iterations())) {
        state.SkipWithError("a presence was not delivered");
    }
    state.counters["callbacks"] = static_cast<double>(refs.size());
    state.counters["per_callback"] = benchmark::Counter(static_cast<double>(refs.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    host.attr("last") = bp::object();
    agent.Destroy();
}
BENCHMARK(BM_PresenceCallbacksIntoPython)->Unit(benchmark::kMillisecond);

// Allocation and imps_free of one block beside state.range(0) live handles (0: the cost without the hook's lookup).
void BM_FreeWithLiveHandles(benchmark::State& state) {
    ContactFixture fixture;
    std::vector<void*> records;
    std::vector<pylink::Handle> handles;
    for (int64_t i = 0; i < state.range(0); ++i) {
        records.push_back(imps_malloc(48));
        handles.push_back(pylink::AcquireHandle(fixture.link(), records.back()));
    }
    for (auto _ : state) {
        void* block = imps_malloc(48);
        benchmark::DoNotOptimize(block);
        imps_free(block);
    }
    state.counters["live_handles"] = static_cast<double>(pylink::LiveHandleCount());
    handles.clear();
    for (void* r : records) {
        imps_free(r);
    }
}
BENCHMARK(BM_FreeWithLiveHandles)->Arg(0)->Arg(10000);

}  // namespace
