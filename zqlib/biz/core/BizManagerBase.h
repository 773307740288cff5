// The constructor and destructor of biz_manager_base. A unit includes this header only to instantiate a manager's
// base (template class biz_manager_base<CXxxManager, CXxxManagerImpl>;), and never one that constructs managers:
// there every definition it sees would be instantiated again.
#pragma once

#include "zqlib/biz/core/BizManager.h"

namespace zqbiz {

template <typename M, typename I>
biz_manager_base<M, I>::biz_manager_base(int32_t agentId, CSession* owner)
    : m_agentId(agentId), m_owner(owner), m_impl(new I()) {
    m_impl->m_agentId = agentId;
    m_impl->m_owner = owner;
    m_impl->m_facade = this;
}

template <typename M, typename I>
biz_manager_base<M, I>::~biz_manager_base() = default;

}  // namespace zqbiz
