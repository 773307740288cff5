// A second user of the end-to-end tests, signed in through the library's exports in the test process as another
// program on the machine would be, beside the client under test. Extra event slots may be given at creation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <zqlib/ZqContacts.h>
#include <zqlib/ZqEvents.h>
#include <zqlib/ZqFrame.h>
#include <zqlib/ZqLogon.h>
#include <zqlib/ZqPGroup.h>
#include <zqlib/ZqPassword.h>

#include "tests/QuilloPAx/e2e/ClientUnderTest.h"

namespace quillo::test {

// A field of the agent's group with that number; zero while the agent holds no such group.
template <class T>
T PGroupField(int32_t agent, uint32_t number, T _ZqPGroupDetail::*field) {
    T value{};
    _ZqPGroupList* list = ZqQueryPGroupList(agent);
    for (int32_t i = 0; list && i < list->count; ++i)
        if (list->items[i].number == number) value = list->items[i].*field;
    ZqFreePGroupList(list);
    return value;
}
// The agent's handle of the group with that number; 0 while it holds none.
inline int32_t PGroupHandle(int32_t agent, uint32_t number) {
    return PGroupField(agent, number, &_ZqPGroupDetail::groupHandle);
}

class ExportAgent {
public:
    ExportAgent(const wchar_t* sid, const wchar_t* password, _ZqSessionEventHandlers handlers = {})
        : agent(ZqCreateAgent()) {
        wchar_t digest[50] = {};
        ZuEncryptPasswordV4(password, L"", _ZqMutableString{50, digest});
        init = ZqAgentInit(agent, _ZqLogonIdentity{sid, nullptr, 1, nullptr, nullptr, digest, 400});
        handlers.OnLogonStatusChanged = [](int32_t agent, _ZqLogonStatusChangedArgs args) { States()[agent] = args.state; };
        ZqRegisterEventHandlers(agent, handlers);
    }
    ~ExportAgent() {
        if (States()[agent] == 4) {
            ZqLogout(agent);
            ClientUnderTest::WaitFor([&] { return States()[agent] == 0; });
        }
        ZqDeleteAgent(agent);
    }
    ExportAgent(const ExportAgent&) = delete;
    ExportAgent& operator=(const ExportAgent&) = delete;

    bool SignIn() {
        if (init != 0 || ZqLogon(agent, 0, nullptr) != 0) return false;
        return ClientUnderTest::WaitFor([&] { return States()[agent] == 4; });
    }
    // The agent's handle of the group with that number once the agent holds it; 0 when it never comes.
    int32_t GroupHandle(uint32_t number) const {
        int32_t handle = 0;
        ClientUnderTest::WaitFor([&] { return (handle = PGroupHandle(agent, number)) != 0; });
        return handle;
    }
    // The agent's id of the contact with that user id once its list holds it; 0 when it never comes.
    int32_t ContactId(const std::wstring& userId) const {
        int32_t id = 0;
        ClientUnderTest::WaitFor([&] {
            _ZqContactList* list = ZqQueryContactList(agent);
            for (int32_t i = 0; list && i < list->count; ++i)
                if (list->items[i].userId && userId == list->items[i].userId) id = list->items[i].contactId;
            ZqFreeContactList(list);
            return id != 0;
        });
        return id;
    }
    // Runs an asynchronous export and waits for its completion; its result.
    // The address of each group a keyword search finds, by number; of the group a number search finds.
    std::map<uint32_t, std::wstring> Search(const wchar_t* keyword) {
        Found().reset();
        const int32_t started = ZqSearchPGroup(_ZqAsyncArgs{agent, 0, 0}, L"", 0, keyword, 0,
                                               [](_ZqAsyncArgs, _ZqPGroupSearchResult result) {
                                                   std::map<uint32_t, std::wstring> found;
                                                   for (int32_t i = 0; result.items && i < result.count; ++i)
                                                       found[result.items[i].number] =
                                                           result.items[i].uri ? result.items[i].uri : L"";
                                                   Found() = found;
                                               });
        return started == 0 && ClientUnderTest::WaitFor([] { return Found().has_value(); })
                   ? *Found()
                   : std::map<uint32_t, std::wstring>{};
    }
    std::wstring SearchById(int32_t number) {
        Found().reset();
        const int32_t started = ZqSearchPGroupById(_ZqAsyncArgs{agent, 0, 0}, number,
                                                   [](_ZqAsyncArgs, const _ZqPGroupInfo* group) {
                                                       std::map<uint32_t, std::wstring> found;
                                                       if (group) found[group->number] = group->uri ? group->uri : L"";
                                                       Found() = found;
                                                   });
        if (started != 0 || !ClientUnderTest::WaitFor([] { return Found().has_value(); }) || Found()->size() != 1)
            return L"";
        return Found()->begin()->second;
    }
    // The user's identity in the group with that number; 0 while the user is not in it.
    uint8_t Identity(uint32_t number) const { return PGroupField(agent, number, &_ZqPGroupDetail::identity); }
    template <class Start>
    int32_t Call(Start start) {
        Result().reset();
        const int32_t started = start(_ZqAsyncArgs{agent, 0, 0}, [](_ZqAsyncArgs args) { Result() = args.result; });
        if (started != 0) return started;
        return ClientUnderTest::WaitFor([] { return Result().has_value(); }) ? *Result() : -999;
    }

    const int32_t agent;
    int32_t init = -1;

private:
    static std::optional<std::map<uint32_t, std::wstring>>& Found() {
        static std::optional<std::map<uint32_t, std::wstring>> found;
        return found;
    }
    static std::map<int32_t, int32_t>& States() {
        static std::map<int32_t, int32_t> states;
        return states;
    }
    static std::optional<int32_t>& Result() {
        static std::optional<int32_t> result;
        return result;
    }
};

}  // namespace quillo::test
