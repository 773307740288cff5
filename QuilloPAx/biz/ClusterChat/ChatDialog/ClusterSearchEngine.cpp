/*
 * Supplies the group member search with the group controller's contacts, or an empty map while
 * there is no controller, ordered by the controller's member comparison.
 */
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterSearchEngine.h"

#include "QuilloPAx/biz/Cluster/ClusterController.h"

const ContactItemMap& CClusterSearchEngine::GetSource() const {
    static const ContactItemMap none;
    const CClusterController* controller = CClusterController::Instance();
    return controller ? controller->GetContactMap() : none;
}

CSearchEngine::Comparator CClusterSearchEngine::GetComparator() const { return &CClusterController::CompareMembers; }
