// The agent's rule filter: each rule names some of packet type, subtype, namespace, sender and id. A rule
// scores 1, 2, 4, 8 and 16 for those it names and matches, and 0 when any of them differs. The best rule's
// handler is called first; when it does not consume the packet the next best is tried; equal scores go in the
// order the rules were added.
#pragma once

#include "pylink/imps/imps_agent.h"

#include <vector>

struct imps_rule {
    int type;          // 0: any
    int subtype;       // 0: any
    const char* ns;    // null: any
    const char* from;  // full sender address, null: any
    const char* id;    // null: any
    imps_packet_handler handler;
    void* user;
};

struct imps_rule_filter {
    std::vector<imps_rule> rules;
};

imps_rule_filter* imps_rule_filter_new();
void imps_rule_filter_delete(imps_rule_filter* filter);
void imps_rule_filter_add(imps_rule_filter* filter, const imps_rule& rule);
int imps_rule_score(const imps_rule& rule, const imps_packet* pak);
// Indexes of the matching rules in the order their handlers are tried.
std::vector<int> imps_rule_filter_candidates(const imps_rule_filter* filter, const imps_packet* pak);
// Offers the packet; 1 when a handler consumed it.
int imps_rule_filter_packet(imps_rule_filter* filter, imps_packet* pak);
