// CCapabilityManager: what the service lets the user and the user's contacts do. Not built yet: the operations the
// sign-in calls (the capability cache load and save, reading the registration answer's user-info) are shells
// (virtual, so tests can record the calls) that the capability work replaces. Host thread only.
#pragma once

#include "zqlib/biz/core/BizManager.h"

namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

namespace zqbiz {

class CCapabilityManager;

class CCapabilityManagerImpl : public biz_manager_impl_base<CCapabilityManager> {};

class CCapabilityManager : public biz_manager_base<CCapabilityManager, CCapabilityManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Loads the capabilities cached for the user; false when there are none.
    virtual bool LoadCache() { return false; }
    virtual void SaveCache() {}
    // Reads the capabilities from the registration answer's user-info element (may be null).
    virtual void ReadUserInfo(const zqsys::xml::CXmlElement* userInfo) { (void)userInfo; }
};

}  // namespace zqbiz
