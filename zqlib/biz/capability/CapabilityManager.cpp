/*
 * Reads a capability-list element into three 64-bit masks and a map of masks per carrier, and
 * writes the same tree back as the text of the user's cache file. LoadCapabilities is the single
 * parser: it takes the element from the registration answer as well as the one LoadCapabilityCache
 * finds in the file. BuildCapabilityCache has to use the element and attribute names
 * LoadCapabilities looks for, or a saved cache no longer loads. Masks travel as hexadecimal text,
 * written by Hex and read by ParseHexCaps.
 */
#include "zqlib/biz/capability/CapabilityManager.h"

#include <cwchar>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

template class biz_manager_base<CCapabilityManager, CCapabilityManagerImpl>;
namespace {

using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlNode;

const CXmlElement* Child(const CXmlNode* node, const wchar_t* name) {
    for (const CXmlNode* child = node ? node->FirstChild(name) : nullptr; child; child = child->NextSibling(name)) {
        if (const CXmlElement* element = child->ToElement()) return element;
    }
    return nullptr;
}

// A 64-bit value needs at most 16 digits and the null, so 24 characters suffice. No "0x" is
// written; ParseHexCaps reads both forms.
std::wstring Hex(uint64_t value) {
    wchar_t text[24];
    std::swprintf(text, std::size(text), L"%llx", static_cast<unsigned long long>(value));
    return text;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

uint64_t ParseHexCaps(const wchar_t* text) {
    if (!text) return 0;
    while (*text == L' ' || *text == L'\t' || *text == L'\r' || *text == L'\n') ++text;
    // The prefix is skipped only when a hex digit follows it: "0x1F" gives 31, while "0xg" is read
    // from its "0" and gives 0.
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X') && HexDigit(text[2]) >= 0) text += 2;
    uint64_t value = 0;
    for (; HexDigit(*text) >= 0; ++text) {
        // The next shift would push out the top four bits, so they must still be zero. Sixteen
        // significant digits fit; a seventeenth gives 0 instead of a cut-off mask. Leading zeros
        // do not count.
        if (value >> 60 != 0) return 0;
        value = value << 4 | static_cast<uint64_t>(HexDigit(*text));
    }
    return value;
}

bool CCapabilityManagerImpl::LoadCapabilities(const CXmlElement* userInfo) {
    // When the list is missing only the carrier map is emptied; the three masks keep their earlier
    // values.
    m_carrierCaps.clear();
    const CXmlElement* list = Child(userInfo, L"capability-list");
    if (!list) return false;
    // A missing attribute arrives as null and sets its mask to 0, so nothing of the earlier mask
    // survives a list that was found.
    m_basicCaps = ParseHexCaps(list->Attribute(L"basic-caps"));
    m_contactCaps = ParseHexCaps(list->Attribute(L"contact-caps"));
    m_extendedCaps = ParseHexCaps(list->Attribute(L"extended-caps"));
    for (const CXmlNode* node = list->FirstChild(L"contact"); node; node = node->NextSibling(L"contact")) {
        const CXmlElement* contact = node->ToElement();
        if (!contact) continue;
        const wchar_t* carrier = contact->Attribute(L"carrier");
        const wchar_t* caps = contact->Attribute(L"contact-caps");
        if (!carrier || !caps || std::wcslen(carrier) > kMaxCapabilityText) continue;
        // A later entry for a known carrier replaces the earlier one; new carriers stop at the bound.
        const auto found = m_carrierCaps.find(carrier);
        if (found != m_carrierCaps.end()) {
            found->second = ParseHexCaps(caps);
        } else if (m_carrierCaps.size() < kMaxCarriers) {
            m_carrierCaps.emplace(carrier, ParseHexCaps(caps));
        }
    }
    return true;
}

bool CCapabilityManagerImpl::LoadCapabilityCache() {
    const std::wstring& userId = m_owner->GetAccountManager()->GetUserManager().GetUser()->GetUserId();
    if (userId.empty()) return false;
    const std::wstring text = LoadUserDataFile(userId, UserFileCapability);
    if (text.empty()) return false;
    zqsys::xml::CXmlDocument document;
    // A cache text that does not parse counts as no cache. LoadCapabilities has not run by then,
    // so the capabilities in memory stay as they are.
    try {
        document.Parse(text);
    } catch (...) {
        return false;
    }
    const CXmlElement* userInfo = Child(Child(&document, L"results"), L"user-info");
    return userInfo && LoadCapabilities(userInfo);
}

std::wstring CCapabilityManagerImpl::BuildCapabilityCache() const {
    std::wstring text;
    zqsys::xml::CXmlTextWriter writer(text);
    writer.WriteStartElement(L"results");
    writer.WriteStartElement(L"user-info");
    writer.WriteStartElement(L"capability-list");
    writer.WriteAttributeString(L"basic-caps", Hex(m_basicCaps));
    writer.WriteAttributeString(L"contact-caps", Hex(m_contactCaps));
    writer.WriteAttributeString(L"extended-caps", Hex(m_extendedCaps));
    for (const auto& [carrier, caps] : m_carrierCaps) {
        writer.WriteStartElement(L"contact");
        writer.WriteAttributeString(L"carrier", carrier);
        writer.WriteAttributeString(L"contact-caps", Hex(caps));
        writer.WriteEndElement();
    }
    // The three calls close capability-list, user-info and results, in that order.
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    return text;
}

bool CCapabilityManagerImpl::SaveCapabilities() {
    m_owner->GetAccountManager()->SaveOwnUserDataFile(UserFileCapability, BuildCapabilityCache());
    return true;
}

}  // namespace zqbiz
