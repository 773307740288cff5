// Helpers of the personal-group manager's files: handlers that reach the implementation through the agent's session
// held weakly (an answer, notice or tick for a deleted agent does nothing), the element walks of answers, which
// look at element nodes only, and the readers of attributes. Host thread only.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlNode.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

// f(impl, args...) run only while the agent lives and is not being deleted.
template <typename F>
auto PGroupWeak(CSession* owner, F f) {
    return [weak = owner->weak_from_this(), f = std::move(f)](auto&&... args) mutable {
        const std::shared_ptr<CSession> session = weak.lock();
        if (!session || session->IsDeleting() || !session->GetAccountManager()) return;
        f(*session->GetAccountManager()->GetPGroupManager().GetImpl(), std::forward<decltype(args)>(args)...);
    };
}

// Opens args and subscription and writes the groups element naming each group by its URI (the (un)subscription
// bodies).
void WriteSubscriptionGroups(zqsys::xml::CXmlTextWriter& w, const PersonalGroups& list);

// The first child element of parent named name, and the next element sibling named name; null when none.
inline const zqsys::xml::CXmlElement* PGroupFirst(const zqsys::xml::CXmlNode* parent, const wchar_t* name) {
    for (const zqsys::xml::CXmlNode* node = parent ? parent->FirstChild() : nullptr; node; node = node->NextSibling()) {
        const zqsys::xml::CXmlElement* e = node->ToElement();
        if (e && e->GetValue() == name) return e;
    }
    return nullptr;
}
inline const zqsys::xml::CXmlElement* PGroupNext(const zqsys::xml::CXmlElement* element, const wchar_t* name) {
    for (const zqsys::xml::CXmlNode* node = element ? element->NextSibling() : nullptr; node; node = node->NextSibling()) {
        const zqsys::xml::CXmlElement* e = node->ToElement();
        if (e && e->GetValue() == name) return e;
    }
    return nullptr;
}

// A decimal 32-bit integer (false, value unchanged, for anything else).
inline bool ReadInt(const wchar_t* text, int32_t& value) {
    if (!text || !*text) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long long parsed = std::wcstoll(text, &end, 10);
    if (errno != 0 || *end != L'\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

template <typename T>
void ApplyInt(const zqsys::xml::CXmlElement* e, const wchar_t* name, T& target) {
    int32_t value = 0;
    if (ReadInt(e->Attribute(name), value)) target = static_cast<T>(value);
}

inline void ApplyText(const zqsys::xml::CXmlElement* e, const wchar_t* name, std::wstring& target) {
    if (const wchar_t* value = e->Attribute(name)) target = value;
}

// The first of two attributes present, its empty text read as "0".
inline void ApplyRankText(const zqsys::xml::CXmlElement* e, const wchar_t* name, const wchar_t* fallback, std::wstring& target) {
    const wchar_t* value = e->Attribute(name);
    if (!value) value = e->Attribute(fallback);
    if (value) target = *value ? value : L"0";
}

inline void ApplyTime(const zqsys::xml::CXmlElement* e, const wchar_t* name, zqsys::TimeValue& target) {
    if (const wchar_t* value = e->Attribute(name)) zqsys::ParseDateTime(value, target);
}

// The answer's body as a document: an empty body gives an empty document; one that is not XML throws.
inline std::shared_ptr<zqsys::xml::CXmlDocument> AnswerBody(const zqprotocol::qlp::CQlpResponse& response) {
    if (auto document = response.GetXmlDocument()) return document;
    auto document = std::make_shared<zqsys::xml::CXmlDocument>();
    if (!response.body.empty()) document->Parse(response.body);
    return document;
}

}  // namespace zqbiz
