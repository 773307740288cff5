// Biz::ClusterChatData: a group chat's copy of its group (name, number, bulletin, counts, web address, the user's
// own member number) and of its members; it fills the page's member list and search results, runs the member
// search and the member actions the chat offers (remove, roles, hand-over, the own nickname, the bulletin), each
// asked first, their refusals shown over the chat window. It follows the group controller's changes of its group.
// Owned by its chat; UI thread only.
#pragma once

#include "QuilloPAx/UI/PortraitController.h"
#include "QuilloPAx/UI/group_chat_page.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zqlib/ZqTypes.h>

class TClusterInfo;

namespace Biz {

class ClusterChatDialog;

struct Group_member_data {
    int32_t member = 0;
    int32_t contactId = 0;
    uint8_t identity = 0;
    uint8_t online = 0;
    std::wstring name;
    std::wstring number;
};
using GroupMemberPtr = std::shared_ptr<Group_member_data>;

class ClusterChatData {
public:
    static constexpr uint8_t kNoIdentity = 255;

    explicit ClusterChatData(ClusterChatDialog* chat);
    ~ClusterChatData();
    ClusterChatData(const ClusterChatData&) = delete;
    ClusterChatData& operator=(const ClusterChatData&) = delete;

    // The first fill: group, members, portrait, caption, notice, owner controls, list and the group's events.
    void Load(int32_t groupId);
    // Reloads everything after a change of the group or a member; an active search runs again.
    void Refresh();
    bool LoadGroupInfo(int32_t groupId);
    void LoadMembers(int32_t groupId);
    std::wstring GetCaption() const;
    void FillMemberList();
    void FillSearchList();
    void UpdateOwnerControls();

    // The members matching the key in the engine's order; false without a match.
    bool Search(const std::wstring& key);
    void RefreshSearch();

    uint8_t GetMemberIdentity(int32_t member) const;
    int32_t GetMemberContactId(int32_t member) const;
    std::wstring GetMemberName(int32_t member) const;
    // "name (number) ", the number standing for an empty name; empty for an unknown member.
    std::wstring GetMemberDisplayName(int32_t member) const;
    GroupMemberPtr GetMyMember() const;
    std::wstring GetMyDisplayName() const { return GetMemberDisplayName(m_myMember); }
    int32_t GetMyMemberNumber() const { return m_myMember; }
    uint8_t GetMyIdentity() const { return GetMemberIdentity(m_myMember); }
    const std::wstring& GetWebsiteUrl() const { return m_website; }
    const std::wstring& GetBulletin() const { return m_bulletin; }
    int32_t GetGroupId() const { return m_groupId; }
    const std::vector<GroupMemberPtr>& GetMembers() const { return m_members; }
    const std::vector<GroupMemberPtr>& GetResults() const { return m_results; }

    // Each asks over the chat window first; declined: nothing is sent.
    void DeleteMember(int32_t member);
    // Kind 1 hands the group over, 2 makes an administrator, 3 takes the role back; other kinds do nothing.
    void SetMemberPermission(int32_t member, int kind);
    void SetMyNickname(const std::wstring& text);
    void SaveBulletin(const std::wstring& text);

private:
    void Fill(ns_quillo_ui::itree* list, const std::vector<GroupMemberPtr>& members,
              std::vector<std::shared_ptr<CltsterTreeLParamdata>>& rows);
    void ShowHeader();
    void LoadPortrait();
    void ConnectGroupEvents();
    bool Ask(const std::wstring& question) const;
    HWND Window() const;
    _ZqAsyncArgs Args() const;
    static GroupMemberPtr MakeMember(const TClusterInfo& item);
    static void OnRemoveResult(_ZqAsyncArgs args);
    static void OnPermissionResult(_ZqAsyncArgs args);
    static void OnTransferResult(_ZqAsyncArgs args);
    static void OnUpdateResult(_ZqAsyncArgs args);

    ClusterChatDialog* const m_chat;
    std::map<int32_t, GroupMemberPtr> m_memberMap;
    int32_t m_groupId = 0;
    int32_t m_myMember = 0;
    int32_t m_groupNumber = 0;
    std::wstring m_website;
    std::wstring m_name;
    std::wstring m_bulletin;
    int32_t m_memberCount = 0;
    int32_t m_onlineCount = 0;
    bool m_loaded = false;
    std::vector<GroupMemberPtr> m_members;
    CPortraitInfo m_portrait;
    std::vector<std::shared_ptr<CltsterTreeLParamdata>> m_memberRows;
    std::map<int32_t, GroupMemberPtr> m_resultMap;
    std::vector<std::shared_ptr<CltsterTreeLParamdata>> m_resultRows;
    std::vector<GroupMemberPtr> m_results;
    CPortraitController::Holder m_portraitConnection;
    boost::signals2::scoped_connection m_memberEvents;
    boost::signals2::scoped_connection m_groupEvents;
};

}  // namespace Biz
