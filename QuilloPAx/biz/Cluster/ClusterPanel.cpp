/*
 * Holds the one panel pointer in a function-local static: null until Set, and null again after
 * Set(nullptr).
 */
#include "QuilloPAx/biz/Cluster/ClusterPanel.h"

namespace ClusterPanel {
namespace {

IClusterPanel*& Registered() {
    static IClusterPanel* panel = nullptr;
    return panel;
}

}  // namespace

IClusterPanel* Get() { return Registered(); }

void Set(IClusterPanel* panel) { Registered() = panel; }

}  // namespace ClusterPanel
