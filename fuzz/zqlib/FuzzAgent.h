// An agent for the business layer's fuzz targets: made in its own process context on a clock the target moves, with
// a main connection that answers every request at once with the response the input made.
#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/LoginManager.h"
#include "zqlib/biz/core/LogonIdentity.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/protocol/qlp/QlpClock.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpUserAgent.h"

namespace quillo::fuzz {

class CAnsweringConnection : public zqprotocol::qlp::IQlpConnection {
  public:
    std::shared_ptr<zqprotocol::qlp::CQlpResponse> answer;  // null: every request fails

    // Delivers a request from the service, as a notice arrives.
    void Raise(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request) {
        zqprotocol::qlp::TDownlinkQlpPackage package;
        package.request = request;
        DeliverRequest(package);
    }

  protected:
    void Start(const zqprotocol::qlp::TQlpConnectSetting&) override {}
    void CloseImpl() override {}
    void SendImpl(const std::shared_ptr<zqprotocol::qlp::CQlpResponse>&) override {}
    void SendRequestImpl(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request,
                         const zqprotocol::qlp::QlpResultCallback& callback) override {
        zqprotocol::qlp::TUplinkQlpPackage package;
        package.request = request;
        if (answer) {
            package.kind = zqprotocol::qlp::TUplinkQlpPackage::Receive;
            package.response = answer;
        } else {
            package.kind = zqprotocol::qlp::TUplinkQlpPackage::Failed;
        }
        DeliverPackage(package, callback);
    }
    void CloseAfterParseError() override {}
};

// Milliseconds on the agent's QLP clock.
inline int64_t g_clockMs = 0;

struct FuzzAgent {
    zqbiz::CProcessContext context;
    zqbiz::CSessionPtr session;
    boost::shared_ptr<CAnsweringConnection> connection;

    FuzzAgent() {
        zqprotocol::qlp::SetQlpClock(
            [] { return zqprotocol::qlp::QlpTimePoint() + std::chrono::milliseconds(g_clockMs); });
        const int32_t id = context.CreateAgent();
        const _ZqLogonIdentity identity{L"916098834", nullptr, 1, L"sip:916098834@x.test", L"1", L"d", 400};
        context.InitAgent(id, identity);
        context.FindAgent(id, session);
        session->GetUserManager()->GetUser()->SetUserId(L"1");
        connection = boost::make_shared<CAnsweringConnection>();
        Manager().GetSapManager().SetUserAgent(boost::make_shared<zqprotocol::qlp::CQlpUserAgent>(connection));
    }
    zqbiz::CAccountManager& Manager() { return *session->GetAccountManager(); }

    // Registered and signed in, as the managers require before they send or accept anything.
    void SignIn() {
        Manager().GetSapManager().SetRegistered(true);
        Manager().GetLoginManager().SetLoginState(zqbiz::LoginStateSignedIn);
    }
    // A buddy in the contact list.
    zqbiz::CContactPtr AddBuddy(const wchar_t* uri) {
        auto contact = std::make_shared<zqbiz::CContact>();
        contact->SetUri(std::wstring(uri));
        contact->m_kind = zqbiz::CContact::KindBuddy;
        Manager().GetContactManager().GetCollection().AddContact(contact);
        return contact;
    }
};

}  // namespace quillo::fuzz
