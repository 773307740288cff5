// A signed-in account on the fake core for the contact windows' benchmarks: agent 1, `groups` groups "部门<n>" and
// the generated contacts (GeneratedContacts) spread over them, a third offline, one in six away. `adjust` sets what
// one benchmark needs beyond that on each record. Also an offscreen window built from a layout text.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <quilloui.h>

#include "bench/QuilloPAx/GeneratedContacts.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

namespace quillo::bench {

using ContactAdjust = std::function<void(test::FakeZqCore::ContactRecord&, const searchtest::ItemTexts&)>;

inline void FillGeneratedAccount(test::FakeZqCore& core, test::FakeCoreLink& link, int32_t contacts, int32_t groups,
                                 const ContactAdjust& adjust = {}) {
    core.agents.insert(1);
    link.agent = 1;
    link.loggedIn = true;
    std::vector<test::FakeZqCore::ContactGroup> list;
    for (int32_t id = 1; id <= groups; ++id) list.push_back({id, L"部门" + std::to_wstring(id)});
    core.contactGroups = list;
    for (const searchtest::ItemTexts& texts : GeneratedContacts(contacts)) {
        test::FakeZqCore::ContactRecord r;
        r.contactId = texts.id;
        r.groupIds = {static_cast<int32_t>(texts.id % groups + 1)};
        r.nickname = texts.nickname;
        r.localName = texts.localName;
        r.mobileNo = texts.mobileNo;
        r.sid = texts.serviceNo;
        r.userId = L"u" + std::to_wstring(texts.id);
        r.presence = texts.id % 3 == 0 ? 0 : texts.id % 6 == 1 ? 600 : 400;
        r.basicPresence = r.presence;
        if (adjust) adjust(r, texts);
        core.contacts.push_back(r);
    }
}

// A shown offscreen window of the given layout text (written to a private temporary file for the builder).
inline ns_quillo_ui::iwindow* LayoutWindow(const char* layout, const char* tag) {
    const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + tag + "_" +
                             std::to_string(::getpid()) + ".xml";
    FILE* out = std::fopen(file.c_str(), "wb");
    std::fputs(layout, out);
    std::fclose(out);
    ns_quillo_ui::iwindow* window =
        get_factory(nullptr)->get_builder()->create_window(std::wstring(file.begin(), file.end()).c_str(), nullptr, nullptr);
    std::remove(file.c_str());
    window->show(SW_SHOW, 1);
    return window;
}

}  // namespace quillo::bench
