// CCapabilityManager: the capability masks the service grants the signed-in user (basic, contact and extended)
// and the contact masks per carrier, read from the registration answer's user-info element and kept in the
// user's capability cache file. What the service sends is bounded: at most kMaxCarriers carriers, names of at
// most kMaxCapabilityText characters. Host thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zqlib/biz/core/BizManager.h"

namespace zqsys {
namespace xml {
class CXmlElement;
}
}  // namespace zqsys

namespace zqbiz {

class CCapabilityManager;

class CCapabilityManagerImpl : public biz_manager_impl_base<CCapabilityManager> {
  public:
    static constexpr size_t kMaxCarriers = 256;
    static constexpr size_t kMaxCapabilityText = 1024;

    // Replaces the capabilities from a "user-info" element's "capability-list" (the carrier map is emptied
    // first in every case); false when the element is missing or has no capability list.
    bool LoadCapabilities(const zqsys::xml::CXmlElement* userInfo);
    // Reads the signed-in user's cache file ("results" > "user-info"); false when anything is missing.
    bool LoadCapabilityCache();
    // Writes the cache file (only while the user-id is known).
    bool SaveCapabilities();
    // The cache file's text.
    std::wstring BuildCapabilityCache() const;

    uint64_t GetBasicCaps() const { return m_basicCaps; }
    uint64_t GetContactCaps() const { return m_contactCaps; }
    uint64_t GetExtendedCaps() const { return m_extendedCaps; }
    const std::map<std::wstring, uint64_t>& GetCarrierCaps() const { return m_carrierCaps; }

  private:
    uint64_t m_basicCaps = 0;
    uint64_t m_contactCaps = 0;
    uint64_t m_extendedCaps = 0;
    std::map<std::wstring, uint64_t> m_carrierCaps;
};

class CCapabilityManager : public biz_manager_base<CCapabilityManager, CCapabilityManagerImpl> {
  public:
    using biz_manager_base::biz_manager_base;

    // Loads the capabilities cached for the user; false when there are none. (Virtual so that tests can record
    // the sign-in's calls.)
    virtual bool LoadCache() { return m_impl->LoadCapabilityCache(); }
    virtual void SaveCache() { m_impl->SaveCapabilities(); }
    // Reads the capabilities from the registration answer's user-info element (may be null).
    virtual void ReadUserInfo(const zqsys::xml::CXmlElement* userInfo) { m_impl->LoadCapabilities(userInfo); }
};

// The number at the start of text in hexadecimal (blanks and a "0x" before it allowed); 0 when there is none or
// it does not fit in 64 bits.
uint64_t ParseHexCaps(const wchar_t* text);

}  // namespace zqbiz
