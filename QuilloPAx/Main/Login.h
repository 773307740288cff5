// Login owns QuilloPAx's core agent: it creates it, hands it the identity and the callback tables, starts the
// logon, follows the logon state through the notifications of the core callback adapter and deletes the agent
// after a logout. Every page gets the agent id from it and asks it whether a user is logged in.
// An agent is deleted only once the core has no logout of it under way, and never inside one of its own events.
// UI thread.
#pragma once

#include <boost/any.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "QuilloPAx/Main/util/Singleton.h"

class Login : public Singleton<Login> {
public:
    int32_t GetAgent() const { return m_agent; }
    bool IsLoggedIn() const { return m_loggedIn; }

    // True when refused because a user is logged in; false otherwise (started, or nothing to do).
    bool DoLogin(std::wstring userId, std::wstring password);
    void Logout();
    void TryLogout();
    void CancelLogon();
    // At shut-down, before the core is cleaned: deletes every agent left (one logging out, once the service has
    // answered its deregistration or after a short wait; one whose sign-in failed) and runs their teardown.
    void DeleteAllAgents();
    // The presence value of the current agent; -2 when the core has none.
    int GetPresence();

    void ConnectMessages();
    void PreOnLogout(unsigned long id, boost::any value);
    void OnLogining(unsigned long id, boost::any value);
    void OnLoginSuccess(unsigned long id, boost::any value);
    void OnLoginFailed(unsigned long id, boost::any value);
    void OnLogout(unsigned long id, boost::any value);

    // Whether PRE_LOGOUT_MSG may be raised for the agent: true the first time, false (and logged) after.
    bool ClaimPreLogout(int32_t agent);
    // The core reported the agent offline (logon state 0). An old agent whose logout was handled already is
    // deleted on a later turn of the message loop.
    void OnAgentOffline(int32_t agent);

    // Whether a user id is a mobile number: 11 characters, the first "1".
    static bool IsMobileId(const std::wstring& userId);
    // Whether a password is already the sign-in digest: exactly 40 hexadecimal digits.
    static bool IsPasswordDigest(const std::wstring& password);
    // The 40-digit digest the service takes in place of a password (empty when the core gives none).
    static std::wstring PasswordDigest(const std::wstring& password);

private:
    friend class Singleton<Login>;
    Login() = default;
    void DeleteAgent(int32_t agent);

    int32_t m_agent = 0;
    // Agents logged out and not yet deleted, oldest first.
    std::vector<int32_t> m_oldAgents;
    bool m_loggedIn = false;
    std::set<int32_t> m_preLogoutRaised;
    // Old agents the core reported offline; old agents whose LOGOUT_MSG ran while their logout was under way.
    std::set<int32_t> m_offline;
    std::set<int32_t> m_deleteWhenOffline;
    std::vector<boost::signals2::scoped_connection> m_connections;
};
