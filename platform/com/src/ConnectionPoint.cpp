/*
 * Keeps an object's event sinks and calls them. Advise stores a sink under a cookie, Unadvise
 * removes it by that cookie, and Fire walks a copy of the list, checking before each call that the
 * cookie is still listed. The mutex guards the list and the cookie counter and is not held while a
 * sink's own code runs.
 */
#include <qcom.h>

#include <algorithm>

namespace quillo::com {

// The container is kept without AddRef: the point lives inside it, and a counted reference would
// stop the container's count from ever reaching zero.
CConnectionPoint::CConnectionPoint(IConnectionPointContainer* container, REFIID sinkIid)
    : container_(container), sinkIid_(sinkIid) {}

CConnectionPoint::~CConnectionPoint() = default;

HRESULT CConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CConnectionPoint::AddRef() { return container_->AddRef(); }
ULONG CConnectionPoint::Release() { return container_->Release(); }

HRESULT CConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = sinkIid_;
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  container_->AddRef();
  *ppCPC = container_;
  return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  CComPtr<IUnknown> sink;
  // Asked before the lock is taken, since this runs the sink's code. The stored pointer is the
  // connection interface itself, which ForEachSink relies on for its static_cast.
  if (FAILED(pUnkSink->QueryInterface(sinkIid_, reinterpret_cast<void**>(&sink))) || !sink) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard lock(mutex_);
  DWORD cookie = nextCookie_++;
  // After cookie 0xFFFFFFFF the counter wraps to 0, so it restarts at 1.
  if (nextCookie_ == 0) nextCookie_ = 1;
  sinks_.emplace_back(cookie, std::move(sink));
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD dwCookie) {
  CComPtr<IUnknown> released;  // released after the lock, in case the sink calls back in
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& e) { return e.first == dwCookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    released = std::move(it->second);
    sinks_.erase(it);
  }
  return S_OK;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

std::vector<CComPtr<IUnknown>> CConnectionPoint::Sinks() const {
  std::vector<CComPtr<IUnknown>> out;
  std::lock_guard lock(mutex_);
  for (const auto& e : sinks_) out.push_back(e.second);
  return out;
}

std::vector<std::pair<DWORD, CComPtr<IUnknown>>> CConnectionPoint::Snapshot() const {
  std::lock_guard lock(mutex_);
  return sinks_;
}

bool CConnectionPoint::IsAttached(DWORD cookie) const {
  std::lock_guard lock(mutex_);
  return std::any_of(sinks_.begin(), sinks_.end(), [&](const auto& e) { return e.first == cookie; });
}

// The snapshot's references keep a sink alive through its call even if it unadvises itself. Sinks
// without IDispatch are skipped and not counted; a failing Invoke is ignored, still counts, and
// does not stop the rest.
size_t CConnectionPoint::Fire(DISPID member, DISPPARAMS* params) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  size_t called = 0;
  // Sinks are called outside the lock, from a snapshot, so a sink may Advise or Unadvise while it is called.
  for (auto& entry : Snapshot()) {
    if (!IsAttached(entry.first)) continue;
    CComPtr<IDispatch> disp;
    if (FAILED(entry.second->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp) continue;
    disp->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, params ? params : &none, nullptr, nullptr, nullptr);
    ++called;
  }
  return called;
}

HRESULT FindConnectionPointIn(std::span<CConnectionPoint* const> points, REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  for (CConnectionPoint* point : points) {
    if (IsEqualIID(point->SinkIid(), riid)) {
      // Counts on the container, so the caller's Release of the point goes there too.
      point->AddRef();
      *ppCP = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace quillo::com
