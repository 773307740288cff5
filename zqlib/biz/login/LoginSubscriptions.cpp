#include "zqlib/biz/login/LoginSubscriptions.h"

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"

namespace zqbiz {

void CBatchAction::Execute(const AsyncCompletion& completion) {
    // Counted first, so a sub-step that reports at once sees the batch's attempt.
    ++m_attempts;
    m_completion = completion;
    m_finished = 0;
    m_reported.assign(m_subSteps.size(), false);
    ++m_run;
    const uint64_t run = m_run;
    if (m_subSteps.empty()) {
        AsyncCompletion kept;
        kept.swap(m_completion);
        CAsyncResult result;
        result.code = 0;
        if (kept) kept(result);
        return;
    }
    for (size_t i = 0; i < m_subSteps.size() && run == m_run; ++i) RunSubStep(i);
}

void CBatchAction::RunSubStep(size_t index) {
    const std::weak_ptr<ILoginAction> weak = weak_from_this();
    const uint64_t run = m_run;
    m_subSteps[index]->Execute([weak, index, run](const CAsyncResult& result) {
        if (auto self = weak.lock()) static_cast<CBatchAction&>(*self).OnSubStepDone(result, index, run);
    });
}

void CBatchAction::OnSubStepDone(const CAsyncResult& result, size_t index, uint64_t run) {
    if (run != m_run || index >= m_reported.size() || m_reported[index]) return;
    if (result.code != 0 && m_subSteps[index]->CanRetry()) {
        RunSubStep(index);
        return;
    }
    m_reported[index] = true;
    if (++m_finished != m_subSteps.size()) return;
    AsyncCompletion kept;
    kept.swap(m_completion);
    if (kept) kept(result);
}

void CSubScribeAction::Execute(const AsyncCompletion& completion) {
    // Counted before the request goes out: a subscription refused at once (not registered) must not be retried
    // beyond the budget.
    ++m_attempts;
    m_owner->GetAccountManager()->GetContactManager().SubscribePresenceV4(completion);
}

}  // namespace zqbiz
