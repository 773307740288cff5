// CMultiClientManager: the account's signed-in endpoints (devices) as the service announces them in "BN"
// "UpdateEndpoint" notices, with the value that names the own endpoint. Every "EndpointChanged" announcement with
// a "self" value replaces the list; nothing is answered or signalled. What the service sends is bounded: at most
// kMaxEndpoints endpoints, texts of at most kMaxEndpointText characters. Host thread only.
#pragma once

#include <boost/signals2/connection.hpp>

#include <string>
#include <vector>

#include "zqlib/biz/core/BizManager.h"

namespace zqprotocol {
namespace qlp {
struct TDownlinkQlpPackage;
}
}  // namespace zqprotocol

namespace zqbiz {

struct TEndpointInfo {
    std::wstring deviceId;
    std::wstring deviceType;
    std::wstring deviceCaps;
};

class CMultiClientManager;

class CMultiClientManagerImpl : public biz_manager_impl_base<CMultiClientManager> {
  public:
    static constexpr size_t kMaxEndpoints = 64;
    static constexpr size_t kMaxEndpointText = 1024;

    // Connects the endpoint handler to the agent's incoming requests.
    void Initialize();
    // Handles one incoming request; anything but an endpoint announcement is left alone.
    void OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package);

    const std::wstring& GetSelf() const { return m_self; }
    const std::vector<TEndpointInfo>& GetEndpoints() const { return m_endpoints; }

  private:
    std::wstring m_self;
    std::vector<TEndpointInfo> m_endpoints;
    boost::signals2::scoped_connection m_requestLink;
};

class CMultiClientManager : public biz_manager_base<CMultiClientManager, CMultiClientManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;
    void Initialize() { m_impl->Initialize(); }
};

}  // namespace zqbiz
