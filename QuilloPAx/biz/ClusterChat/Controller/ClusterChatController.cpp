/*
 * Keeps the open group chats in a map by group id and connects the core's signals to them. An
 * incoming message is checked against the user's group list and message policy, then goes to the
 * chat that OpenClusterChat finds or builds. Closing takes two steps: CloseWindow asks a window to
 * end, and RemoveClusterChat then takes the entry out of the map. The removed chat waits in
 * m_closing, because code of its window may still be running in it.
 */
#include "QuilloPAx/biz/ClusterChat/Controller/ClusterChatController.h"

#include "QuilloPAx/Main/util/CoreLink.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/MsgValues.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/FlashWindow.h"
#include "QuilloPAx/biz/Cluster/ClusterHost.h"
#include "QuilloPAx/biz/ClusterChat/ChatDialog/ClusterChatDialog.h"

#include <zqlib/ZqPGroup.h>

#include <vector>

namespace Biz {

CClusterChatController& CClusterChatController::Instance() {
    static CClusterChatController controller;
    return controller;
}

CClusterChatController::CClusterChatController() {
    // The handlers capture this, so the connections are scoped members. They are declared after
    // the chat containers and therefore disconnect before those are destroyed.
    m_logout = MsgMgr::Connect(LOGOUT_MSG, [this](unsigned long, boost::any) { CloseAllClusterChats(); }, 0);
    m_received = MsgMgr::Connect(
        PGROUP_MESSAGE_RECEIVED_MSG, [this](unsigned long, boost::any value) { GroupMessageReceive(value); }, 0);
    m_failed = MsgMgr::Connect(
        PGROUP_MESSAGE_SEND_FAILED_MSG, [this](unsigned long, boost::any value) { OnPGroupSendMessageFailed(value); },
        0);
    m_modified = MsgMgr::Connect(PGROUP_MODIFIED_MSG, [this](unsigned long, boost::any value) { OnPGroupModified(value); },
                                 0);
}

CClusterChatController::~CClusterChatController() = default;

std::shared_ptr<ClusterChatDialog> CClusterChatController::OpenClusterChat(int32_t groupId, bool smsMode,
                                                                           bool startMinimised) {
    ZQLOG_TRACE(L"zq_pgroup_handle_t = %d", groupId);
    m_closing.clear();
    std::shared_ptr<ClusterChatDialog> chat = FindClusterChat(groupId);
    if (!chat) {
        chat = std::make_shared<ClusterChatDialog>();
        // The chat enters the map after Create succeeds. A failed one is freed on return, and the
        // next call for the group tries again.
        if (!chat->Create(groupId, startMinimised)) {
            ZQLOG_ERROR(L"the chat of group %d cannot be built", groupId);
            return nullptr;
        }
        m_chats[groupId] = chat;
    }
    // With startMinimised an open chat stays as it is, so a message arriving for it does not raise
    // its window.
    if (!startMinimised) {
        if (HWND window = chat->GetWindowHandle()) {
            ShowWindow(window, SW_SHOWNORMAL);
            BringWindowToTop(window);
        }
    }
    // The flag can switch SMS mode on but not off: false leaves an open chat in its present mode.
    if (smsMode) chat->SetSmsMode(true);
    return chat;
}

void CClusterChatController::RemoveClusterChat(int32_t groupId) {
    const auto found = m_chats.find(groupId);
    if (found == m_chats.end()) return;
    // Take the reference before the erase. Erasing alone could drop the last one and destroy the
    // chat inside its own window's end.
    m_closing.push_back(std::move(found->second));
    m_chats.erase(found);
    // Without a message window the chats that went wait for the next open.
    MsgMgr::PostSignal([this] { m_closing.clear(); });
}

void CClusterChatController::CloseAllClusterChats() {
    // Each window's end removes its entry while the walk goes on: walk a copy.
    std::vector<std::shared_ptr<ClusterChatDialog>> open;
    for (const auto& [id, chat] : m_chats) open.push_back(chat);
    for (const auto& chat : open) chat->CloseWindow();
}

std::shared_ptr<ClusterChatDialog> CClusterChatController::FindClusterChat(int32_t groupId) {
    const auto found = m_chats.find(groupId);
    return found == m_chats.end() ? nullptr : found->second;
}

std::shared_ptr<ClusterChatDialog> CClusterChatController::FindByWindow(HWND window) const {
    // A null handle is refused up front, since it would match a chat that has no window.
    if (!window) return nullptr;
    for (const auto& [id, chat] : m_chats)
        if (chat->GetWindowHandle() == window) return chat;
    return nullptr;
}

bool CClusterChatController::HaveCLuster(int32_t groupId) {
    _ZqPGroupList* list = ZqQueryPGroupList(Util::CoreCurrentAgent());
    if (!list) return false;
    ZQLOG_TRACE(L"Call ZqQueryPGroupList Info: totalClusterCount = %d", list->count);
    bool found = false;
    // The loop ends through its condition instead of returning from inside, so the list is freed
    // on the found path too.
    for (int32_t i = 0; i < list->count && !found; ++i) found = list->items[i].groupHandle == groupId;
    ZqFreePGroupList(list);
    return found;
}

void CClusterChatController::GroupMessageReceive(const boost::any& value) {
    // The pointer form of any_cast gives null for another type where the reference form would
    // throw.
    const auto* message = boost::any_cast<MsgValue::PGroupMessageReceived>(&value);
    if (!message) {
        ZQLOG_WARNING(L"a group message of another type is dropped");
        return;
    }
    const int32_t groupId = boost::get<0>(*message);
    const int32_t member = boost::get<1>(*message);
    if (!HaveCLuster(groupId)) {
        ZQLOG_ERROR(L"Can't Find This Clutster.");
        ZQLOG_ERROR(L"GroupMessageReceive:(group = %d, member = %d, message = %ls)", groupId, member,
                    L"**丢弃群消息**");
        return;
    }
    ZQLOG_TRACE(L"GroupMessageReceive:(group = %d, member = %d, message = %ls)", groupId, member, L"**群会话消息**");
    // A group without the user's record accepts the message.
    bool accepted = true;
    if (groupId != 0) {
        if (_ZqPGroupPersonalInfo* personal = ZqQueryPGroupPersonalInfo(Util::CoreCurrentAgent(), groupId)) {
            accepted = personal->msgPolicy == 1;
            ZqFreePGroupPersonalInfo(personal);
        }
    }
    // The policy decides about opening a chat, not about showing the message. With msgPolicy 2 and
    // no open chat the message is dropped here; with the chat already open it is shown all the
    // same.
    if (!FindClusterChat(groupId) && !accepted) return;
    const std::shared_ptr<ClusterChatDialog> chat = OpenClusterChat(groupId, false, true);
    if (!chat) return;
    FlashWindowIfInactive(chat->GetWindowHandle());
    chat->ShowReceivedMessage(*message);
    if (chat->IsMinimized()) ClusterHost::FireCommonEvent(2, L"ClusterMsgSound");
}

void CClusterChatController::OnPGroupSendMessageFailed(const boost::any& value) {
    const auto* failure = boost::any_cast<MsgValue::PGroupMessageSendFailed>(&value);
    if (!failure) {
        ZQLOG_WARNING(L"a group send failure of another type is dropped");
        return;
    }
    const int32_t groupId = boost::get<0>(*failure);
    ZQLOG_TRACE(L"GroupMessageReceive:(group = %d, error = %ls, message = %ls)", groupId, boost::get<2>(*failure),
                L"**群会话消息发送失败**");
    // A failure does not open a chat: if the group's chat has been closed meanwhile, the log line
    // above is its one trace.
    if (const std::shared_ptr<ClusterChatDialog> chat = FindClusterChat(groupId)) chat->ShowSendFailed(*failure);
}

void CClusterChatController::OnPGroupModified(const boost::any& value) {
    const auto* args = boost::any_cast<MsgValue::PGroupModified>(&value);
    if (!args || args->group == 0) return;
    // Deleted by its owner (2), left (3) or removed from it (4): the chat closes.
    if (args->type < 2 || args->type > 4) return;
    // The local reference keeps the chat alive through CloseWindow, even if its map entry is
    // removed during the call.
    if (const std::shared_ptr<ClusterChatDialog> chat = FindClusterChat(args->group)) chat->CloseWindow();
}

}  // namespace Biz
