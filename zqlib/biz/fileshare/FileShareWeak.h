// Handlers of the file-share manager that reach its implementation through the agent's session held weakly: an
// answer, timer or posted event for a deleted agent (or one being deleted) does nothing. Host thread only.
#pragma once

#include <memory>
#include <utility>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/fileshare/FileShareManager.h"

namespace zqbiz {

template <typename F>
auto FileShareWeak(CSession* owner, F f) {
    return [weak = owner->weak_from_this(), f = std::move(f)](auto&&... args) mutable {
        const std::shared_ptr<CSession> session = weak.lock();
        if (!session || session->IsDeleting() || !session->GetAccountManager()) return;
        CFileShareManager* manager = session->GetAccountManager()->FindFileShareManager();
        if (manager) f(*manager->GetImpl(), std::forward<decltype(args)>(args)...);
    };
}

}  // namespace zqbiz
