// CUserManager: holds the signed-in user of the agent. The profile, presence and permission work is added by the
// user manager's own work. Host thread only.
#pragma once

#include <memory>

#include "zqlib/biz/core/BizManager.h"
#include "zqlib/biz/entity/User.h"

namespace zqbiz {

class CUserManager;

class CUserManagerImpl : public biz_manager_impl_base<CUserManager> {
  public:
    CUserPtr user = std::make_shared<CUser>();
};

class CUserManager : public biz_manager_base<CUserManager, CUserManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    const CUserPtr& GetUser() const { return m_impl->user; }
    void Init() {}
};

}  // namespace zqbiz
