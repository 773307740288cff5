// Helpers shared by the conversation manager's files: handlers that reach the implementation through the agent's
// session held weakly (an answer, request or tick for a deleted agent does nothing), and the user's addressing.
// Host thread only.
#pragma once

#include <memory>
#include <utility>

#include "zqlib/biz/conversation/ConversationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/protocol/qlp/QlpHeader.h"

namespace zqbiz {

// f(impl, args...) run only while the agent lives, is not being deleted and still has its conversation manager.
template <typename F>
auto ConversationWeak(CSession* owner, F f) {
    return [weak = owner->weak_from_this(), f = std::move(f)](auto&&... args) mutable {
        const std::shared_ptr<CSession> session = weak.lock();
        if (!session || session->IsDeleting() || !session->GetAccountManager()) return;
        CConversationManager* manager = session->GetAccountManager()->FindConversationManager();
        if (manager) f(*manager->GetImpl(), std::forward<decltype(args)>(args)...);
    };
}

// A header whose value is written as given (the QLP layer refuses line breaks with std::invalid_argument).
class CRawQlpHeader : public zqprotocol::qlp::CQlpHeader {
  public:
    CRawQlpHeader(const wchar_t* name, const std::wstring& value) : CQlpHeader(KnownName{name}) {
        SetValueText(value);
    }
};

// A header's whole value as received: the value with its parameters (an address keeps its ";p=..."); empty
// without the header.
inline std::wstring HeaderText(const std::shared_ptr<zqprotocol::qlp::CQlpHeader>& header) {
    if (!header) return {};
    const std::wstring text = header->ToString();
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos) return {};
    const size_t begin = text.find_first_not_of(L" \t", colon + 1);
    return begin == std::wstring::npos ? std::wstring() : text.substr(begin);
}

}  // namespace zqbiz
