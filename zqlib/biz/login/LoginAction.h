// ILoginAction: one step of the sign-in chain or of its second phase. Execute starts the step and calls its
// completion once when the step ends (code 0 for success); every Execute counts one attempt, and the chain retries
// a failed step only while its attempts are below its budget. LoadCache makes the step's result available from
// the local caches when it can. Steps are held by shared pointer, so a late completion can find out whether its
// step is still alive. Host thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "zqlib/biz/core/AsyncResult.h"

namespace zqbiz {

class CSession;

class ILoginAction : public std::enable_shared_from_this<ILoginAction> {
  public:
    ILoginAction(CSession* owner, int32_t budget) : m_owner(owner), m_budget(budget) {}
    ILoginAction(const ILoginAction&) = delete;
    ILoginAction& operator=(const ILoginAction&) = delete;
    virtual ~ILoginAction() = default;

    virtual void Execute(const AsyncCompletion& completion) = 0;
    virtual bool LoadCache() { return false; }

    int32_t GetAttempts() const { return m_attempts; }
    int32_t GetBudget() const { return m_budget; }
    bool CanRetry() const { return m_attempts < m_budget; }

  protected:
    CSession* m_owner;
    int32_t m_attempts = 0;
    const int32_t m_budget;
};

using LoginActionPtr = std::shared_ptr<ILoginAction>;

}  // namespace zqbiz
