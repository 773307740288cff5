#include "QuilloPAx/biz/Cluster/ClusterSettingController.h"

#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/biz/Cluster/ClusterSetting.h"

#include <vector>

CClusterSettingController& CClusterSettingController::Instance() {
    static CClusterSettingController controller;
    return controller;
}

CClusterSettingController::CClusterSettingController() {
    m_logout = MsgMgr::Connect(
        LOGOUT_MSG, [this](unsigned long, boost::any) { CloseAll(); }, -1);
}

std::shared_ptr<CClusterSetting> CClusterSettingController::OpenSetting(int32_t groupId) {
    if (const auto open = Find(groupId)) {
        open->BringToFront();
        return open;
    }
    auto setting = std::make_shared<CClusterSetting>();
    // A window that cannot be filled leaves no entry, so that a later open tries again.
    if (!setting->Init(groupId)) return nullptr;
    m_settings[groupId] = setting;
    return setting;
}

void CClusterSettingController::RemoveSetting(int32_t groupId) {
    const auto found = m_settings.find(groupId);
    if (found == m_settings.end()) return;
    // The window's own call (its end) is still running in these objects: they go on the next turn.
    std::shared_ptr<CClusterSetting> going = std::move(found->second);
    m_settings.erase(found);
    MsgMgr::PostSignal([going]() mutable { going.reset(); });
}

void CClusterSettingController::CloseAll() {
    // Each window's end removes its entry while the walk goes on: walk a copy.
    std::vector<std::shared_ptr<CClusterSetting>> open;
    for (const auto& [id, setting] : m_settings) open.push_back(setting);
    for (const auto& setting : open) setting->Close();
    m_settings.clear();
}

std::shared_ptr<CClusterSetting> CClusterSettingController::Find(int32_t groupId) const {
    const auto found = m_settings.find(groupId);
    return found == m_settings.end() ? nullptr : found->second;
}
