// TContactGroup: one contact group of the contact list with its members, kept sorted and counted by the
// contact controller, which also sets the id and the name directly. Contact groups are always top-level.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TBaseGroupData.h"

class TContactGroup : public TBaseGroupData {
public:
    TContactGroup() = default;

    Members* GetMembers() override { return &m_members; }
    int32_t GetId() const override { return m_id; }
    const std::wstring* GetName() const override { return &m_name; }
    int32_t GetOnlineCount() const override { return m_onlineCount; }
    void ResetOnlineCount() override { m_onlineCount = 0; }
    void IncOnlineCount() override { ++m_onlineCount; }
    void DecOnlineCount() override { --m_onlineCount; }

    int32_t m_id = 0;
    std::wstring m_name;
    Members m_members;
    int32_t m_onlineCount = 0;
};
