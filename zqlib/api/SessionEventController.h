// CSessionEventController: the agent's event controller. It keeps the host's two tables of event functions and
// turns the managers' signals into calls of them on the host thread, the agent id first and the values
// flattened into the records of the exported interface. The adapters connect once, on the first registration,
// through scoped connections; registering again only replaces the functions, so every event arrives once. An
// adapter whose slot is null converts nothing; once the agent's deletion has begun no slot is called. The
// controller is attached to the agent's CAccountManager, which destroys it in its member's turn. Host thread only.
#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/ZqEvents.h"
#include "zqlib/ZqLogon.h"
#include "zqlib/biz/core/EventController.h"

namespace zqbiz {
class CAccountManager;
class CImDialog;
class CImMessage;
class CSession;
}  // namespace zqbiz

namespace zqapi {

class CSessionEventController : public zqbiz::IAgentEventController {
  public:
    CSessionEventController(int32_t agentId, zqbiz::CSession* session);
    ~CSessionEventController() override;
    CSessionEventController(const CSessionEventController&) = delete;
    CSessionEventController& operator=(const CSessionEventController&) = delete;

    // Stores the functions and connects the adapters when they are not connected yet.
    void RegisterSession(zqbiz::CAccountManager& manager, const _ZqSessionEventHandlers& handlers);
    void RegisterPGroup(zqbiz::CAccountManager& manager, const _ZqPGroupEventHandlers& handlers);

    // The hook a logon handed over (kept for the agent, never called).
    void SetLogonHook(ZqLogonHook hook) { m_logonHook = hook; }
    ZqLogonHook GetLogonHook() const { return m_logonHook; }

    const _ZqSessionEventHandlers& SessionHandlers() const { return m_session; }
    const _ZqPGroupEventHandlers& PGroupHandlers() const { return m_pgroup; }

    // How many events the adapters converted so far, process-wide (a null slot converts nothing).
    static uint64_t ConversionCount();

  private:
    void Connect(zqbiz::CAccountManager& manager);
    // The adapters of the contact manager; of the conversation manager; of voice chats, weather, files, system
    // messages and portraits.
    void ConnectContacts(zqbiz::CAccountManager& manager);
    void ConnectChats(zqbiz::CAccountManager& manager);
    void ConnectServices(zqbiz::CAccountManager& manager);
    // The adapters of the personal-group table (slots 0 to 14 and 16); of its notices (slots 7 to 14 and 16).
    void ConnectPGroup(zqbiz::CAccountManager& manager);
    void ConnectPGroupNotices(zqbiz::CAccountManager& manager);
    // Slot 15: a message of a group dialog that could not be sent (the session table's failure event routes here).
    void GroupMessageSendFailed(zqbiz::CAccountManager& manager, const std::shared_ptr<zqbiz::CImDialog>& dialog,
                                const std::shared_ptr<zqbiz::CImMessage>& message, const std::wstring& reason);
    // Whether a slot may run: the agent's deletion has not begun.
    bool Live() const;
    template <typename Fn, typename... Args>
    void Call(Fn fn, Args&&... args);

    const int32_t m_agentId;
    zqbiz::CSession* m_owner;  // owns the manager that owns this controller
    _ZqSessionEventHandlers m_session{};
    _ZqPGroupEventHandlers m_pgroup{};
    ZqLogonHook m_logonHook = nullptr;
    bool m_connected = false;
    std::vector<boost::signals2::scoped_connection> m_links;
};

// The agent's controller, attached when the agent has none yet.
CSessionEventController& GetEventController(zqbiz::CAccountManager& manager);

}  // namespace zqapi
