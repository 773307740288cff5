// Helpers of the personal-group manager's files: handlers that reach the implementation through the agent's session
// held weakly (an answer, notice or tick for a deleted agent does nothing) and the element walks of answers, which
// look at element nodes only. Host thread only.
#pragma once

#include <memory>
#include <utility>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/pgroup/PGroupManager.h"
#include "zqlib/sys/xml/XmlNode.h"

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

}  // namespace zqbiz
