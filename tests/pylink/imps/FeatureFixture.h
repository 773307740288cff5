// A signed-in agent for the tests of the service features, with helpers to file contacts and directory persons,
// feed stanzas and take what was sent and reported.
#pragma once

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pylink_test {

using Notes = std::vector<std::pair<int, std::string>>;

class FeatureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.SignIn();
        imps_str_set(&a->self_pool, "P");
        imps_str_set(&a->pe_self_pool, "PP");
    }
    // A contact of the list its address belongs to.
    imps_buddy_ref* Contact(const char* jid, const char* pool = nullptr, int group = 1) {
        imps_contacts* list = imps_jid_client_type(jid) == 2 ? a->pe_contacts : a->contacts;
        imps_group* g = imps_contacts_add_group(list, "g", group, nullptr);
        imps_buddy_ref* ref = imps_buddy_new(jid, nullptr, list->client_type);
        EXPECT_EQ(imps_contacts_insert_ref(list, ref, g), 1);
        if (pool != nullptr) {
            imps_str_set(&ref->buddy->pool, pool);
        }
        return ref;
    }
    // A person of the enterprise directory; tid is the mobile number it shows.
    imps_ent_buddy* Person(const char* jid, const char* tid = nullptr, imps_ent_contacts* store = nullptr) {
        imps_ent_contacts* s = store != nullptr ? store : a->ent_contacts;
        imps_ent_buddy* p = imps_ent_contacts_update_buddy(s, jid, "1", "1", "update");
        if (tid != nullptr) {
            imps_str_set(&p->tid, tid);
        }
        return p;
    }
    void Feed(const std::string& xml) { host.Feed(xml); }
    std::string Sent() { return host.TakeSent(); }
    Notes TakeNotes() { return std::exchange(host.notifications, {}); }

    ScriptedHost host;
    imps_agent* a = host.agent();
};

}  // namespace pylink_test
