// The manager framework of an agent. Every manager is a facade (biz_manager_base), which the exported interface
// and the other managers call, plus an implementation object that holds the state (named after the facade with
// the ending Impl). Both know the agent id and the owning CSession, through which a manager reaches its
// siblings; there is no registry. Host thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace zqbiz {

class CSession;

// The untyped root of every facade, through which an implementation keeps its back pointer.
class CBizManagerFacadeBase {
  public:
    virtual ~CBizManagerFacadeBase() = default;
};

class CBizManagerImplBase {
  public:
    CBizManagerImplBase() = default;
    CBizManagerImplBase(const CBizManagerImplBase&) = delete;
    CBizManagerImplBase& operator=(const CBizManagerImplBase&) = delete;
    virtual ~CBizManagerImplBase() = default;

    int32_t GetAgentId() const { return m_agentId; }
    CSession* GetOwner() const { return m_owner; }

  protected:
    int32_t m_agentId = 0;
    CSession* m_owner = nullptr;

    template <typename M, typename I>
    friend class biz_manager_base;
};

// The implementation base typed by its facade.
template <typename M>
class biz_manager_impl_base : public CBizManagerImplBase {
  public:
    // The facade that owns this implementation (valid once the facade is fully constructed).
    M* GetFacade() const { return static_cast<M*>(m_facade); }

  protected:
    CBizManagerFacadeBase* m_facade = nullptr;  // not owned

    template <typename, typename>
    friend class biz_manager_base;
};

template <typename M, typename I>
class biz_manager_base : public CBizManagerFacadeBase {
  public:
    // Defined in BizManagerBase.h and instantiated once per manager (template class biz_manager_base<M, I>;),
    // so that building and destroying an implementation's members is compiled there instead of in every unit
    // that holds or constructs the manager.
    biz_manager_base(int32_t agentId, CSession* owner);
    biz_manager_base(const biz_manager_base&) = delete;
    biz_manager_base& operator=(const biz_manager_base&) = delete;
    ~biz_manager_base() override;

    int32_t GetAgentId() const { return m_agentId; }
    CSession* GetOwner() const { return m_owner; }
    I* GetImpl() const { return m_impl.get(); }

  protected:
    int32_t m_agentId;
    CSession* m_owner;
    std::unique_ptr<I> m_impl;
};

}  // namespace zqbiz
