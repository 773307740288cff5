// Helpers shared by the contact manager's files: handlers that reach the implementation through the agent's
// session held weakly (an answer, notice or tick for a deleted agent does nothing), completions reported once,
// and the parsed body of an answer or notice. Host thread only.
#pragma once

#include <memory>
#include <utility>

#include "zqlib/biz/contact/ContactManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

// f(impl, args...) run only while the agent lives and is not being deleted.
template <typename F>
auto ContactWeak(CSession* owner, F f) {
    return [weak = owner->weak_from_this(), f = std::move(f)](auto&&... args) mutable {
        const std::shared_ptr<CSession> session = weak.lock();
        if (!session || session->IsDeleting() || !session->GetAccountManager()) return;
        f(*session->GetAccountManager()->GetContactManager().GetImpl(), std::forward<decltype(args)>(args)...);
    };
}

inline void ReportCode(const AsyncCompletion& completion, int32_t code) {
    if (!completion) return;
    CAsyncResult result;
    result.code = code;
    completion(result);
}

// The message's body as a document: the one the stream parser made, else the body parsed here; null for an
// empty body or one that is not XML.
inline std::shared_ptr<zqsys::xml::CXmlDocument> MessageDocument(const zqprotocol::qlp::CQlpMessage& message) {
    if (auto document = message.GetXmlDocument()) return document;
    if (message.body.empty()) return nullptr;
    auto document = std::make_shared<zqsys::xml::CXmlDocument>();
    try {
        document->Parse(message.body);
    } catch (...) {
        return nullptr;
    }
    return document;
}

inline std::shared_ptr<zqsys::xml::CXmlDocument> AnswerDocument(const zqprotocol::qlp::TUplinkQlpPackage& package) {
    return package.response ? MessageDocument(*package.response) : nullptr;
}

}  // namespace zqbiz
