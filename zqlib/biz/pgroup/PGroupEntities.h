// The entities of the personal-group model: a group (CPersonalGroup), one member of a group (CPGroupMember), a
// topic shown for a group (CPGroupTopic) and a node of the category tree (CPGroupCategory). All are held by shared
// ownership and live on the host thread; the manager (PGroupManager.h) fills and changes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/entity/OvtUri.h"
#include "zqlib/biz/entity/Participant.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {

// Participant kind of a personal group.
inline constexpr EParticipantType kParticipantPersonalGroup = 8;

// Identity of the user (or of a member) in a group.
enum EPGroupIdentity : uint8_t {
    PGroupIdentityInvited = 0,  // invited but not a member
    PGroupIdentityOwner = 1,    // super administrator
    PGroupIdentityAdmin = 2,
    PGroupIdentityMember = 3,
    PGroupIdentityApplying = 4,  // application waiting for approval
    PGroupIdentityRefused = 5,   // application refused
};

// Member-list states of a group.
enum EPGroupMemberListState : int32_t {
    PGroupMembersNotLoaded = 0,
    PGroupMembersLoading = 1,
    PGroupMembersLoaded = 2,
    PGroupMembersFailed = 6,
};

class CPGroupMember {
  public:
    explicit CPGroupMember(int32_t groupLocalId) : groupLocalId(groupLocalId) {}

    int32_t groupLocalId;
    int32_t localId = 0;  // 0 until the member enters a member list
    uint8_t identity = PGroupIdentityInvited;
    std::wstring nickname;          // the member's nickname in the group
    std::wstring platformNickname;  // "ovtnickname"
    std::wstring userId;
    std::wstring profileNickname;  // the nickname of the person's own profile
    std::wstring displayName;      // the user's local name for this contact, or the own group nickname
    int32_t t6svcid = -1;
    int32_t blocked = 0;
    COvtUri uri;
    bool online = false;
    bool t6svcidFlag = true;
};

using CPGroupMemberPtr = std::shared_ptr<CPGroupMember>;

class CPGroupTopic {
  public:
    void SetCreateDate(const std::wstring& text);
    void SetMemberUri(const std::wstring& text) { memberUri.Assign(text); }
    void SetTitle(const std::wstring& text) { title = text; }
    void SetUrl(const std::wstring& text) { url = text; }
    void SetId(const std::wstring& text) { id = text; }

    int32_t topicType = 1;
    int32_t value2 = 0;
    zqsys::TimeValue createDate;
    COvtUri memberUri;
    std::wstring title;
    std::wstring url;
    std::wstring id;
};

using CPGroupTopicPtr = std::shared_ptr<CPGroupTopic>;

class CPGroupCategory;
using CPGroupCategoryPtr = std::shared_ptr<CPGroupCategory>;

class CPGroupCategory {
  public:
    CPGroupCategory(std::wstring id, std::wstring value, CPGroupCategoryPtr parent)
        : id(std::move(id)), value(std::move(value)), parent(std::move(parent)) {}

    std::wstring id;
    std::wstring value;  // the text shown
    // Empty for a top-level node; held weakly, as the parent holds its children.
    std::weak_ptr<CPGroupCategory> parent;
    std::vector<CPGroupCategoryPtr> children;
};

class CPersonalGroup : public CParticipant {
  public:
    CPersonalGroup() { m_participantType = kParticipantPersonalGroup; }
    // A group known by its address and name (not yet in a model).
    CPersonalGroup(const std::wstring& uri, const std::wstring& name) : CPersonalGroup() {
        m_uri->Assign(uri);
        m_displayName = name;
    }

    const std::wstring& GetName() const { return m_displayName; }
    void SetName(const std::wstring& name) { m_displayName = name; }
    void SetUri(const std::wstring& text) { m_uri = std::make_shared<COvtUri>(text); }

    void SetCategory(const std::wstring& text) { category = text; }
    void SetTags(const std::wstring& text) { tags = text; }
    void SetIntroduce(const std::wstring& text) { introduce = text; }
    void SetBulletin(const std::wstring& text) { bulletin = text; }
    void SetPortraitDownloadUrl(const std::wstring& text) { portraitDownloadUrl = text; }
    void SetGroupNickname(const std::wstring& text) { groupNickname = text; }

    // The first member (in list order) that matches exactly; empty when none.
    CPGroupMemberPtr FindMemberByUri(const std::wstring& uri) const;
    CPGroupMemberPtr FindMemberByNumber(const std::wstring& number) const;
    CPGroupMemberPtr FindMemberByUserId(const std::wstring& userId) const;
    CPGroupMemberPtr FindMemberById(int32_t localId) const;
    // Removes the entry holding that same member object; an empty or absent member changes nothing.
    void RemoveMember(const CPGroupMemberPtr& member);
    // Joined: the own identity is none of invited, applying and refused.
    bool IsMember() const {
        return identity != PGroupIdentityInvited && identity != PGroupIdentityApplying &&
               identity != PGroupIdentityRefused;
    }

    int32_t unreadCount = 0;
    std::wstring category;
    std::wstring tags;
    std::wstring introduce;
    std::wstring bulletin;
    std::wstring activity = L"0";
    std::wstring rank = L"0";
    std::wstring maxRank;
    std::wstring statusCode;  // the last status a group-info answer or subscription result gave
    std::wstring portraitUploadUrl;
    std::wstring portraitDownloadUrl;
    int32_t portraitCrc = 0;
    int32_t currentMemberCount = 0;
    int32_t onlineMemberCount = 0;
    int32_t memberLimit = 0;
    bool searchable = true;
    uint8_t membersMayInvite = 1;
    uint8_t identity = PGroupIdentityOwner;  // the signed-in user's role
    uint8_t joinApprovalType = 3;
    int32_t groupType = 1;
    zqsys::TimeValue createTime;
    zqsys::TimeValue destroyTime;
    std::wstring groupNickname;  // the user's nickname in this group
    bool smsReceivePolicy = true;
    bool strangerConversationEnabled = true;
    bool showTopicNotices = true;
    uint8_t messageReceivePolicy = 1;
    std::vector<CPGroupMemberPtr> members;  // in the order they entered the group
    std::wstring memberListMajorVersion;
    std::wstring memberListMinorVersion;
    int32_t memberListState = PGroupMembersNotLoaded;
    std::map<std::wstring, CPGroupTopicPtr> recommendedTopics;
    std::map<std::wstring, CPGroupTopicPtr> otherTopics;
    int32_t localId = 0;  // 0 until the group enters the model
};

using CPersonalGroupPtr = std::shared_ptr<CPersonalGroup>;
using PersonalGroups = std::vector<CPersonalGroupPtr>;

}  // namespace zqbiz
