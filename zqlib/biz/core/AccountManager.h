// CAccountManager: the root of an agent's object graph. It holds the agent's QLP stack, its managers in their
// fixed order, the timer list, the main connection's user agent and the web request factory. The QLP stack is
// built first and destroyed last, so the proactor it owns outlives every connection of the agent. Later managers
// take their places in the order of the table (marked below). Host thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "zqlib/biz/capability/CapabilityManager.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/core/BizTimerAdapter.h"
#include "zqlib/biz/core/EventController.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/directsms/DirectSmsManager.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/ivr/IvrManager.h"
#include "zqlib/biz/login/SsiManager.h"
#include "zqlib/biz/login/VerifyController.h"
#include "zqlib/biz/multiclient/MultiClientManager.h"
#include "zqlib/biz/portrait/PortraitManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/biz/sap/SapManager.h"
#include "zqlib/biz/sms/SmsManager.h"
#include "zqlib/biz/sysmsg/SystemMessageManager.h"
#include "zqlib/biz/weather/WeatherReportManager.h"
#include "zqlib/protocol/qlp/QlpStack.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"
#include "zqlib/protocol/web/WebRequestFactory.h"

namespace zqbiz {

class CConversationManager;
class CFileShareManager;
class CPGroupManager;

class CAccountManager;

class CAccountManagerImpl : public biz_manager_impl_base<CAccountManager> {};

// The User-Agent text of the agent's web requests.
inline constexpr const wchar_t* kWebUserAgent = L"OVT2.0/PC 4.0.0";

class CAccountManager : public biz_manager_base<CAccountManager, CAccountManagerImpl> {
  public:
    CAccountManager(int32_t agentId, CSession* owner);
    ~CAccountManager() override;

    zqprotocol::qlp::CQlpStack& GetQlpStack() { return *m_qlpStack; }
    CConfigurationManager& GetConfigurationManager() { return m_configurationManager; }
    CLoginManager& GetLoginManager() { return m_loginManager; }
    CMultiClientManager& GetMultiClientManager() { return m_multiClientManager; }
    CSapManager& GetSapManager() { return m_sapManager; }
    CSsiManager& GetSsiManager() { return m_ssiManager; }
    CVerifyController& GetVerifyController() { return m_verifyController; }
    CUserManager& GetUserManager() { return m_userManager; }
    CContactManager& GetContactManager() { return *m_contactManager; }
    CHistoryManager& GetHistoryManager() { return *m_historyManager; }
    CConversationManager& GetConversationManager() { return *m_conversationManager; }
    // Null while the agent is being built or torn down.
    CConversationManager* FindConversationManager() { return m_conversationManager.get(); }
    CWeatherReportManager& GetWeatherReportManager() { return *m_weatherReportManager; }
    CCapabilityManager& GetCapabilityManager() { return *m_capabilityManager; }
    CPortraitManager& GetPortraitManager() { return m_portraitManager; }
    CSmsManager& GetSmsManager() { return m_smsManager; }
    CPGroupManager& GetPGroupManager() { return *m_pgroupManager; }
    CIvrManager& GetIvrManager() { return m_ivrManager; }
    CFileShareManager& GetFileShareManager() { return *m_fileShareManager; }
    // Null while the agent is being built or torn down.
    CFileShareManager* FindFileShareManager() { return m_fileShareManager.get(); }
    CSystemMessageManager& GetSystemMessageManager() { return m_systemMessageManager; }
    CDirectSmsManager& GetDirectSmsManager() { return m_directSmsManager; }
    // Tests put recording stand-ins in the rows that are still shells.
    void SetHistoryManager(std::unique_ptr<CHistoryManager> manager) { m_historyManager = std::move(manager); }
    void SetWeatherReportManager(std::unique_ptr<CWeatherReportManager> manager) {
        m_weatherReportManager = std::move(manager);
    }
    void SetCapabilityManager(std::unique_ptr<CCapabilityManager> manager) {
        m_capabilityManager = std::move(manager);
    }
    CBizTimerAdapter& GetTimers() { return m_timers; }
    // The event controller the exported interface attached (null until then).
    IAgentEventController* GetEventController() const { return m_eventController.get(); }
    void SetEventController(std::unique_ptr<IAgentEventController> controller) {
        m_eventController = std::move(controller);
    }
    zqprotocol::web::CWebRequestFactory& GetWebRequestFactory() { return m_webRequestFactory; }

    const boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent>& GetUserAgent() const { return m_userAgent; }
    void SetUserAgent(const boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent>& userAgent) { m_userAgent = userAgent; }

    // Initialises the managers (the configuration first, from its defaults and the saved copies) and starts the
    // web request factory; false when the factory does not start.
    bool Init();
    // Closes the main connection (its pending requests end, the peer sees the close), releases the user agent and
    // stops the web request factory.
    void Teardown();

    // Writes a file of the signed-in user (nothing while the user-id is unknown).
    void SaveOwnUserDataFile(int32_t kind, const std::wstring& text);
    // Deletes the signed-in account's cache files (nothing without an internal id).
    void DeleteUserCacheFiles();

    using PicCodeCompletion = boost::function<void(const CAsyncGetPicCodeResult&)>;
    // Fetches a picture verification code from the navigation's "get-pic-code" address: 0 with the session id and
    // the picture, 25031001 when no address is configured (at once) or the picture is empty, 25021000 + status,
    // 25021001 unusable answer, 25021002 time-out.
    void NavGetPicCode(const std::wstring& algorithm, const PicCodeCompletion& completion);
    // Asks the "apply-sub-service" address to send an SMS code for a solved picture code: 0, 25041001 when no
    // address is configured (at once), 25041000 + status (or + the service's error number), 25041002 time-out.
    void NavGetSmsCode(const std::wstring& sessionId, const std::wstring& code, const std::wstring& mobileNo,
                       const AsyncCompletion& completion);

  private:
    std::unique_ptr<zqprotocol::qlp::CQlpStack> m_qlpStack;
    CConfigurationManager m_configurationManager;  // 1
    std::unique_ptr<CContactManager> m_contactManager;  // 2
    CLoginManager m_loginManager;  // 3
    CMultiClientManager m_multiClientManager;  // 4
    CSsiManager m_ssiManager;  // 5
    CSapManager m_sapManager;    // 6
    CUserManager m_userManager;  // 7
    std::unique_ptr<CHistoryManager> m_historyManager;  // 8
    CBizTimerAdapter m_timers;  // 9
    std::unique_ptr<CConversationManager> m_conversationManager;  // 10
    CPortraitManager m_portraitManager;  // 11
    std::unique_ptr<CWeatherReportManager> m_weatherReportManager;  // 12
    boost::shared_ptr<zqprotocol::qlp::CQlpUserAgent> m_userAgent;  // 13
    zqprotocol::web::CWebRequestFactory m_webRequestFactory;        // 14
    std::unique_ptr<IAgentEventController> m_eventController;  // 15
    CVerifyController m_verifyController;  // 16
    std::unique_ptr<CCapabilityManager> m_capabilityManager;  // 17
    CSmsManager m_smsManager;  // 18
    CIvrManager m_ivrManager;  // 19
    std::unique_ptr<CPGroupManager> m_pgroupManager;  // 20
    std::unique_ptr<CFileShareManager> m_fileShareManager;  // 21
    CSystemMessageManager m_systemMessageManager;  // 22
    CDirectSmsManager m_directSmsManager;          // 23
};

}  // namespace zqbiz
