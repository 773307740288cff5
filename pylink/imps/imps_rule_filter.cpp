/*
 * Dispatches a packet to the registered rules that match it, most specific first, until a handler
 * returns 1. Each rule gets a score from the fields it sets; the candidates are sorted by score
 * and their handlers run in that order.
 */
#include "pylink/imps/imps_rule_filter.h"

#include "pylink/imps/imps_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

imps_rule_filter* imps_rule_filter_new() { return new (std::nothrow) imps_rule_filter; }

void imps_rule_filter_delete(imps_rule_filter* filter) { delete filter; }

void imps_rule_filter_add(imps_rule_filter* filter, const imps_rule& rule) { filter->rules.push_back(rule); }

// A zero or null field matches anything, and one mismatch makes the score 0. The weights double,
// so an id match (16) outranks all other fields together (1+2+4+8=15). A rule with no field set
// scores 0 and is never a candidate.
int imps_rule_score(const imps_rule& rule, const imps_packet* pak) {
    int score = 0;
    if (rule.type != 0) {
        if (rule.type != pak->type) {
            return 0;
        }
        score += 1;
    }
    if (rule.subtype != 0) {
        if (rule.subtype != pak->subtype) {
            return 0;
        }
        score += 2;
    }
    if (rule.ns != nullptr) {
        if (!imps_text_eq(rule.ns, pak->ns)) {
            return 0;
        }
        score += 4;
    }
    if (rule.from != nullptr) {
        if (pak->from == nullptr || !imps_text_eq(rule.from, pak->from->full)) {
            return 0;
        }
        score += 8;
    }
    if (rule.id != nullptr) {
        if (!imps_text_eq(rule.id, pak->id)) {
            return 0;
        }
        score += 16;
    }
    return score;
}

std::vector<int> imps_rule_filter_candidates(const imps_rule_filter* filter, const imps_packet* pak) {
    std::vector<std::pair<int, int>> scored;
    for (size_t i = 0; i < filter->rules.size(); ++i) {
        const int score = imps_rule_score(filter->rules[i], pak);
        if (score > 0) {
            scored.emplace_back(score, static_cast<int>(i));
        }
    }
    // The stable sort keeps rules of equal score in the order they were added.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> order;
    order.reserve(scored.size());
    for (const auto& s : scored) {
        order.push_back(s.second);
    }
    return order;
}

int imps_rule_filter_packet(imps_rule_filter* filter, imps_packet* pak) {
    if (filter == nullptr || pak == nullptr) {
        return 0;
    }
    try {
        for (int index : imps_rule_filter_candidates(filter, pak)) {
            // The rule is copied because a handler that adds rules may make the vector reallocate,
            // which would invalidate a reference.
            const imps_rule rule = filter->rules[static_cast<size_t>(index)];
            if (rule.handler != nullptr && rule.handler(rule.user, pak) == 1) {
                return 1;
            }
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 0;
}
