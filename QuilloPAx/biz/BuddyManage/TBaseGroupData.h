// TBaseGroupData: the base of every group item of the trees, the contact groups here and the group lists of
// the groups UI. Items are shared by the controller's group list and the tree nodes. UI thread only.
#pragma once

#include "QuilloPAx/search/TBaseContactData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The two fixed groups of the contact list, and the parent id of a top-level group (also the answer of a
// group lookup that finds nothing).
constexpr int32_t kUngroupedGroupId = -1002;  // "未分组": contacts without a group
constexpr int32_t kStrangerGroupId = -1001;   // "陌生人": chat friends and contacts not on the list
constexpr int32_t kNoParentGroupId = -1000;

class TBaseGroupData {
public:
    using Members = std::vector<TBaseContactDataPtr>;

    TBaseGroupData() = default;
    TBaseGroupData(const TBaseGroupData&) = delete;
    TBaseGroupData& operator=(const TBaseGroupData&) = delete;
    virtual ~TBaseGroupData();

    virtual Members* GetMembers() = 0;
    virtual int32_t GetId() const = 0;
    virtual const std::wstring* GetName() const = 0;
    virtual int32_t GetParentId() const { return kNoParentGroupId; }
    // The members that count as online; the base keeps no count.
    virtual int32_t GetOnlineCount() const { return 0; }
    virtual void ResetOnlineCount() {}
    virtual void IncOnlineCount() {}
    virtual void DecOnlineCount() {}
};

using TBaseGroupDataPtr = std::shared_ptr<TBaseGroupData>;
