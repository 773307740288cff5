// The first-phase steps of the sign-in chain: the navigation fetch, the single sign-on and the transport choice
// (which registers). Each counts an attempt per Execute and reports through the completion once; LoadCache says
// whether the step's result is available from the local caches. Host thread only.
#pragma once

#include "zqlib/biz/login/LoginAction.h"

namespace zqbiz {

// Fetches the navigation document from the global navigation address; the cache is the saved navigation copy.
class CNavAction : public ILoginAction {
  public:
    explicit CNavAction(CSession* owner) : ILoginAction(owner, 2) {}
    void Execute(const AsyncCompletion& completion) override;
    bool LoadCache() override;
};

// Signs on with the login record; the cache is the user's saved information (then the cached contacts and
// capabilities are loaded too, whatever they answer).
class CSsiAction : public ILoginAction {
  public:
    explicit CSsiAction(CSession* owner) : ILoginAction(owner, 2) {}
    void Execute(const AsyncCompletion& completion) override;
    bool LoadCache() override;
};

// Chooses the transport of the main connection and registers on it.
class CQlpConnSelfAdaptAction : public ILoginAction {
  public:
    explicit CQlpConnSelfAdaptAction(CSession* owner) : ILoginAction(owner, 1) {}
    void Execute(const AsyncCompletion& completion) override;
};

}  // namespace zqbiz
