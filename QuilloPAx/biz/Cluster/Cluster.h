// CCluster: the root of the groups UI. It follows login and logout, turns the core's group category tree into the
// tables the group windows use, runs the group and member actions that the menus ask for, each behind a question
// box, reports their results, and turns the core's group events into notices: a non-modal information box plus a
// pop-up at the screen edge whose click brings the box back. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TreeItem.h"
#include "QuilloPAx/biz/Cluster/ClusterItems.h"

#include <windows.h>

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <zqlib/ZqEvents.h>
#include <zqlib/ZqTypes.h>

class CAdminDeclarationDlg;
class CClusterTree;

class CCluster {
public:
    static CCluster& Instance();

    CCluster();
    virtual ~CCluster();
    CCluster(const CCluster&) = delete;
    CCluster& operator=(const CCluster&) = delete;

    // Connects LoadData to the login success (1020) and Clear to the logout (1040); once, at start-up.
    void ConnectSignals();
    // Loads the group controller and, when a panel is registered, builds the group tree in it.
    void LoadData();
    // Destroys the tree, clears the controller and forgets the requests in flight; their completions then do
    // nothing.
    void Clear();
    CClusterTree* GetTree() const { return m_tree.get(); }

    // The category table: id to display name, a sub-category as "category/sub-category"; false without a list.
    // An id already in the table keeps its entry.
    bool LoadCategories(std::map<std::wstring, std::wstring>& table);
    // Adds every entry of source to target with key and value swapped (the first id of a name wins).
    static bool InvertCategories(std::map<std::wstring, std::wstring>& target,
                                 const std::map<std::wstring, std::wstring>& source);

    // Actions, each asked first; declined: nothing is sent. DeleteGroup opens the delete window.
    void DeleteGroup(int32_t groupId, int32_t groupNumber, const std::wstring& name);
    void QuitGroup(int32_t groupId, int32_t groupNumber, const std::wstring& name);
    void DeleteMember(const TClusterInfo& member);
    void SetAdmin(const TClusterInfo& member);
    void CancelAdmin(const TClusterInfo& member);
    void TransferOwner(const TClusterInfo& member);
    // A command of the group tree's menus (its index in the command table) on copies of the selected nodes.
    void OnMenuCommand(int command, const std::vector<TreeItem>& selection);
    // Starts editing the label of the node's row in the group tree.
    void BeginEditNickname(const TreeItem& item);
    // Opens or raises the settings window of a group.
    void ShowGroupSettings(int32_t groupId);
    // Opens the group's web site in the browser; its address is never logged.
    void OpenGroupWebsite(int32_t groupId);
    // The contact of a member (a stranger is filed when nobody has the address); 0 for an unknown member.
    int32_t GetMemberContact(int32_t memberNumber);

    // The core's group events, after the group controller has seen the same record.
    void OnJoinResult(const _ZqApproveResultArgs& args);
    void OnGroupModified(const _ZqPGroupModifyArgs& args);
    void OnGroupInfoChanged(const _ZqPGroupChangedArgs& args);
    void OnMemberChanged(const _ZqPGroupMemberChangedArgs& args);
    // An application to join a group the user administers, and an invitation: their announcement windows.
    void OnJoinApplication(const _ZqApplyJoinPGroupArgs& args);
    void OnInvitation(const _ZqIviteJoinPGroupArgs& args);
    // Replaces the kept declaration by a new one for the group and shows it unasked; its window (null: none).
    HWND ShowAdminDeclaration(const std::wstring& number, const std::wstring& name, uint8_t identity);
    CAdminDeclarationDlg* GetDeclaration() const { return m_declaration.get(); }

    // Raises the pop-up for a notice box (unless the user's presence is 600) and remembers the box for its clicks.
    void ShowGroupNotice(int32_t groupId, const std::wstring& text, HWND box);
    // A click on a pop-up: restores and raises the box that its event value names; closed boxes are forgotten.
    void ShowRelativeWindow(const std::wstring& eventValue);

    int32_t GetNoticeCounter() const { return m_noticeCounter; }
    size_t GetNoticeWindowCount() const { return m_noticeWindows.size(); }

    // The texts of a formatted notice: "%s" is the group name and "%u" the group number, cut to 259 characters.
    static std::wstring FormatGroupText(const std::wstring& pattern, const std::wstring& name, uint32_t number);

    static constexpr const wchar_t* kCaption = L"Quillo企业版";
    // Bases of the member actions' result codes.
    static constexpr int32_t kRemoveMemberBase = 50222000;
    static constexpr int32_t kPermissionBase = 50202000;
    // The box of a failed member action over the owner (null: the main window): a known status of the request's
    // base as information, the group limit for a hand-over by a user in ten groups not his own, else a warning
    // with the code.
    static void ShowMemberResult(int32_t result, int32_t base, bool transfer, HWND owner = nullptr);

private:
    struct PendingQuit;

    static void OnQuitResult(_ZqAsyncArgs args);
    static void OnRemoveResult(_ZqAsyncArgs args);
    static void OnPermissionResult(_ZqAsyncArgs args);
    static void OnTransferResult(_ZqAsyncArgs args);

    bool Ask(const std::wstring& question);
    void SetPermission(const TClusterInfo& member, const std::wstring& question, int32_t permission, intptr_t context,
                       void (*completion)(_ZqAsyncArgs));
    // The notice box with the formatted text and its pop-up.
    void Notice(int32_t groupId, const std::wstring& pattern, const std::wstring& name, uint32_t number);
    void ForgetClosedNotices();

    int32_t m_agent = 0;
    std::unique_ptr<CClusterTree> m_tree;
    std::shared_ptr<CAdminDeclarationDlg> m_declaration;
    std::map<HWND, std::wstring> m_noticeWindows;
    int32_t m_noticeCounter = 0;
    std::set<std::shared_ptr<PendingQuit>> m_quits;
    boost::signals2::scoped_connection m_loginConnection;
    boost::signals2::scoped_connection m_logoutConnection;
    boost::signals2::scoped_connection m_noticeClicks;
};
