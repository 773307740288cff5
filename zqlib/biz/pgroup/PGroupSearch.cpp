// The category tree of groups (a web request to the category service at every login), the search for groups by
// number or by category and keywords, and the answer to an invitation to join a group.
#include <exception>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/pgroup/PGroupWeak.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/protocol/web/WebRequest.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"
#include "zqlib/sys/xml/XmlWriter.h"

namespace zqbiz {

using zqprotocol::qlp::TUplinkQlpPackage;
using zqsys::xml::CXmlDocument;
using zqsys::xml::CXmlElement;
using zqsys::xml::CXmlTextWriter;

namespace {

const wchar_t kCategoryLog[] = L"Biz.PersonalGroup.Categorys";

// A missing attribute comes back as null, from which a wstring must not be built. Callers
// therefore cannot tell a missing attribute from an empty one.
std::wstring AttributeText(const CXmlElement* e, const wchar_t* name) {
    const wchar_t* value = e->Attribute(name);
    return value ? value : L"";
}

}  // namespace

// Categories.

void CPGroupManagerImpl::LoadCategories() { GetGroupCategorys(); }

// Starts the web request and returns; the tree is replaced later, in OnGetGroupCategorysResponse.
// Without a service address the categories held so far stay as they are.
void CPGroupManagerImpl::GetGroupCategorys() {
    CConfigurationManager* configuration = m_owner->GetConfigurationManager();
    // The configuration may be missing or not loaded yet, and both cases end as an empty address.
    const std::wstring base =
        configuration && configuration->HasSet() ? configuration->GetSet().servers.GetGroupCategory() : L"";
    if (base.empty()) {
        zqsys::LogBizError3(L"PersonalGroupManager.GetGroupCategorys", L"Failed", L"Url is Empty");
        return;
    }
    // The callback captures this, so it is passed through the owner's Guard rather than handed
    // over bare.
    auto request = m_owner->GetAccountManager()->GetWebRequestFactory().CreateRequest(
        m_owner->Guard([this](zqprotocol::web::THttpResponseResult& answer) { OnGetGroupCategorysResponse(answer); }),
        zqprotocol::web::HttpExpectXml);
    // The query is simply appended, so the configured address must not contain a question mark of
    // its own.
    if (request) request->Send(base + L"?T=PGCategory&p1=Imps&p2=L", 0);
}

// The old tree is kept unless the answer holds a group-category element. A timeout, a failed
// request, a missing document or a missing element returns before ParseCategories is called.
void CPGroupManagerImpl::OnGetGroupCategorysResponse(const zqprotocol::web::THttpResponseResult& answer) {
    const EWebOutcome outcome = GetWebOutcome(answer);
    if (outcome == WebOutcomeTimeout) {
        zqsys::LogBizError3(kCategoryLog, L"通信超时", L"");
        return;
    }
    if (outcome != WebOutcomeAnswer) {
        zqsys::LogBizError3(kCategoryLog, L"通信失败", L"");
        return;
    }
    if (!answer.document) return;
    try {
        const CXmlElement* tree = ChildElement(ChildElement(answer.document.get(), L"results"), L"group-category");
        if (!tree) return;
        ParseCategories(tree);
        // Raised only after the new tree is in place, so that a listener can read it at once.
        LoadStatusChanged(0, PGroupLoadCategories);
    } catch (const std::exception& e) {
        zqsys::LogBizError3(kCategoryLog, zqsys::Utf8ToWide(e.what()), L"");
    }
}

// Replaces the version and the whole tree; nothing is merged. A tree element without categories
// therefore leaves the list empty.
void CPGroupManagerImpl::ParseCategories(const CXmlElement* tree) {
    categoriesVersion = AttributeText(tree, L"version");
    categories.clear();
    for (const CXmlElement* e = PGroupFirst(tree, L"category"); e; e = PGroupNext(e, L"category")) {
        auto top = std::make_shared<CPGroupCategory>(AttributeText(e, L"id"), AttributeText(e, L"value"), nullptr);
        // Two levels only: a category nested deeper is not read.
        for (const CXmlElement* c = PGroupFirst(e, L"category"); c; c = PGroupNext(c, L"category")) {
            // Top-level categories are created with a null parent, while a child is given the
            // category that contains it.
            top->children.push_back(
                std::make_shared<CPGroupCategory>(AttributeText(c, L"id"), AttributeText(c, L"value"), top));
        }
        categories.push_back(top);
    }
}

// Search.

void CPGroupManagerImpl::SearchGroupById(int32_t number, const SearchCompletion& completion) {
    // Uses the same command, answer handler and result type as the search by keywords; only the
    // query differs, a group element with the number in place of a condition.
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"group");
    w.WriteAttributeString(L"sid", std::to_wstring(number));
    w.WriteEndElement();
    w.WriteStartElement(L"result-fields");
    w.WriteAttributeString(L"attributes", L"all");
    w.WriteEndElement();
    w.WriteEndElement();
    // The completion is captured by value, because the answer arrives after this call has
    // returned.
    SendCommand(kPGSearchGroup, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnSearchGroupResponse(package, completion);
    });
}

void CPGroupManagerImpl::SearchGroup(const std::wstring& category, const std::wstring& /*unused*/,
                                     const std::wstring& keywords, uint32_t pageNo,
                                     const SearchCompletion& completion) {
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"condition");
    // Conditions that were not given are left out instead of being sent empty. With no category,
    // page 2 and the keyword chess, the element carries page-no and keywords only; page 0 means
    // that no page is asked for.
    if (!category.empty()) w.WriteAttributeString(L"category", category);
    if (pageNo != 0) w.WriteAttributeString(L"page-no", std::to_wstring(pageNo));
    if (!keywords.empty()) w.WriteAttributeString(L"keywords", keywords);
    w.WriteEndElement();
    w.WriteStartElement(L"result-fields");
    w.WriteAttributeString(L"attributes", L"all");
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGSearchGroup, body, [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
        impl.OnSearchGroupResponse(package, completion);
    });
}

// The reader fills the local found by reference. That works because CommandCode runs the reader
// before it returns and does not keep it.
void CPGroupManagerImpl::OnSearchGroupResponse(const TUplinkQlpPackage& package, const SearchCompletion& completion) {
    PGroupSearchResult found;
    CAsyncResult result;
    result.code = CommandCode(
        kPGSearchGroup, package,
        [&found](CPGroupManagerImpl& impl, const CXmlDocument& document) {
            // A 200 without a results element still reports code 0, with an empty result.
            if (const CXmlElement* results = ChildElement(&document, L"results")) impl.ParseSearchResults(results, found);
        },
        *this);
    // A refused search is logged, unlike the other commands.
    if (package.kind == TUplinkQlpPackage::Receive && package.response && package.response->code != 200) {
        zqsys::LogBizError3(kPGSearchGroup.subCategory, L"调用失败", L"");
    }
    // The completion is called on failure too. It then gets the error code and whatever had been
    // read by that point, which is nothing unless the parse broke off halfway.
    if (completion) completion(result, found);
}

void CPGroupManagerImpl::ParseSearchResults(const CXmlElement* results, PGroupSearchResult& found) {
    const CXmlElement* list = ChildElement(results, L"groups");
    if (!list) return;
    ReadInt(list->Attribute(L"page-size"), found.pageSize);
    ReadInt(list->Attribute(L"group-count"), found.groupCount);
    for (const CXmlElement* e = PGroupFirst(list, L"group"); e; e = PGroupNext(e, L"group")) {
        // Found groups stay outside the list, with local id 0.
        auto group = std::make_shared<CPersonalGroup>();
        // Passing false skips the user's personal settings, which ParseGroupAttributes reads only
        // for groups of the list.
        ParseGroupAttributes(group, e, false);
        // Set after the parse, so it replaces any checksum that the answer carried.
        group->portraitCrc = 1;
        found.groups.push_back(group);
    }
}

// Answering an invitation.

void CPGroupManagerImpl::HandleInviteJoinGroup(const std::wstring& groupUri, bool accept,
                                               const AsyncCompletion& completion) {
    // The invitee's name is a required part of the answer. Without one no request is sent, and the
    // completion runs with base + 12 before this method returns, so callers must be ready for it
    // during the call.
    const std::wstring name = GetCurrentUser()->GetDisplayName();
    if (name.empty()) {
        CAsyncResult result;
        result.code = kPGHandleInviteJoinGroup.base + 12;
        if (completion) completion(result);
        return;
    }
    std::wstring body;
    CXmlTextWriter w(body, 0);
    w.WriteStartElement(L"args");
    w.WriteStartElement(L"handle");
    w.WriteAttributeString(L"group-uri", groupUri);
    w.WriteAttributeString(L"invitee-nickname", name);
    // 1 accepts the invitation, 2 declines it.
    w.WriteAttributeString(L"action", accept ? L"1" : L"2");
    w.WriteEndElement();
    w.WriteEndElement();
    SendCommand(kPGHandleInviteJoinGroup, body,
                [completion](CPGroupManagerImpl& impl, const TUplinkQlpPackage& package) {
                    impl.OnHandleInviteJoinGroupResponse(package, completion);
                });
}

// Goes through StatusCode and not CommandCode, so a 200 with an empty or unreadable body still
// counts as success. A status of 404 would be reported as base + 404.
void CPGroupManagerImpl::OnHandleInviteJoinGroupResponse(const TUplinkQlpPackage& package,
                                                         const AsyncCompletion& completion) {
    CAsyncResult result;
    // The body of the answer is not read: the group comes with the join notices.
    result.code = StatusCode(kPGHandleInviteJoinGroup, package, *this);
    if (completion) completion(result);
}

}  // namespace zqbiz
