// CSsiManager: single sign-on, the second step of the sign-in. It posts the account and its password digest to
// the service's https sign-on address and takes the user's identity and the credentials for the service's
// domains from the answer; a demand for a picture code is raised on the verification signal and the step waits
// for the code (SendSignIn again) or its cancellation. Host thread only; the exchange runs on the agent's web
// request factory.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "zqlib/biz/core/AsyncResult.h"
#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/store/Accounts.h"
#include "zqlib/protocol/web/WebRequestFactory.h"

namespace zqbiz {

class CSsiManager;

// Result codes of the sign-on step.
enum : int32_t {
    SsiResultBase = 10011000,  // + HTTP status
    SsiResultUnusable = 10011001,
    SsiResultTimeout = 10011002,
};

// A verification demand of the sign-on.
struct TLoginWeakPasswordEventArgs {
    std::wstring algorithm;
    std::wstring type;
    std::wstring text;
    std::wstring tips;
    uint8_t status420 = 0;
    std::wstring referUrl;
    int32_t id = 0;
};

class CSsiManagerImpl : public biz_manager_impl_base<CSsiManager> {
  public:
    std::wstring ssic;  // the kernel credential: a secret, never logged
    AsyncCompletion completion;
    std::vector<std::wstring> extraDomains;
    int32_t lastStatus = 0;
    uint64_t lastRequest = 0;  // the serial of the newest request; answers of older ones are dropped
};

class CSsiManager : public biz_manager_base<CSsiManager, CSsiManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Starts the step: at once with success while signing in with a known ssic, else sends the sign-on. The
    // completion runs at most once.
    void Start(const AsyncCompletion& completion, const AccountRecord& record);
    // Sends the sign-on (with the verification's algorithm, picture id and code when algorithm is not empty);
    // its answer ends the waiting step.
    void SendSignIn(const std::wstring& pid, const std::wstring& pic, const AccountRecord& record,
                    const std::wstring& algorithm);
    // Ends the waiting step with 10011000 + the status of the last demand.
    void CancelVerification();
    // Forgets the waiting step of an abandoned sign-in: its exchange no longer reports.
    void Abandon();
    // The ssic cookie of web requests and the tunnel: the main credential.
    std::wstring GetSsicCookie() const;

    // The sign-on form (each value percent-encoded).
    std::wstring BuildSignInForm(const std::wstring& pid, const std::wstring& pic, const AccountRecord& record,
                                 const std::wstring& algorithm) const;
    // The second-stage digest: lower-case hex SHA-1 of the user id's four little-endian bytes and the decoded
    // first stage; empty when either is empty, the digest is not hex or the user id is not a 32-bit decimal.
    static std::wstring SecondStageDigest(const std::wstring& userId, const std::wstring& firstStage);

    // Applies a successful sign-on answer: 0, or 10011001 when it is unusable.
    int32_t ParseAnswer(const zqprotocol::web::THttpResponseResult& result);
    // Raises the verification signal for a 420/421 answer that carries a usable verification element.
    bool OnVerificationDemand(const zqprotocol::web::THttpResponseResult& result);

    boost::signals2::signal<void(zqprotocol::web::THttpResponseResult&)> OnAnswerSignal;
    boost::signals2::signal<void(const TLoginWeakPasswordEventArgs&)> OnVerification;

  private:
    void OnAnswer(zqprotocol::web::THttpResponseResult& result, uint64_t serial);
    void Complete(int32_t code);
};

}  // namespace zqbiz
