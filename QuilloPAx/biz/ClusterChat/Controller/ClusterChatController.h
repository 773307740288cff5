// Biz::CClusterChatController: the group chats, at most one per group id. It opens or raises a chat, routes the
// core's group messages and send failures to the chat of their group (a message opens a minimised chat when the
// user's message policy for the group allows it, flashes it and asks the container for the group sound), and
// closes chats when their group goes away or the user logs out. Made by the groups module at start-up. UI thread
// only.
#pragma once

#include <windows.h>

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Biz {

class ClusterChatDialog;

class IClusterController {
public:
    virtual ~IClusterController() = default;
    virtual std::shared_ptr<ClusterChatDialog> OpenClusterChat(int32_t groupId, bool smsMode, bool startMinimised) = 0;
    virtual void RemoveClusterChat(int32_t groupId) = 0;
    virtual void CloseAllClusterChats() = 0;
    virtual std::shared_ptr<ClusterChatDialog> FindClusterChat(int32_t groupId) = 0;
};

class CClusterChatController : public IClusterController {
public:
    static CClusterChatController& Instance();

    CClusterChatController();
    ~CClusterChatController() override;
    CClusterChatController(const CClusterChatController&) = delete;
    CClusterChatController& operator=(const CClusterChatController&) = delete;

    // Opens the group's chat or takes the open one; shown and raised unless minimised is asked for; null when the
    // window cannot be built.
    std::shared_ptr<ClusterChatDialog> OpenClusterChat(int32_t groupId, bool smsMode, bool startMinimised) override;
    // Forgets the chat; it goes on the next turn of the loop (its window's end is still running in it).
    void RemoveClusterChat(int32_t groupId) override;
    // Asks every chat window to close; each entry goes when its window reports its end.
    void CloseAllClusterChats() override;
    std::shared_ptr<ClusterChatDialog> FindClusterChat(int32_t groupId) override;
    std::shared_ptr<ClusterChatDialog> FindByWindow(HWND window) const;
    size_t Count() const { return m_chats.size(); }

    // Whether the group is one of the user's personal groups.
    bool HaveCLuster(int32_t groupId);
    void GroupMessageReceive(const boost::any& value);
    void OnPGroupSendMessageFailed(const boost::any& value);
    void OnPGroupModified(const boost::any& value);

private:
    std::map<int32_t, std::shared_ptr<ClusterChatDialog>> m_chats;
    // Chats whose windows ended, released on a later turn.
    std::vector<std::shared_ptr<ClusterChatDialog>> m_closing;
    boost::signals2::scoped_connection m_logout;
    boost::signals2::scoped_connection m_received;
    boost::signals2::scoped_connection m_failed;
    boost::signals2::scoped_connection m_modified;
};

}  // namespace Biz
