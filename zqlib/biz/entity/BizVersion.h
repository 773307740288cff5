// CBizVersion: the root of entities and configuration models. It keeps the version text the service last gave for
// the entity or model; it is no counter.
#pragma once

#include <string>

namespace zqbiz {

class CBizVersion {
  public:
    virtual ~CBizVersion() = default;

    // 0 when the text equals the version, -1 otherwise.
    virtual int CompareVersion(const std::wstring& text) const { return text == m_version ? 0 : -1; }

    // The version, or "0" when none is known (the value sent in version attributes).
    std::wstring GetVersion() const { return m_version.empty() ? std::wstring(L"0") : m_version; }
    bool HasVersion() const { return !m_version.empty(); }
    void SetVersion(const std::wstring& version) { m_version = version; }

  protected:
    std::wstring m_version;
};

}  // namespace zqbiz
