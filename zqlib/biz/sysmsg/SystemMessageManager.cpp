/*
 * Turns pushed notice requests into message objects, decides whether each is shown, and keeps the
 * list of notice ids already handled. OnRequest filters the requests, OnSystemMessage answers and
 * shields the dispatch from exceptions, and Handle parses the XML and applies the show-once rule.
 * That rule rests on m_shownIds, which must be loaded before it is tested and is written back
 * whole after it grows.
 */
#include "zqlib/biz/sysmsg/SystemMessageManager.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "zqlib/biz/config/ConfigXml.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/BizManagerBase.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/store/DataFile.h"
#include "zqlib/protocol/qlp/QlpConnection.h"
#include "zqlib/protocol/qlp/QlpMessage.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace zqbiz {

template class biz_manager_base<CSystemMessageManager, CSystemMessageManagerImpl>;

using zqsys::xml::CXmlElement;

namespace {

const wchar_t* const kLog = L"Biz.SystemMessage";

// A null element and a missing attribute both give an empty text, so Handle can pass a child that
// was not found without testing it first.
std::wstring AttributeText(const CXmlElement* element, const wchar_t* name) {
    const wchar_t* value = element ? element->Attribute(name) : nullptr;
    return value ? value : L"";
}

std::wstring ChildText(const CXmlElement* element, const wchar_t* name) {
    std::wstring text;
    if (const CXmlElement* child = ChildElement(element, name)) child->GetTextInto(text);
    return text;
}

// Text that does not parse as an integer gives the fallback and raises no error.
int ParseIntOr(const std::wstring& text, int fallback) {
    int value = 0;
    return zqsys::TryParseInt(text, value) ? value : fallback;
}

}  // namespace

// Text up to and including the marker is dropped, and GetMessageId puts the marker back. The ids
// "SystemMessage:42" and "42" therefore both store "42" and both report "SystemMessage:42", which
// makes them one notice in the shown list.
CSystemMessage::CSystemMessage(const std::wstring& id, const std::wstring& content, const std::wstring& link,
                               int64_t validityEnd)
    : validityEnd(validityEnd), link(link), content(content) {
    const size_t marker = id.find(kIdMarker);
    messageId = marker == std::wstring::npos ? id : id.substr(marker + std::wcslen(kIdMarker));
    text = content;
    extension = link;
    auto service = std::make_shared<CParticipant>();
    service->GetParticipantType() = 9;
    service->SetUserId(L"0");
    sender = service;
    kind = MessageTypeSystem;
}

// The first test that matches an item wins, in the order c, mini, auto; items matching none are
// ignored. For "mini:300,200" the width is 300 and the height 200.
void CSystemMessage::ApplyStyle(const std::wstring& style) {
    std::vector<std::wstring> items;
    zqsys::SplitString(style, L";", items);
    for (const std::wstring& item : items) {
        if (const size_t at = item.find(L"c:"); at != std::wstring::npos) {
            cParameter = item.substr(at + 2);
        } else if (const size_t mini = item.find(L"mini:"); mini != std::wstring::npos) {
            miniFlag = 1;
            const std::wstring size = item.substr(mini + 5);
            const size_t comma = size.find(L',');
            if (comma == std::wstring::npos) {
                width = ParseIntOr(size, 0);
                // A single number serves for both sides: "mini:300" gives 300 by 300. The width is
                // set first because it is the fallback for the height.
                height = ParseIntOr(size, width);
            } else {
                width = ParseIntOr(size.substr(0, comma), 0);
                height = ParseIntOr(size.substr(comma + 1), width);
            }
        } else if (const size_t automatic = item.find(L"auto:"); automatic != std::wstring::npos) {
            const std::wstring value = item.substr(automatic + 5);
            autoFlag = value == L"1" ? 1 : 0;
        }
    }
    // The final link keeps its credential tokens; GetFilledLink fills them when asked.
    extension = link;
    // The suffix is added to a fresh copy of link, so a second call does not append it twice. With
    // c parameter "5" the final link ends in "/c=5"; an empty link gets no suffix.
    if (!link.empty() && !cParameter.empty()) extension += L"/c=" + cParameter;
}

// Lower-casing works on a copy of the first 8 characters, so the scheme matches in either case
// while the returned link keeps its spelling. The filled link is returned and not stored, so
// extension still holds the tokens.
std::wstring CSystemMessage::GetFilledLink(const CLoginManager& login) const {
    std::wstring scheme = extension.substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](wchar_t c) { return std::towlower(c); });
    if (scheme != L"https://") return extension;
    return login.FillCredentialTokens(extension);
}

void CSystemMessageManagerImpl::Initialize() {
    // The scoped connection ends the subscription when this object is destroyed, and assigning a
    // new one drops the old, so a repeated call does not handle a notice twice.
    m_requestLink = m_owner->GetAccountManager()->GetSapManager().OnRequest.connect(
        m_owner->Guard([this](const zqprotocol::qlp::TDownlinkQlpPackage& package) { OnRequest(package); }));
}

void CSystemMessageManagerImpl::OnRequest(const zqprotocol::qlp::TDownlinkQlpPackage& package) {
    const auto& request = package.request;
    // Requests with another method or another event return without an answer from here.
    if (!request || request->GetMethod() != L"M") return;
    const auto event = request->GetEventHeader();
    if (event && event->GetValueText() == L"system-message") OnSystemMessage(request);
}

void CSystemMessageManagerImpl::OnSystemMessage(const std::shared_ptr<zqprotocol::qlp::CQlpRequest>& request) {
    if (!request) return;
    CSapManager& sap = m_owner->GetAccountManager()->GetSapManager();
    // The answer is sent before the body is looked at, so a notice that turns out to be unreadable
    // has still been answered with 200.
    sap.SendResponse(CSapManager::CreateResponse(*request, 200, L"OK"));
    try {
        Handle(*request);
    } catch (const std::exception& e) {
        // A notice that cannot be read is logged and dropped; it never ends the dispatch.
        zqsys::LogBizError3(kLog, L"notice dropped", zqsys::Utf8ToWide(e.what()));
    } catch (...) {
        zqsys::LogBizError3(kLog, L"notice dropped", L"");
    }
}

void CSystemMessageManagerImpl::Handle(const zqprotocol::qlp::CQlpRequest& request) {
    const auto document = request.GetXmlDocument();
    if (!document) {
        // An empty body is dropped without a log entry; only a body with content that gave no
        // document is reported.
        if (!request.body.empty()) zqsys::LogBizError3(kLog, L"notice body is not XML", L"");
        return;
    }
    const CXmlElement* root = document->FirstChildElement();
    if (!root) {
        zqsys::LogBizError3(kLog, L"notice body without root element", L"");
        return;
    }
    if (root->GetValue() != L"msg") return;
    const CXmlElement* url = ChildElement(root, L"url");
    std::wstring link;
    if (url) url->GetTextInto(link);
    zqsys::TimeValue end;
    zqsys::ParseDateTime(AttributeText(ChildElement(root, L"validity"), L"end"), end);
    auto message = std::make_shared<CSystemMessage>(AttributeText(root, L"id"), ChildText(root, L"content"), link,
                                                    end.GetCount());
    message->type = AttributeText(root, L"type");
    message->AddParticipant(m_owner->GetAccountManager()->GetUserManager().GetUser());
    // This call is needed even for an empty style, and it must follow construction, because it
    // derives the final link from the link stored there.
    message->ApplyStyle(AttributeText(url, L"style"));

    // The list has to be loaded before the search below, or a notice handled in an earlier run
    // would count as new.
    LoadShownIds();
    const std::wstring showOnce = AttributeText(root, L"show-once");
    const std::wstring id = message->GetMessageId();
    const bool shown = std::find(m_shownIds.begin(), m_shownIds.end(), id) != m_shownIds.end();
    // With "1" a known id is dropped and a new one is shown and recorded. With "0" the notice is
    // shown each time, but saved to the history and the list only once. Another value, or no
    // attribute, shows and records nothing.
    if (showOnce == L"1") {
        if (shown) return;
        // The id is listed before the signal runs, so the same notice arriving while a slot is
        // still at work already counts as shown.
        m_shownIds.push_back(id);
        Deliver(message);
        SaveToHistory(message);
        SaveShownIds();
    } else if (showOnce == L"0") {
        Deliver(message);
        if (!shown) {
            SaveToHistory(message);
            m_shownIds.push_back(id);
            SaveShownIds();
        }
    }
}

void CSystemMessageManagerImpl::Deliver(const CSystemMessagePtr& message) {
    // The message is stored before the signal is raised, so a slot that reads GetDeliveredMessages
    // finds it there.
    m_delivered.push_back(message);
    ++m_deliveredCount;
    SystemMessageReceived(message);
}

void CSystemMessageManagerImpl::SaveToHistory(const CSystemMessagePtr& message) {
    m_owner->GetAccountManager()->GetHistoryManager().SaveMessage(message);
}

void CSystemMessageManagerImpl::LoadShownIds() {
    // The file is read only while the list is empty; after that the list in memory is the one that
    // counts. Without a user id nothing is loaded.
    if (!m_shownIds.empty()) return;
    const std::wstring& userId = m_owner->GetAccountManager()->GetUserManager().GetUser()->GetUserId();
    if (userId.empty()) return;
    zqsys::SplitString(LoadUserDataFile(userId, UserFileSystemMessage), L"\r\n", m_shownIds);
}

void CSystemMessageManagerImpl::SaveShownIds() {
    // An empty list is not written, so a stored file is left as it is.
    if (m_shownIds.empty()) return;
    std::wstring text;
    for (size_t i = 0; i < m_shownIds.size(); ++i) {
        // The separator goes between ids and not after the last one, matching the split in
        // LoadShownIds: two ids give "SystemMessage:1", a line break, "SystemMessage:2".
        if (i != 0) text += L"\r\n";
        text += m_shownIds[i];
    }
    m_owner->GetAccountManager()->SaveOwnUserDataFile(UserFileSystemMessage, text);
}

}  // namespace zqbiz
