// The category trees of the cluster lists: the main tree (two levels, built from the ";"-separated path texts
// of the main cluster service) and the PE tree (a "dummy" root, paths of any depth with numeric ids, mirrored by
// the PE category list that the parameters file keeps). Both are bounded: node count, path and component sizes
// and PE depth come from imps_cluster_limits_get().
#pragma once

#include "pylink/imps/imps_cluster.h"
#include "pylink/imps/imps_stream.h"

extern "C" {

// Bounds of the cluster model; outside input beyond them is dropped as stated per field.
struct imps_cluster_limits {
    int32_t clusters_per_list;      // 2,000: clusters a list takes; further new ones are skipped
    int32_t members_per_cluster;    // 10,000: members a cluster takes; further new ones are skipped
    int32_t messages_per_cluster;   // 1,000: stored messages; the oldest one not held by the voice layer goes
    int32_t search_items;           // 1,000: items of one search result
    int32_t category_nodes;         // 4,096: nodes of one category tree
    int32_t pe_category_depth;      // 8: components of a PE category path; deeper paths are skipped
    int32_t main_path_bytes;        // 255: bytes of a main category path; longer paths are skipped
    int32_t pe_component_bytes;     // 31: bytes of a PE path component; paths with longer ones are skipped
    int32_t category_text_bytes;    // 65,536: the category text kept in params; beyond, text and version go
    int32_t member_count_max;       // 32,767: "member" counts of cards are clamped to 0 .. this
};
const imps_cluster_limits* imps_cluster_limits_get(void);
// Replaces the bounds (null restores the defaults).
void imps_cluster_limits_set(const imps_cluster_limits* limits);

// Main tree.
imps_cluster_category* imps_cluster_category_parse(const char* text);
void imps_cluster_category_merge(imps_clusterlist* list, imps_cluster_category* tree);
void imps_cluster_category_other_last(imps_cluster_category** head);
void imps_cluster_category_dump(imps_agent* agent, const imps_cluster_category* node);
// Frees a node with all its children and following siblings.
void imps_cluster_category_free(imps_cluster_category* node);
int imps_cluster_category_count(const imps_cluster_category* node);

// PE tree and the PE category list (pe_extra of pe_params).
imps_cluster_category* imps_pe_cluster_category_root(imps_agent* agent);
// Inserts a path with its id; the list entry takes over `path` (an imps_malloc text), which is freed when the
// path is refused. 0, or -1 when refused.
int imps_pe_cluster_category_insert(imps_agent* agent, char* path, int32_t id);
imps_cluster_category* imps_pe_cluster_category_find(imps_agent* agent, const char* path);
void imps_pe_cluster_category_save(imps_stream* s, const imps_array* list);
void imps_pe_cluster_category_load(imps_agent* agent, imps_stream* s, imps_array* list);

imps_cluster_category* imps_get_first_cluster_category(imps_agent* agent);
imps_cluster_category* imps_pe_get_first_cluster_category(imps_agent* agent);
const char* imps_cluster_category_get_name(const imps_cluster_category* node);
int32_t imps_cluster_category_get_id(const imps_cluster_category* node);
imps_cluster_category* imps_cluster_category_get_next(const imps_cluster_category* node);
imps_cluster_category* imps_cluster_category_get_child(const imps_cluster_category* node);

}  // extern "C"
