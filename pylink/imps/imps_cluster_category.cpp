/*
 * Builds and edits category trees made of child and sibling links, in two families that share one
 * node type and one set of limits. The main family is parsed from text into a detached tree, which
 * merge then moves into a cluster list. The PE family hangs under a root node in list 2 and grows
 * through insert, which also records id and path in the agent's list; save writes such a list out,
 * and load rebuilds tree and list from the stream. Merge and insert count the existing nodes
 * afresh, so no running total has to be kept in step.
 */
#include "pylink/imps/imps_cluster_category.h"

#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_lookup.h"
#include "pylink/imps/imps_util.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr imps_cluster_limits kDefaults = {
    2000,   // clusters_per_list
    10000,  // members_per_cluster
    1000,   // messages_per_cluster
    1000,   // search_items
    4096,   // category_nodes
    8,      // pe_category_depth
    255,    // main_path_bytes
    31,     // pe_component_bytes
    65535,  // category_text_bytes: the largest text the parameters file carries
    32767,  // member_count_max
};
// One set of bounds for the whole process. A change applies to later calls and does not trim trees
// that are already built.
imps_cluster_limits g_limits = kDefaults;

constexpr char kOther[] = "其他";
constexpr char kPeRoot[] = "dummy";

// Sets only name and depth. The tree walks read next and child of a fresh node, so they depend on
// imps_malloc handing out zeroed memory.
imps_cluster_category* NewNode(const char* name, int32_t depth) {
    auto* node = static_cast<imps_cluster_category*>(imps_malloc(sizeof(imps_cluster_category)));
    if (node != nullptr) {
        imps_str_set(&node->name, name);
        node->depth = depth;
    }
    return node;
}

// Finds a node among the siblings (case-insensitively for the main tree, exactly for the PE tree), or appends
// one while the budget allows.
imps_cluster_category* FindOrAppend(imps_cluster_category** head, const std::string& name, int32_t depth,
                                    bool exact, int* budget) {
    // Points at the link, not at the node. When the loop ends without a match, it is the null link
    // where the new node belongs, whether that is the head or the last sibling's next.
    imps_cluster_category** at = head;
    for (; *at != nullptr; at = &(*at)->next) {
        const char* n = imps_str((*at)->name);
        if (exact ? std::strcmp(n, name.c_str()) == 0 : strcasecmp(n, name.c_str()) == 0) {
            (*at)->depth = depth;
            return *at;
        }
    }
    // A match above costs nothing, so known names are still found with a budget of 0 and only new
    // ones are refused.
    if (*budget <= 0) {
        return nullptr;
    }
    *at = NewNode(name.c_str(), depth);
    if (*at != nullptr) {
        --*budget;
    }
    return *at;
}

// Looks the root up without creating it, unlike imps_pe_cluster_category_root, so a search does
// not change the list.
imps_cluster_category* PeRoot(imps_agent* agent) {
    imps_clusterlist* list = imps_agent_clusterlist(agent, 2);
    return list != nullptr ? list->categories : nullptr;
}

// Splits a PE path at "/" into its components; false when a component is too long or the path too deep.
bool PeComponents(const char* path, std::vector<std::string>* out) {
    std::string rest = imps_str(path);
    size_t start = 0;
    // The <= lets a path ending in a slash yield an empty last component: for "a/" start becomes
    // 2, equal to the size, and the result is "a" and "". An empty path gives one empty component.
    while (start <= rest.size()) {
        const size_t slash = rest.find('/', start);
        const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (static_cast<int>(part.size()) > g_limits.pe_component_bytes) {
            return false;
        }
        out->push_back(part);
        // Tested after the push, so with a limit of 8 the ninth component fails the path. On false
        // the vector still holds what was read so far and must not be used.
        if (static_cast<int>(out->size()) > g_limits.pe_category_depth) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

}  // namespace

extern "C" {

// Hands out the live global, so a pointer kept by a caller shows later changes of the limits.
const imps_cluster_limits* imps_cluster_limits_get(void) { return &g_limits; }
void imps_cluster_limits_set(const imps_cluster_limits* limits) { g_limits = limits != nullptr ? *limits : kDefaults; }

// Siblings are handled by the loop and children by recursion, so stack use grows with the depth of
// the tree and not with its width.
void imps_cluster_category_free(imps_cluster_category* node) {
    while (node != nullptr) {
        imps_cluster_category* next = node->next;
        imps_cluster_category_free(node->child);
        imps_str_free(&node->name);
        imps_free(node);
        node = next;
    }
}

// Following siblings are counted too. To count a single subtree, the caller has to clear
// node->next first, as merge does.
int imps_cluster_category_count(const imps_cluster_category* node) {
    int n = 0;
    for (; node != nullptr; node = node->next) {
        n += 1 + imps_cluster_category_count(node->child);
    }
    return n;
}

imps_cluster_category* imps_cluster_category_parse(const char* text) {
    imps_cluster_category* head = nullptr;
    int budget = g_limits.category_nodes;
    const std::string all = imps_str(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string path = all.substr(start, end - start);
        start = end + 1;
        // Longer paths than the service ever sends are skipped whole rather than cut into another category.
        if (path.empty() || static_cast<int>(path.size()) > g_limits.main_path_bytes) {
            continue;
        }
        imps_debug("imps_cluster_category_new %s\n", path.c_str());
        const size_t slash = path.find('/');
        // Without a slash, substr takes the whole path as the top name. With one, everything after
        // the first slash names a single child, which keeps the tree at two levels: "A/B/C" gives
        // A with the child "B/C".
        imps_cluster_category* top = FindOrAppend(&head, path.substr(0, slash), 1, false, &budget);
        if (top == nullptr) {
            continue;
        }
        imps_debug("child->name = %s\n", top->name);
        if (slash != std::string::npos) {
            imps_cluster_category* child = FindOrAppend(&top->child, path.substr(slash + 1), 2, false, &budget);
            if (child != nullptr) {
                imps_debug("child->name = %s\n", child->name);
            }
        }
    }
    return head;
}

// Takes over the tree: its nodes end up in the list or are freed, so the caller must not use the
// pointer afterwards.
void imps_cluster_category_merge(imps_clusterlist* list, imps_cluster_category* tree) {
    if (list == nullptr) {
        imps_cluster_category_free(tree);
        return;
    }
    int budget = g_limits.category_nodes - imps_cluster_category_count(list->categories);
    while (tree != nullptr) {
        imps_cluster_category* node = tree;
        tree = tree->next;
        // Cutting the node off makes the count below cover just its own subtree and keeps the free
        // calls from taking the remaining siblings along.
        node->next = nullptr;
        const int size = imps_cluster_category_count(node);
        imps_cluster_category* same = list->categories;
        while (same != nullptr && std::strcmp(imps_str(same->name), imps_str(node->name)) != 0) {
            same = same->next;
        }
        if (same != nullptr) {
            // The top node exists already, so only its children cost budget: a node with 3
            // children has size 4 and needs 3 here, but 4 as a new category. Children that do not
            // fit are dropped together.
            if (size - 1 <= budget) {
                imps_cluster_category** tail = &same->child;
                while (*tail != nullptr) {
                    tail = &(*tail)->next;
                }
                *tail = node->child;
                // The children belong to the list's node now; without this line, freeing the
                // emptied node would free them as well.
                node->child = nullptr;
                budget -= size - 1;
            }
            imps_cluster_category_free(node);
            continue;
        }
        if (size > budget) {
            imps_cluster_category_free(node);
            continue;
        }
        imps_cluster_category** tail = &list->categories;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = node;
        budget -= size;
    }
}

void imps_cluster_category_other_last(imps_cluster_category** head) {
    if (head == nullptr || *head == nullptr) {
        return;
    }
    for (imps_cluster_category* n = *head; n != nullptr; n = n->next) {
        imps_cluster_category_other_last(&n->child);
    }
    imps_cluster_category* other = *head;
    while (other != nullptr && std::strcmp(imps_str(other->name), kOther) != 0) {
        other = other->next;
    }
    if (other == nullptr || other->next == nullptr) {
        return;
    }
    // "其他" moves to the end; the other categories keep their order.
    imps_cluster_category** at = head;
    // Unlinking through the link also covers the case where the moved node is the head. Since it
    // has a successor here, the link is not null afterwards and the walk to the last node can
    // start from it. A, 其他, B, C ends as A, B, C, 其他.
    while (*at != other) {
        at = &(*at)->next;
    }
    *at = other->next;
    imps_cluster_category* last = *at;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = other;
    other->next = nullptr;
}

void imps_cluster_category_dump(imps_agent* agent, const imps_cluster_category* node) {
    for (; node != nullptr; node = node->next) {
        // The depth serves as the field width for an empty string, which prints that many spaces.
        // Values outside 1 to 15 get no indent, but the real depth is still printed in brackets.
        const int depth = node->depth > 0 && node->depth < 16 ? node->depth : 0;
        imps_agent_log(agent, "%*s%s(%d)\n", depth, "", imps_str(node->name), node->depth);
        imps_cluster_category_dump(agent, node->child);
    }
}

imps_cluster_category* imps_pe_cluster_category_root(imps_agent* agent) {
    imps_clusterlist* list = imps_agent_clusterlist(agent, 2);
    if (list == nullptr) {
        return nullptr;
    }
    if (list->categories == nullptr) {
        list->categories = NewNode(kPeRoot, 0);
    }
    return list->categories;
}

int imps_pe_cluster_category_insert(imps_agent* agent, char* path, int32_t id) {
    imps_cluster_category* root = imps_pe_cluster_category_root(agent);
    std::vector<std::string> parts;
    if (root == nullptr || path == nullptr || !PeComponents(path, &parts)) {
        imps_free(path);
        return -1;
    }
    int budget = g_limits.category_nodes - imps_cluster_category_count(root);
    imps_cluster_category* node = root;
    // Descends one level per component and creates what is absent. Inserting a known path again
    // adds no nodes and overwrites the id of its last one.
    for (const std::string& part : parts) {
        node = FindOrAppend(&node->child, part, 0, true, &budget);
        if (node == nullptr) {
            imps_free(path);
            return -1;
        }
    }
    node->id = id;
    imps_array* list = &agent->pe_params.pe_extra;
    auto* entry = static_cast<imps_category_entry*>(imps_malloc(sizeof(imps_category_entry)));
    // The array is created on the first insert. Until the push has succeeded the path still
    // belongs to this function, so each failure exit frees it.
    if (entry == nullptr || (!imps_array_is_created(list) && imps_array_init(list, 32) != 0) ||
        imps_array_push(list, entry) == 0) {
        imps_free(entry);
        imps_free(path);
        return -1;
    }
    entry->path = path;
    entry->id = id;
    return 0;
}

// Applies the same splitting and limits as insert, so a path that insert would refuse for its form
// is not found here either. Names must match byte for byte on each level.
imps_cluster_category* imps_pe_cluster_category_find(imps_agent* agent, const char* path) {
    imps_cluster_category* node = PeRoot(agent);
    std::vector<std::string> parts;
    if (node == nullptr || path == nullptr || !PeComponents(path, &parts)) {
        return nullptr;
    }
    for (const std::string& part : parts) {
        imps_cluster_category* child = node->child;
        while (child != nullptr && std::strcmp(imps_str(child->name), part.c_str()) != 0) {
            child = child->next;
        }
        if (child == nullptr) {
            return nullptr;
        }
        node = child;
    }
    return node;
}

void imps_pe_cluster_category_save(imps_stream* s, const imps_array* list) {
    if (list == nullptr || !imps_array_is_created(list)) {
        return;
    }
    // The order is count, then id and path for each entry; load reads in this order, so the two
    // must change together.
    imps_stream_put_u32(s, static_cast<uint32_t>(list->count));
    for (int i = 0; i < list->count; ++i) {
        const auto* entry = static_cast<const imps_category_entry*>(imps_array_get(list, i));
        imps_stream_put_u32(s, static_cast<uint32_t>(entry->id));
        imps_stream_put_string(s, entry->path);
    }
}

void imps_pe_cluster_category_load(imps_agent* agent, imps_stream* s, imps_array* list) {
    const uint32_t count = imps_stream_get_u32(s);
    imps_clusterlist* pe = imps_agent_clusterlist(agent, 2);
    if (pe != nullptr) {
        imps_cluster_category_free(pe->categories);
        pe->categories = NewNode(kPeRoot, 0);
    }
    // Old entries have to go before the refill, because insert appends. It appends to the agent's
    // pe_extra, whichever array was passed as list.
    imps_category_map_reset(list);
    // The count comes from the file: stop at its end, and the node bound stops a runaway list.
    for (uint32_t i = 0; i < count && !imps_stream_eof(s); ++i) {
        // Read in a statement of its own because the order in which call arguments are evaluated
        // is not fixed, and the id precedes the path in the stream. Insert then takes over the
        // path text.
        const int32_t id = static_cast<int32_t>(imps_stream_get_u32(s));
        imps_pe_cluster_category_insert(agent, imps_stream_get_string(s), id);
    }
}

imps_cluster_category* imps_get_first_cluster_category(imps_agent* agent) {
    imps_clusterlist* list = imps_agent_clusterlist(agent, 1);
    return list != nullptr ? list->categories : nullptr;
}

// Skips the root, which is only a holder, and starts at its first real category.
imps_cluster_category* imps_pe_get_first_cluster_category(imps_agent* agent) {
    imps_cluster_category* root = PeRoot(agent);
    return root != nullptr ? root->child : nullptr;
}

const char* imps_cluster_category_get_name(const imps_cluster_category* n) { return n != nullptr ? n->name : nullptr; }
int32_t imps_cluster_category_get_id(const imps_cluster_category* n) { return n != nullptr ? n->id : 0; }
imps_cluster_category* imps_cluster_category_get_next(const imps_cluster_category* n) {
    return n != nullptr ? n->next : nullptr;
}
imps_cluster_category* imps_cluster_category_get_child(const imps_cluster_category* n) {
    return n != nullptr ? n->child : nullptr;
}

}  // extern "C"
