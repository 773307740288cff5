// imps_q_pmt: one set of the user's personal permission items (what others may see of the profile), globally
// (the Enterprise parameter record's pmt) or for one contact; and the handlers of the service's answers and
// pushes that fill it. Runs on the host's calling thread like the rest of the agent.
#pragma once

#include <cstdint>

extern "C" {

struct imps_agent;
struct imps_packet;

enum { IMPS_PMT_JID_SIZE = 64, IMPS_PMT_ITEM_COUNT = 14 };

struct imps_q_pmt {
    char jid[IMPS_PMT_JID_SIZE];  // the contact of a per-contact record; empty in the global one
    uint8_t quillo;
    uint8_t basic;
    uint8_t identity;
    uint8_t phone;
    uint8_t email;
    uint8_t business;
    uint8_t ivr;
    uint8_t auth;
    uint8_t stranger;
    uint8_t birthday;
    uint8_t presence;
    uint8_t contact;
    uint8_t buddy;
    uint8_t location;
};

// The item bytes of a record in their wire and file order.
uint8_t* imps_q_pmt_item(imps_q_pmt* pmt, int index);

// Notifications raised with the filled record.
enum { IMPS_NOTIFY_Q_UPDATE_PMT = 14, IMPS_NOTIFY_Q_PMT_CHANGED = 15 };

// The global record (the Enterprise parameter record's pmt).
imps_q_pmt* imps_q_get_glbpmt(imps_agent* agent);

}  // extern "C"
