#include "pylink/imps/imps_ent_roster.h"

#include "pylink/imps/imps_contacts.h"
#include "pylink/imps/imps_ent.h"
#include "pylink/imps/imps_ent_contacts.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include <cstring>

namespace {

bool Eq(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// The work buffer that the directory files are read and written through.
constexpr int kFileWork = 1024;

void Load(imps_ent_contacts* store, int kind, const char* path) {
    char work[kFileWork];
    imps_ent_contacts_load(store, kind, work, sizeof work, path);
}

int Save(imps_ent_contacts* store, int kind, const char* path) {
    char work[kFileWork];
    return imps_ent_contacts_save(store, kind, work, sizeof work, path);
}

}  // namespace

extern "C" {

imps_ent_buddy* imps_find_loose_ent_buddy(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return nullptr;
    }
    for (imps_ent_buddy* p = agent->loose_ent_buddies; p != nullptr; p = p->next) {
        if (Eq(p->jid, jid)) {
            return p;
        }
    }
    return nullptr;
}

imps_ent_buddy* imps_find_ent_buddy(imps_agent* agent, const char* jid) {
    if (agent == nullptr || jid == nullptr) {
        return nullptr;
    }
    imps_ent_buddy* p = imps_ent_contacts_get_buddy(agent->ent_contacts, jid);
    if (p == nullptr) {
        p = imps_find_loose_ent_buddy(agent, jid);
    }
    if (p == nullptr) {
        p = imps_ent_contacts_get_buddy(agent->cnt_contacts, jid);
    }
    if (p == nullptr) {
        p = imps_ent_contacts_get_buddy(agent->ctm_contacts, jid);
    }
    return p;
}

void imps_free_loose_ent_buddies(imps_agent* agent) {
    if (agent == nullptr) {
        return;
    }
    imps_ent_buddy* p = agent->loose_ent_buddies;
    while (p != nullptr) {
        imps_ent_buddy* next = p->next;
        imps_ent_buddy_free(nullptr, p);
        p = next;
    }
    agent->loose_ent_buddies = nullptr;
}

imps_buddy_ref* imps_stranger_from_ent_buddy(imps_agent* agent, const imps_ent_buddy* p) {
    if (agent == nullptr || p == nullptr) {
        return nullptr;
    }
    imps_buddy_ref* ref = imps_buddy_new(p->jid, p->name, 1);
    if (ref == nullptr) {
        return nullptr;
    }
    // A new stranger takes every value a refresh copies, and besides its fid and blocked state.
    imps_stranger_refresh(ref, p);
    imps_buddy* b = ref->buddy;
    if (p->fid != nullptr) {
        imps_str_set(&b->fid, p->fid);
    }
    b->blocked = p->block;
    if (p->block == 1) {
        b->flag |= IMPS_BUDDY_BLOCKED;
    } else if (p->block == 0) {
        b->flag &= ~static_cast<uint32_t>(IMPS_BUDDY_BLOCKED);
    }
    ref->next = agent->strangers;
    agent->strangers = ref;
    return ref;
}

uint16_t imps_ent_get_buddy_count(imps_agent* a) { return imps_ent_contacts_buddy_count(a->ent_contacts); }
uint16_t imps_ent_get_online_count(imps_agent* a) { return imps_ent_contacts_online_count(a->ent_contacts); }
imps_ent_group* imps_get_first_ent_group(imps_agent* a) { return a->ent_contacts ? a->ent_contacts->groups : nullptr; }
imps_ent_group* imps_get_ent_group_by_id(imps_agent* a, int32_t id) {
    return imps_ent_contacts_get_group(a->ent_contacts, id);
}
imps_ent_buddy* imps_get_first_ent_buddy(imps_agent* a) {
    return a->ent_contacts ? a->ent_contacts->buddies : nullptr;
}
void imps_load_ent_contacts(imps_agent* a, const char* path) { Load(a->ent_contacts, IMPS_ENT_STORE_ENT, path); }
int imps_save_ent_contacts(imps_agent* a, const char* path) { return Save(a->ent_contacts, IMPS_ENT_STORE_ENT, path); }
uint16_t imps_cnt_get_buddy_count(imps_agent* a) { return imps_ent_contacts_buddy_count(a->cnt_contacts); }
uint16_t imps_cnt_get_online_count(imps_agent* a) { return imps_ent_contacts_online_count(a->cnt_contacts); }
imps_ent_group* imps_get_first_cnt_group(imps_agent* a) { return a->cnt_contacts ? a->cnt_contacts->groups : nullptr; }
imps_ent_group* imps_get_cnt_group_by_id(imps_agent* a, int32_t id) {
    return imps_ent_contacts_get_group(a->cnt_contacts, id);
}
imps_ent_buddy* imps_get_first_cnt_buddy(imps_agent* a) {
    return a->cnt_contacts ? a->cnt_contacts->buddies : nullptr;
}
void imps_load_cnt_contacts(imps_agent* a, const char* path) { Load(a->cnt_contacts, IMPS_ENT_STORE_CNT, path); }
int imps_save_cnt_contacts(imps_agent* a, const char* path) { return Save(a->cnt_contacts, IMPS_ENT_STORE_CNT, path); }
uint16_t imps_ctm_get_buddy_count(imps_agent* a) { return imps_ent_contacts_buddy_count(a->ctm_contacts); }
uint16_t imps_ctm_get_online_count(imps_agent* a) { return imps_ent_contacts_online_count(a->ctm_contacts); }
imps_ent_group* imps_get_first_ctm_group(imps_agent* a) { return a->ctm_contacts ? a->ctm_contacts->groups : nullptr; }
imps_ent_group* imps_get_ctm_group_by_id(imps_agent* a, int32_t id) {
    return imps_ent_contacts_get_group(a->ctm_contacts, id);
}
imps_ent_buddy* imps_get_first_ctm_buddy(imps_agent* a) {
    return a->ctm_contacts ? a->ctm_contacts->buddies : nullptr;
}
void imps_load_ctm_contacts(imps_agent* a, const char* path) { Load(a->ctm_contacts, IMPS_ENT_STORE_CTM, path); }
int imps_save_ctm_contacts(imps_agent* a, const char* path) { return Save(a->ctm_contacts, IMPS_ENT_STORE_CTM, path); }

}  // extern "C"
