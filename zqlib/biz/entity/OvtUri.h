// COvtUri: the address of a party of the service ("sip:" and a service number, "tel:" and a mobile number, a
// group address with its tag), split once into scheme, group tag, number, domain and parameters, and classified.
// Entities hold their address as a shared COvtUri; QLP headers carry its text. A plain value; not synchronised.
//
// Parsing follows the pattern (\w+):(\w+G)?(\d+)@?([^;]*)?(.*)? over the whole text, with ASCII \w and \d, by a
// hand-written matcher with the same captures. Texts longer than kMaxTextLength never match; every parse starts
// from empty parts, so a failed parse leaves type 0 and no parts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zqbiz {

// The domain mark of the foreign operator's addresses: a domain containing it classifies tel addresses as 0x20000
// and sip addresses with an unknown group tag as 0x10.
inline constexpr const wchar_t* kForeignOperatorDomainMark = L"vodafone";

class COvtUri {
  public:
    enum : int32_t {
        TypeUnknown = 0,
        TypeSip = 1,
        TypeSipSG = 2,
        TypeSipPG = 4,
        TypeSipTG = 8,
        TypeSipForeignGroup = 0x10,
        TypeRobot = 0x16,
        TypeTelForeign = 0x20000,
        TypeTel = 0xff0000,
        SipMask = 0xffff,
        TelMask = 0xff0000,
    };
    static constexpr size_t kMaxTextLength = 1024;

    COvtUri() = default;
    explicit COvtUri(const std::wstring& text);

    // Parses the stored text; true when it matched.
    bool Parse();
    // Stores the text and parses it.
    bool Assign(const std::wstring& text);

    const std::wstring& GetText() const { return m_text; }
    int32_t GetType() const { return m_type; }
    const std::wstring& GetScheme() const { return m_scheme; }
    const std::wstring& GetGroupTag() const { return m_groupTag; }
    const std::wstring& GetNumber() const { return m_number; }
    const std::wstring& GetDomain() const { return m_domain; }
    const std::wstring& GetParameters() const { return m_parameters; }
    const std::map<std::wstring, std::wstring>& GetParameterMap() const { return m_parameterMap; }
    // The value of a parameter; empty when absent.
    std::wstring GetParameter(const std::wstring& name) const;

    bool IsPlainTel() const { return m_type == TypeTel; }

    // Two addresses are the same when their texts are equal.
    bool operator==(const COvtUri& other) const { return m_text == other.m_text; }
    bool operator!=(const COvtUri& other) const { return m_text != other.m_text; }

  private:
    void Reset();

    std::wstring m_text;
    int32_t m_type = TypeUnknown;
    std::wstring m_scheme;
    std::wstring m_groupTag;
    std::wstring m_number;
    std::wstring m_domain;
    std::wstring m_parameters;
    std::map<std::wstring, std::wstring> m_parameterMap;
};

using COvtUriPtr = std::shared_ptr<COvtUri>;

// "tel:" and the number, parsed.
COvtUri MakeTelUri(const std::wstring& number);
// "sip:" and the value, parsed.
COvtUri MakeSipUri(const std::wstring& value);
// The shared holder used by entities (an empty address for null).
COvtUriPtr MakeOvtUriPtr(const COvtUri* uri);

}  // namespace zqbiz
