#include "QuilloPAx/Main/Login.h"

#include <zqlib/zqlib.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <thread>

#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/UiModules.h"
#include "QuilloPAx/Main/util/MsgMgr.h"
#include "QuilloPAx/Main/util/ZQLog.h"

bool Login::IsMobileId(const std::wstring& userId) { return userId.size() == 11 && userId[0] == L'1'; }

bool Login::IsPasswordDigest(const std::wstring& password) {
    return password.size() == 40 &&
           std::all_of(password.begin(), password.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; });
}

std::wstring Login::PasswordDigest(const std::wstring& password) {
    constexpr uint32_t kCapacity = 50;
    wchar_t buffer[kCapacity] = {};
    ZuEncryptPasswordV4(password.c_str(), L"", _ZqMutableString{kCapacity, buffer});
    const size_t length = wcsnlen(buffer, kCapacity);  // a text that fills the buffer has no end: none
    const std::wstring digest = length < kCapacity ? std::wstring(buffer, length) : std::wstring();
    std::fill(std::begin(buffer), std::end(buffer), L'\0');
    return digest;
}

bool Login::DoLogin(std::wstring userId, std::wstring password) {
    if (m_loggedIn) {
        ZQLOG_ERROR(L"其它用户已经登录!!!!!!!!!!!!");
        return true;
    }
    if (userId.empty() || password.empty()) return false;
    ZQLOG_WARNING(L"清理树资源");
    UiModules::Contacts().DestroyTrees();
    UiModules::Groups().Clear();

    // Only a password that is already the digest passes unchanged; anything else is digested first.
    if (!IsPasswordDigest(password)) password = PasswordDigest(password);

    if (m_agent != 0) {
        ZQLOG_ERROR(L"登录时agent_并不是空！");
        DeleteAgent(m_agent);
    }
    while (!m_oldAgents.empty()) {
        ZQLOG_ERROR(L"登录时old_agent_并不是空！");
        DeleteAgent(m_oldAgents.front());
    }

    m_agent = ZqCreateAgent();
    if (m_agent == 0) return false;

    _ZqLogonIdentity identity{};
    const bool mobile = IsMobileId(userId);
    if (mobile) {
        identity.mobileNo = userId.c_str();
    } else {
        identity.sid = userId.c_str();
    }
    identity.idType = mobile ? 2 : 1;
    identity.password = password.c_str();
    identity.presence = 400;
    ZqAgentInit(m_agent, identity);
    std::fill(password.begin(), password.end(), L'\0');

    CQuilloMain& main = CQuilloMain::Instance();
    ZqRegisterEventHandlers(m_agent, main.GetEventHandlers());
    ZqRegisterPGroupEventHandlers(m_agent, main.GetGroupHandlers());
    if (ZqLogon(m_agent, 1, nullptr) != 0) ZQLOG_WARNING(L"Login Failed!");
    return false;
}

void Login::Logout() {
    if (!m_loggedIn) {
        ZQLOG_ERROR(L"已经注销");
        return;
    }
    m_loggedIn = false;
    ZqLogout(m_agent);
    m_oldAgents.push_back(m_agent);
    m_agent = 0;
}

void Login::TryLogout() {
    if (m_agent != 0) Logout();
}

namespace {

// How long the client's end waits for the service to answer a deregistration under way.
constexpr std::chrono::seconds kClosingLogoutWait{2};

// The agents the core reported offline while the client closes.
std::set<int32_t>& OfflineWhileClosing() {
    static std::set<int32_t> agents;
    return agents;
}

void OnLogonStatusWhileClosing(int32_t agent, _ZqLogonStatusChangedArgs args) {
    if (args.state == 0) OfflineWhileClosing().insert(agent);
}

}  // namespace

void Login::DeleteAllAgents() {
    std::vector<int32_t> agents = m_oldAgents;
    if (m_agent != 0) agents.push_back(m_agent);
    if (agents.empty()) return;
    // The pages are closed: of the core's events only the end of a logout is heard from now on.
    _ZqSessionEventHandlers closing{};
    closing.OnLogonStatusChanged = &OnLogonStatusWhileClosing;
    std::vector<int32_t> loggingOut;
    for (int32_t agent : agents) {
        ZqRegisterEventHandlers(agent, closing);
        ZqRegisterPGroupEventHandlers(agent, _ZqPGroupEventHandlers{});
        if (agent != m_agent && !m_offline.count(agent)) loggingOut.push_back(agent);
    }
    // A logout ends with the service's answer to the deregistration; deleting the agent earlier closes its
    // connection under the request, which then may never reach the service.
    const auto deadline = std::chrono::steady_clock::now() + kClosingLogoutWait;
    while (!loggingOut.empty()) {
        ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0);
        const std::set<int32_t>& offline = OfflineWhileClosing();
        loggingOut.erase(std::remove_if(loggingOut.begin(), loggingOut.end(),
                                        [&](int32_t agent) { return offline.count(agent) != 0; }),
                         loggingOut.end());
        if (loggingOut.empty()) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ZQLOG_WARNING(L"The service did not answer the logout in time");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int32_t agent : agents) DeleteAgent(agent);
    m_loggedIn = false;
    // Nothing runs the core's queue after it is cleaned: the agents' teardown runs now.
    ZqProcessMessage(ZQ_MSG_DRAIN, 0, 0);
}

void Login::CancelLogon() {
    m_loggedIn = false;
    ZqLogonCancel(m_agent);
    if (m_agent != 0) DeleteAgent(m_agent);
    m_agent = 0;
}

int Login::GetPresence() {
    _ZqMyPresence* presence = ZqQueryPresence(m_agent);
    if (presence == nullptr) return -2;
    const int value = presence->value;
    ZqFreePresence(presence);
    return value;
}

void Login::ConnectMessages() {
    if (!m_connections.empty()) return;
    auto slot = [this](void (Login::*handler)(unsigned long, boost::any)) {
        return [this, handler](unsigned long id, boost::any value) { (this->*handler)(id, std::move(value)); };
    };
    m_connections.emplace_back(MsgMgr::Connect(PRE_LOGOUT_MSG, slot(&Login::PreOnLogout), -1));
    m_connections.emplace_back(MsgMgr::Connect(LOGINING_MSG, slot(&Login::OnLogining), 0));
    m_connections.emplace_back(MsgMgr::Connect(LOGIN_SUCCESS_MSG, slot(&Login::OnLoginSuccess), 0));
    m_connections.emplace_back(MsgMgr::Connect(LOGIN_FAILED_MSG, slot(&Login::OnLoginFailed), 0));
    m_connections.emplace_back(MsgMgr::Connect(LOGOUT_MSG, slot(&Login::OnLogout), 0));
}

void Login::PreOnLogout(unsigned long, boost::any value) {
    ZQLOG_MESSAGE(L"MsgMgr::Notify : LOGOUT_MSG");
    MsgMgr::Notify(LOGOUT_MSG, std::move(value), true);
}

void Login::OnLogining(unsigned long, boost::any) { UiModules::MainPanel().ShowLoggingInPanel(); }

void Login::OnLoginSuccess(unsigned long, boost::any) {
    m_loggedIn = true;
    CQuilloMain::Instance().GetEventsProxy().Fire_OnUserStateChange(L"1");
    UiModules::MainPanel().ShowMainPanel();
}

void Login::OnLoginFailed(unsigned long, boost::any) {
    ZQLOG_MESSAGE(L"OnLoginFailed！");
    m_loggedIn = false;
    CQuilloMain::Instance().GetEventsProxy().Fire_OnUserStateChange(L"0");
    UiModules::MainPanel().ShowLoginPanel();
}

void Login::OnLogout(unsigned long, boost::any) {
    ZQLOG_MESSAGE(L"OnLogout！");
    // An old agent whose logout the core still carries out is deleted once the core reports it offline, so that
    // its deregistration reaches the service.
    const std::vector<int32_t> old = m_oldAgents;
    for (int32_t agent : old) {
        if (m_offline.count(agent)) {
            DeleteAgent(agent);
        } else {
            m_deleteWhenOffline.insert(agent);
        }
    }
    m_loggedIn = false;
    CQuilloMain::Instance().GetEventsProxy().Fire_OnUserStateChange(L"2");
    UiModules::MainPanel().ShowLoginPanel();
}

bool Login::ClaimPreLogout(int32_t agent) {
    if (m_preLogoutRaised.insert(agent).second) return true;
    ZQLOG_WARNING(L"PRE_LOGOUT_MSG of agent %d raised already", agent);
    return false;
}

void Login::OnAgentOffline(int32_t agent) {
    if (std::find(m_oldAgents.begin(), m_oldAgents.end(), agent) == m_oldAgents.end()) return;
    if (!m_deleteWhenOffline.count(agent)) {
        m_offline.insert(agent);
        return;
    }
    // Called from the agent's own event: the deletion waits for a later turn of the message loop.
    MsgMgr::PostSignal([agent] {
        Login& login = Login::Instance();
        if (std::find(login.m_oldAgents.begin(), login.m_oldAgents.end(), agent) != login.m_oldAgents.end())
            login.DeleteAgent(agent);
    });
}

void Login::DeleteAgent(int32_t agent) {
    ZqDeleteAgent(agent);
    m_oldAgents.erase(std::remove(m_oldAgents.begin(), m_oldAgents.end(), agent), m_oldAgents.end());
    m_offline.erase(agent);
    m_deleteWhenOffline.erase(agent);
    m_preLogoutRaised.erase(agent);
    if (m_agent == agent) m_agent = 0;
}
