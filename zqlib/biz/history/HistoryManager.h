// CHistoryManager: the agent's message history. The history database is not built yet: Initialize, which the
// sign-in calls once the user is known, is a shell (virtual, so tests can record the call) that the history work
// replaces. Host thread only.
#pragma once

#include "zqlib/biz/core/BizManager.h"

namespace zqbiz {

class CHistoryManager;

class CHistoryManagerImpl : public biz_manager_impl_base<CHistoryManager> {};

class CHistoryManager : public biz_manager_base<CHistoryManager, CHistoryManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Opens the signed-in user's history database.
    virtual void Initialize() {}
};

}  // namespace zqbiz
