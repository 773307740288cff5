// Search results: the answers of a user search and of a PE cluster search, handed to the host once through the
// callback of the cluster search request in flight. A result lives in the agent's stack2 until the next handler
// empties it; the host keeps one only through imps_search_result_copy.
#pragma once

#include <cstdint>

extern "C" {

struct imps_agent;
struct imps_packet;
struct imps_vcard;
struct imps_cluster_vcard;

struct imps_search_result {
    uint32_t size;        // bytes a copy of this result takes
    int32_t count;        // number of cards
    uint32_t is_cluster;  // 1: cluster_vcards, 0: vcards
    char page[32];        // "page" of the answer, empty when absent or too long
    char total[16];       // "total" ("group-count" of PE answers), empty when absent or too long
    imps_vcard* vcards;
    imps_cluster_vcard* cluster_vcards;
};

typedef int (*imps_search_result_cb)(imps_search_result* result, void* user);

// Search families: which answers may reach the callback of the search in flight.
enum { IMPS_SEARCH_MAIN = 1, IMPS_SEARCH_PE = 2 };

// Cluster searches of the main and the PE service. Each request carries an id kept with the callback (replacing
// any earlier search); returns the send result.
int imps_search_cluster(imps_agent* agent, const char* type, const char* cluster, int page, const char* category,
                        const char* nickname, imps_search_result_cb cb);
int imps_pe_search_cluster(imps_agent* agent, const char* unused, const char* cluster, int page,
                           const char* category_path, const char* nickname, imps_search_result_cb cb);
// Answers: the user search (from search.imps) and a PE cluster search. An answer carrying another id than the
// search in flight is dropped and leaves its callback; a PE answer never reaches a main search.
int imps_agent_update_search(imps_agent* agent, imps_packet* pak);
int imps_pe_update_cluster_search(imps_agent* agent, imps_packet* pak);
// Forgets the search in flight (agent destruction, new login).
void imps_search_clear(imps_agent* agent);

// Orders the cards by address (user cards) or cluster id, bytes compared as unsigned; a card without key is
// exchanged with every card after it, so user cards of an answer come out in reverse order.
void imps_search_result_sort(imps_agent* unused, imps_search_result* result);
const char* imps_search_result_get_page_and_total(imps_search_result* result);
const char* imps_search_result_get_item_total(imps_search_result* result);
// Card `index`, or null outside 0 .. count - 1 or for the other kind of result.
imps_vcard* imps_search_result_get_vcard(imps_search_result* result, int index);
imps_cluster_vcard* imps_search_result_get_cluster_vcard(imps_search_result* result, int index);
// One heap block holding the record, its cards and their texts (user cards keep user_id, mp, nickname, sex,
// impresa, portrait, name, birthday, province, city, score and sms); null for null or an empty size.
imps_search_result* imps_search_result_copy(const imps_search_result* result);
void imps_search_result_free(imps_search_result* copy);

}  // extern "C"
