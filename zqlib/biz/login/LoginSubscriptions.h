// The second phase's subscriptions. CBatchAction runs its sub-steps side by side and reports once, with the
// result of the sub-step that finished last; a failed sub-step is run again while its budget allows. CSubScribeAction
// subscribes to the presence of the user's contacts. Host thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "zqlib/biz/login/LoginAction.h"

namespace zqbiz {

class CBatchAction : public ILoginAction {
  public:
    explicit CBatchAction(CSession* owner) : ILoginAction(owner, 1) {}

    void Add(const LoginActionPtr& step) { m_subSteps.push_back(step); }
    const std::vector<LoginActionPtr>& GetSubSteps() const { return m_subSteps; }

    void Execute(const AsyncCompletion& completion) override;

  private:
    void RunSubStep(size_t index);
    void OnSubStepDone(const CAsyncResult& result, size_t index, uint64_t run);

    AsyncCompletion m_completion;
    std::vector<LoginActionPtr> m_subSteps;
    std::vector<bool> m_reported;  // per sub-step: reported for good in this run
    size_t m_finished = 0;
    uint64_t m_run = 0;  // each Execute; reports of an earlier run are dropped
};

class CSubScribeAction : public ILoginAction {
  public:
    explicit CSubScribeAction(CSession* owner) : ILoginAction(owner, 1) {}
    void Execute(const AsyncCompletion& completion) override;
};

}  // namespace zqbiz
