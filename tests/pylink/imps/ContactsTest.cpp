/*
 * Drives an agent's two contact lists, contacts and pe_contacts, through filing, moving, marking
 * and removing, and checks the groups, counts and look-ups that result. A buddy record can have
 * entries in several groups, so much of the checking concerns when the record goes away and which
 * entry a look-up gives. The fixture makes a new scripted host for each test and files buddies
 * through one helper. List callbacks write to a file-level log, which has to be armed before the
 * call whose events a test compares. Two tests hold the jid index against a plain walk over the
 * groups.
 */
#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include "tests/pylink/support/ScriptedHost.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using pylink_test::ScriptedHost;

// What the list callbacks reported ("prepare 1", "update 2", ...).
std::vector<std::string> g_list_events;

// Empties the log and then installs both callbacks, so events from before the call never count.
// The callbacks capture nothing and ignore their user pointer, which is why they report through a
// file-level vector. Tests call this after their setup and just before the step under test.
void RecordLists(imps_agent* a) {
    g_list_events.clear();
    imps_agent_set_prepare_update_buddylist_cb(a, [](imps_buddylist* list, void*) {
        g_list_events.push_back("prepare " + std::to_string(list->client_type));
    });
    imps_agent_set_update_buddylist_cb(a, [](imps_buddylist* list, void*) {
        g_list_events.push_back("update " + std::to_string(list->client_type));
    });
}

// Returns the ids in list order, not sorted, because the order itself is under test: look-ups
// answer with the first entry in this order.
std::vector<int> GroupIds(const imps_contacts* list) {
    std::vector<int> ids;
    for (const imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        ids.push_back(g->id);
    }
    return ids;
}

// Follows the entries of one group in their stored order, so a comparison also catches a buddy
// that is filed twice or in the wrong place.
std::vector<std::string> Jids(const imps_group* g) {
    std::vector<std::string> jids;
    for (const imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
        jids.emplace_back(r->buddy->jid);
    }
    return jids;
}

class Contacts : public ::testing::Test {
  protected:
    // Files a new buddy in the groups given; returns its first entry.
    imps_buddy_ref* File(imps_contacts* list, const char* jid, std::initializer_list<int> groups) {
        // The first id creates the buddy record and each later id only adds another entry to it.
        // For example {5, 7} gives one record with a ref_count of 2, and the entry in group 5 is
        // returned.
        imps_buddy_ref* first = nullptr;
        imps_buddy_ref* ref = nullptr;
        for (int id : groups) {
            // Adding an id that the list already has returns the existing group, so this helper
            // can be called repeatedly with the same id and can also file into default groups such
            // as 0 or -2.
            imps_group* g = imps_contacts_add_group(list, "g", id, nullptr);
            ref = ref == nullptr ? imps_buddy_new(jid, nullptr, list->client_type)
                                 : imps_buddy_ref_new(ref->buddy);
            // A result of 1 means the list took the entry. Filing the same jid twice in one group
            // through this helper would fail here.
            EXPECT_EQ(imps_contacts_insert_ref(list, ref, g), 1);
            first = first != nullptr ? first : ref;
        }
        return first;
    }

    // Must stay declared before the agent pointer, because members are initialised in declaration
    // order and the pointer is obtained from the host.
    ScriptedHost host;
    imps_agent* a = host.agent();
};

// Pins the order of the default groups as well as their ids. Later tests rely on it: groups they
// add come after these, so an entry in group 0 is found before one in group 5. The personal list
// has no group -3.
TEST_F(Contacts, NewListsHoldTheirDefaultGroups) {
    EXPECT_EQ(GroupIds(a->contacts), (std::vector<int>{0, -2, -1, -3}));
    EXPECT_EQ(GroupIds(a->pe_contacts), (std::vector<int>{0, -2, -1}));
    const imps_group* g = a->contacts->buddylist.groups;
    EXPECT_STREQ(g->name, "其他联系人");
    EXPECT_STREQ(g->gbcode, "FF10");
    EXPECT_EQ(g->flag, IMPS_GROUP_DEFAULT);
    EXPECT_EQ(imps_contacts_find_group(a->contacts, -3)->flag, IMPS_GROUP_OTHER);
    EXPECT_EQ(imps_contacts_find_group(a->pe_contacts, -1)->flag, IMPS_GROUP_BLACKLIST);
}

TEST_F(Contacts, SharedBuddyLivesUntilItsLastEntry) {
    imps_buddy_ref* ref = File(a->contacts, "1@krvn", {5, 7});
    // The record pointer is saved now because ref is the entry in group 5, which the next step
    // removes. From there on only the record is used, kept alive by the entry in group 7.
    imps_buddy* buddy = ref->buddy;
    EXPECT_EQ(buddy->ref_count, 2);
    imps_group_remove_buddy(imps_contacts_find_group(a->contacts, 5), buddy);
    EXPECT_EQ(buddy->ref_count, 1);
    // With the entry in group 5 gone, the look-up has to move on to the next entry of the same
    // record.
    EXPECT_EQ(imps_contacts_find_buddy(a->contacts, "1@krvn")->group_id, 7);
    imps_contacts_remove_buddy(a->contacts, buddy);  // the sanitizer sees any use after this free
    EXPECT_EQ(imps_contacts_find_buddy(a->contacts, "1@krvn"), nullptr);
}

TEST_F(Contacts, InsertionOfAJidTheGroupHoldsIsRefused) {
    File(a->contacts, "1@krvn", {5});
    imps_group* g = imps_contacts_find_group(a->contacts, 5);
    // This is a separate record that merely has the same jid, so the refusal is decided by the jid
    // and not by the record's address.
    imps_buddy_ref* again = imps_buddy_new("1@krvn", nullptr, 1);
    EXPECT_EQ(imps_contacts_insert_ref(a->contacts, again, g), 0);
    // A refused entry still belongs to the caller. Without this call it would leak, whereas
    // freeing an entry the list had accepted would leave the list with a dangling pointer.
    imps_buddy_ref_free(again);
    EXPECT_EQ(g->buddy_count, 1);
    // Adding an existing id gives back the same group and ignores the new name, so the group is
    // still called "g" afterwards.
    EXPECT_EQ(imps_contacts_add_group(a->contacts, "other", 5, "X"), g);
    EXPECT_STREQ(g->name, "g");
}

TEST_F(Contacts, RecountLeavesInvisibleAndOfflineOut) {
    imps_buddy_ref* on = File(a->contacts, "1@krvn", {5});
    imps_buddy_ref* hidden = File(a->contacts, "2@krvn", {5});
    File(a->contacts, "3@krvn", {5});
    // Presence 3 counts as online and 7 does not. The third buddy gets no presence and stays
    // offline, so the recount should give three buddies of whom one is online.
    imps_buddy_set_presence(on, 3);
    imps_buddy_set_presence(hidden, 7);
    // The update callback is needed for more than the log: without one, the recount below would
    // not take place at all.
    RecordLists(a);
    imps_contacts_update_buddylist(a->contacts);
    const imps_group* g = imps_contacts_find_group(a->contacts, 5);
    EXPECT_EQ(g_list_events, std::vector<std::string>{"update 1"});
    EXPECT_EQ(g->buddy_count, 3);
    EXPECT_EQ(g->online_count, 1);
    // Four default groups plus the new group 5.
    EXPECT_EQ(a->contacts->buddylist.group_count, 5);
}

TEST_F(Contacts, WithoutUpdateCallbackNothingIsRecounted) {
    File(a->contacts, "1@krvn", {5});
    imps_group* g = imps_contacts_find_group(a->contacts, 5);
    // A deliberately wrong count. A recount would turn it into 1, so a value that stays at 9 shows
    // that the call did nothing without a callback.
    g->buddy_count = 9;
    imps_contacts_update_buddylist(a->contacts);
    EXPECT_EQ(g->buddy_count, 9);
}

// One record goes through all the rows, so each row also proves that the flag is replaced and not
// added to: after 12 the second row must give exactly 1. Both rows with block "1" contain the
// value 4, as 12 is 8 + 4 and 68 is 64 + 4. The second row also shows that "0" lifts the block set
// by the first.
TEST_F(Contacts, SubscriptionAndBlockGiveFlag) {
    struct Case {
        const char* ask;
        const char* block;
        uint32_t flag;
        uint8_t blocked;
    };
    const Case cases[] = {
        {"subscribe", "1", 12, 1},   {"", "0", 1, 0}, {nullptr, nullptr, 1, 0}, {"unsubscribed", "", 64, 0},
        {"unsubscribe", "1", 68, 1},
    };
    imps_buddy_ref* ref = imps_buddy_new("1@krvn", nullptr, 1);
    for (const Case& c : cases) {
        imps_buddy_apply_subscription(ref->buddy, "both", c.ask, c.block);
        EXPECT_EQ(ref->buddy->flag, c.flag) << (c.ask ? c.ask : "null");
        EXPECT_EQ(ref->buddy->blocked, c.blocked);
    }
    // Set by hand so that an unwanted reset by the next call would show.
    ref->buddy->blocked = 1;
    imps_buddy_apply_subscription(ref->buddy, nullptr, nullptr, "x");  // another first character: left alone
    EXPECT_EQ(ref->buddy->blocked, 1);
    imps_buddy_ref_free(ref);
}

TEST_F(Contacts, DerivedIdsAndComputedValues) {
    imps_buddy_ref* mobile = imps_buddy_new("13800138000@ean.krvn", nullptr, 2);
    // The part before the @ decides which id is filled. The eleven-digit number becomes the tid
    // and leaves the fid null, while the short 777 below becomes the fid.
    imps_buddy_derive_ids(mobile);
    EXPECT_STREQ(mobile->buddy->tid, "13800138000");
    EXPECT_EQ(mobile->buddy->fid, nullptr);
    imps_buddy_ref* plain = imps_buddy_new("777@ean.krvn", nullptr, 2);
    imps_buddy_derive_ids(plain);
    EXPECT_STREQ(plain->buddy->fid, "777");
    EXPECT_EQ(imps_buddy_get_caps(plain), -65);  // offline
    plain->buddy->presence = 1;
    // Going online changes the result from -65 to -1. As -1 has every bit set and -65 is the same
    // value without bit 64, being offline takes away just that bit.
    EXPECT_EQ(imps_buddy_get_caps(plain), -1);
    imps_buddy_set_sms(plain, "1");
    EXPECT_EQ(imps_buddy_get_prs_sms(plain), 1);
    // An unset impresa reads as an empty string, while a cleared portrait reads as null further
    // down. Callers have to treat the two getters differently.
    EXPECT_STREQ(imps_buddy_get_prs_impresa(plain), "");
    imps_buddy_set_impresa(plain, "hi");
    imps_buddy_set_impresa(plain, nullptr);  // keeps the old text
    EXPECT_STREQ(imps_buddy_get_prs_impresa(plain), "hi");
    imps_buddy_set_portrait(plain, "p");
    imps_buddy_set_portrait(plain, nullptr);  // clears
    EXPECT_EQ(imps_buddy_get_prs_portrait(plain), nullptr);
    // Device codes are compared as numbers: 'X' counts as a PC, while 55 counts as kjava and must
    // not count as a PC too.
    plain->buddy->device = 'X';
    EXPECT_TRUE(imps_buddy_is_term_pc(plain));
    plain->buddy->device = 55;
    EXPECT_TRUE(imps_buddy_is_term_kjava(plain));
    EXPECT_FALSE(imps_buddy_is_term_pc(plain));
    // Neither entry was ever filed in a list, so the test still owns both and has to free them.
    imps_buddy_ref_free(mobile);
    imps_buddy_ref_free(plain);
}

TEST_F(Contacts, LongGroupTextsAreCutAtACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 100; ++i) {
        name += "组";  // three bytes each
    }
    // The name is 300 bytes long. Of these 198 are kept, which is 66 times three; a 67th character
    // would end at byte 201, and cutting anywhere in between would leave half a character. The
    // eighteen-character gbcode is cut to fifteen.
    imps_group* g = imps_contacts_add_group(a->contacts, name.c_str(), 40, "0123456789ABCDEFGH");
    EXPECT_EQ(std::string(g->name).size(), 198u);  // 66 whole characters
    EXPECT_STREQ(g->gbcode, "0123456789ABCDE");
    // The name is set with a leading space and has to read back without it.
    imps_group_set_name(g, " 新");
    EXPECT_STREQ(imps_group_get_group_name(g), "新");
}

TEST_F(Contacts, PersonalIndexNeverReturnsAFreedEntry) {
    imps_buddy_ref* ref = File(a->pe_contacts, "9@ean.krvn", {0});
    // Looking the jid up before the removal matters: an index that remembered this answer would
    // return the removed entry in the next look-up.
    EXPECT_EQ(imps_contacts_find_buddy(a->pe_contacts, "9@ean.krvn"), ref);
    imps_contacts_remove_buddy(a->pe_contacts, ref->buddy);
    EXPECT_EQ(imps_contacts_find_buddy(a->pe_contacts, "9@ean.krvn"), nullptr);
    // Files the jid again, in the one group that is still there after the reset. The group remains
    // but its buddy must not, so the look-up has to fail even though group -2 exists.
    File(a->pe_contacts, "9@ean.krvn", {-2});
    imps_contacts_reset(a->pe_contacts);
    EXPECT_EQ(imps_contacts_find_buddy(a->pe_contacts, "9@ean.krvn"), nullptr);
    EXPECT_EQ(GroupIds(a->pe_contacts), std::vector<int>{-2});
}

TEST_F(Contacts, MarksFollowTheirGroup) {
    imps_buddy_ref* one = File(a->contacts, "1@krvn", {5});
    imps_buddy_ref* two = File(a->contacts, "2@krvn", {5, 6});
    imps_group* g5 = imps_contacts_find_group(a->contacts, 5);
    // A group counts as marked once all its buddies are. Marking the first of two leaves group 5
    // at 0, and marking the second raises it to 1.
    imps_buddy_set_mark(a, one, 1);
    EXPECT_EQ(g5->mark, 0);
    imps_buddy_set_mark(a, two, 1);
    EXPECT_EQ(g5->mark, 1);
    EXPECT_EQ(imps_contacts_count_marked(a->contacts), 3);  // the buddy in two groups counts twice
    // Unmarks one of the two buddies. Unlike imps_buddy_set_mark, the toggle does not bring the
    // group's mark up to date, so the two can disagree until another call sets them.
    imps_buddy_toggle_mark(one);
    EXPECT_EQ(g5->mark, 1);  // toggling leaves the group's mark alone
    imps_contacts_clear_marks(a->contacts);
    EXPECT_EQ(imps_contacts_count_marked(a->contacts), 0);
    // Here the mark travels the other way, from the group down to its buddies.
    imps_group_set_mark(g5, 1);
    EXPECT_EQ(imps_buddy_get_mark(one), 1);
}

TEST_F(Contacts, CopyMovesAndStrangers) {
    imps_buddy_ref* ref = File(a->contacts, "1@krvn", {5});
    // Already a member of both groups, to show that copying does not file a second entry for it in
    // group 0.
    File(a->contacts, "2@krvn", {0, 5});
    // The target group comes first and the source second. The copied 1@krvn ends up ahead of
    // 2@krvn, which was in group 0 before it.
    imps_contacts_copy_group_members(a->contacts, 0, 5);
    EXPECT_EQ(Jids(imps_contacts_find_group(a->contacts, 0)), (std::vector<std::string>{"1@krvn", "2@krvn"}));
    imps_contacts_delete_group(a->contacts, 5);
    EXPECT_EQ(imps_contacts_find_group(a->contacts, 5), nullptr);
    // The old ref pointed at the entry in group 5, which went with the group, so the entry has to
    // be fetched again. The buddy itself survives through its copy in group 0.
    ref = imps_contacts_find_buddy(a->contacts, "1@krvn");
    imps_contacts_make_stranger(a->contacts, ref);
    EXPECT_EQ(imps_contacts_find_buddy(a->contacts, "1@krvn"), nullptr);
    // A stranger leaves the list but is not lost: the record can now be found among the agent's
    // detached buddies, with IMPS_BUDDY_STRANGER as its whole flag.
    imps_buddy_ref* detached = imps_find_detached_buddy(a, "1@krvn");
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->buddy->flag, static_cast<uint32_t>(IMPS_BUDDY_STRANGER));
}

// What a look-up must answer: the first entry of the jid in list order, found by walking every group.
const imps_buddy_ref* FirstByWalk(const imps_contacts* list, const char* jid) {
    for (const imps_group* g = list->buddylist.groups; g != nullptr; g = g->next) {
        for (const imps_buddy_ref* r = g->first; r != nullptr; r = r->next) {
            // Compares text and not records, so when two records share a jid the one filed earlier
            // in list order wins.
            if (std::string(r->buddy->jid) == jid) {
                return r;
            }
        }
    }
    return nullptr;
}

// Both lists answer look-ups from their jid index; after each change it must still give the first entry.
TEST_F(Contacts, JidIndexGivesTheFirstEntryAfterEveryChange) {
    for (imps_contacts* list : {a->contacts, a->pe_contacts}) {
        SCOPED_TRACE(list->client_type);
        const char* jid = "1@krvn";
        // Looks the group up on every use, because the script below deletes groups and a stored
        // pointer could outlive its group.
        auto group = [&](int id) { return imps_contacts_find_group(list, id); };
        // Checks the answer twice: against the walk, and against the group id that the script
        // expects, so that an error common to index and walk is still noticed. A failing ASSERT_NE
        // leaves only this lambda, and the test goes on with the next step.
        auto expect_first_in = [&](int id) {
            const imps_buddy_ref* found = imps_contacts_find_buddy(list, jid);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found, FirstByWalk(list, jid));
            EXPECT_EQ(found->group_id, id);
        };
        imps_buddy_ref* in5 = File(list, jid, {5, 7});
        imps_contacts_add_group(list, "g", 9, nullptr);
        expect_first_in(5);
        // Added to a group before the first entry's, and to one after it.
        imps_buddy_ref* in0 = imps_buddy_ref_new(in5->buddy);
        imps_contacts_push_ref(list, in0, group(0));
        expect_first_in(0);
        // An entry further down the list must not displace the earlier one in the index.
        imps_contacts_insert_ref(list, imps_buddy_ref_new(in5->buddy), group(9));
        expect_first_in(0);
        // Removed from the first group; the first group renamed.
        imps_group_remove_buddy(group(0), in5->buddy);
        // The remaining entries are in groups 5, 7 and 9, so the answer falls back to the next one
        // in list order.
        expect_first_in(5);
        imps_group_set_name(group(5), "renamed");
        expect_first_in(5);
        // Moved out of group 5 into a new group at the end.
        imps_buddy_ref* moved = imps_group_detach_buddy(group(5), in5);
        // Detaching hands the entry over without freeing it, and inserting gives it to the new
        // group 11. That group is last, so the first entry is now the one in group 7.
        imps_contacts_insert_ref(list, moved, imps_contacts_add_group(list, "g", 11, nullptr));
        expect_first_in(7);
        imps_contacts_delete_group(list, 7);
        expect_first_in(9);
        // Another buddy record under the same jid, filed earlier, is found first.
        imps_buddy_ref* twin = imps_buddy_new(jid, nullptr, list->client_type);
        imps_contacts_insert_ref(list, twin, group(-2));
        expect_first_in(-2);
        // The jid is the same for both records, so only comparing the pointer tells that the twin
        // was found.
        EXPECT_EQ(imps_contacts_find_buddy(list, jid), twin);
        imps_contacts_clear_groups(list);
        EXPECT_EQ(imps_contacts_find_buddy(list, jid), nullptr);
        File(list, jid, {-1});
        expect_first_in(-1);
        imps_contacts_copy_group_members(list, 0, -1);
        expect_first_in(0);
        // The jid has entries in groups 0 and -1 by now. A null answer afterwards means that
        // making a stranger took out both of them, not only the entry passed in.
        imps_contacts_make_stranger(list, imps_contacts_find_buddy(list, jid));
        EXPECT_EQ(imps_contacts_find_buddy(list, jid), nullptr);
    }
}

// A long random run of filing, moving and removing shared and twin entries: the index and the walk agree on
// every jid after every step.
TEST_F(Contacts, JidIndexAgreesWithAWalkOverRandomChanges) {
    const char* const jids[] = {"1@krvn", "2@krvn", "3@krvn", "4@ean.krvn", "5@ean.krvn"};
    const int ids[] = {0, 3, 4, 5, 6};
    // A fixed seed makes the run repeatable, so the step number in a failure message leads back to
    // the same state.
    std::mt19937 random(46);
    for (imps_contacts* list : {a->contacts, a->pe_contacts}) {
        SCOPED_TRACE(list->client_type);
        for (int id : ids) {
            imps_contacts_add_group(list, "g", id, nullptr);
        }
        for (int step = 0; step < 3000; ++step) {
            // Five jids and five groups are few enough for refused insertions, shared records and
            // twins to come up often.
            const char* jid = jids[random() % 5];
            const int id = ids[random() % 5];
            imps_group* g = imps_contacts_find_group(list, id);
            // The first entry in list order, or null when the jid is not filed. It is only valid
            // until the list changes within this step.
            imps_buddy_ref* known = imps_contacts_find_buddy(list, jid);
            switch (random() % 9) {
            case 0:
            case 1:
            case 2: {  // file: an entry of the known buddy, else a new buddy; at the end or at the front
                // Even when the jid is known, one time in four a new record is made, which creates
                // twins under one jid.
                imps_buddy_ref* ref = known != nullptr && random() % 4 != 0 ? imps_buddy_ref_new(known->buddy)
                                                                         : imps_buddy_new(jid, nullptr, list->client_type);
                // Pushing to the front is only tried when the group lacks the jid, since that call
                // gives no result to check here. Insertion does its own check and returns 0, in
                // which case the entry is freed by the test.
                if (random() % 3 == 0 && imps_group_find_buddy(g, jid) == nullptr) {
                    imps_contacts_push_ref(list, ref, g);
                } else if (imps_contacts_insert_ref(list, ref, g) == 0) {
                    imps_buddy_ref_free(ref);
                }
                break;
            }
            case 3:
                if (known != nullptr) {
                    // The known buddy need not be in g, so this also exercises a removal that
                    // finds nothing.
                    imps_group_remove_buddy(g, known->buddy);
                }
                break;
            case 4:  // move from the first entry's group into g
                if (known != nullptr) {
                    imps_buddy_ref* moved =
                        imps_group_detach_buddy(imps_contacts_find_group(list, known->group_id), known);
                    // When g already holds the jid the detached entry has no owner but the test
                    // and must be freed. The group g can also be the one it came from.
                    if (moved != nullptr && imps_contacts_insert_ref(list, moved, g) == 0) {
                        imps_buddy_ref_free(moved);
                    }
                }
                break;
            case 5:  // the group goes and comes back at the end of the list
                // Deleting and adding within one step moves the group to the end and ensures that
                // g is found in the next step.
                if (random() % 4 == 0) {
                    imps_contacts_delete_group(list, id);
                    imps_contacts_add_group(list, "g", id, nullptr);
                }
                break;
            case 6:
                imps_group_set_name(g, random() % 2 == 0 ? "a" : "b");
                break;
            case 7:
                if (random() % 20 == 0) {
                    imps_contacts_clear_groups(list);
                } else if (known != nullptr) {
                    imps_contacts_remove_buddy(list, known->buddy);
                }
                break;
            default:
                // Source and target can be the same group, so copying a group onto itself is
                // covered as well.
                imps_contacts_copy_group_members(list, id, ids[random() % 5]);
                break;
            }
            // All five jids are checked, not only the one just changed, because deleting a group
            // or copying its members affects others too.
            for (const char* j : jids) {
                ASSERT_EQ(imps_contacts_find_buddy(list, j), FirstByWalk(list, j)) << "step " << step << " " << j;
            }
        }
    }
}

TEST_F(Contacts, ClearCallsPrepareAndForgetsListVersions) {
    File(a->contacts, "1@krvn", {0});
    imps_str_set(&a->roster_version, "v3");
    // Armed after the filing, so the log holds only what clearing reports: a prepare without a
    // following update.
    RecordLists(a);
    imps_contacts_clear(a->contacts);
    EXPECT_EQ(g_list_events, std::vector<std::string>{"prepare 1"});
    EXPECT_EQ(a->roster_version, nullptr);
    // Clearing empties group 0 but keeps the group itself, otherwise this would read through a
    // null pointer.
    EXPECT_EQ(imps_contacts_find_group(a->contacts, 0)->first, nullptr);
}

}  // namespace

namespace {

// Status 0 for service 2 touches the list only if a group bears that service's name, and then only
// reports an update. Status 0 for service 0 concerns the agent itself: it reports a prepare as
// well as an update and removes the buddies.
TEST(ServiceStatus, OfflineServicesUpdateOrClearTheirList) {
    ScriptedHost host;
    imps_agent* a = host.agent();
    RecordLists(a);
    imps_agent_set_status(a, 2, 0);  // no group is named after the service
    EXPECT_TRUE(g_list_events.empty());
    imps_contacts_add_group(a->contacts, "YAHOO", 50, nullptr);
    imps_agent_set_status(a, 2, 0);
    EXPECT_EQ(g_list_events, std::vector<std::string>{"update 1"});
    g_list_events.clear();
    imps_buddy_ref* ref = imps_buddy_new("1@krvn", nullptr, 1);
    imps_contacts_insert_ref(a->contacts, ref, imps_contacts_find_group(a->contacts, 0));
    imps_agent_set_status(a, 0, 0);  // the agent itself went offline
    EXPECT_EQ(g_list_events, (std::vector<std::string>{"prepare 1", "update 1"}));
    EXPECT_EQ(imps_contacts_find_buddy(a->contacts, "1@krvn"), nullptr);
}

}  // namespace
