// The control kinds by layout name: their kind number and the kind-specific children (<item>, <column>,
// <section>) a layout may give them. The item controls (tree, list, drawer, spin) join this table.
#pragma once

#include <string>

namespace quilloui {

struct KindInfo {
    const char* name;
    int kind;
    bool items;
    bool columns;
    bool sections;
    bool container;  // holds child controls
};

// Null for an unknown kind name.
const KindInfo* FindKind(const std::string& name);

}  // namespace quilloui
