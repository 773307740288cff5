/*
 * Answers a signed-in user's scheduled-SMS requests from an in-memory store kept per user id. Each
 * handler gets the store through StoreOf, which sends the 403 itself when the link has no user,
 * then reads the body where it needs one and sends a single answer. Setting, updating and deleting
 * move the store's version, and the list handler compares that version with the client's to decide
 * whether the ids have to be sent. Register must have run before requests for these events can
 * reach the handlers.
 */
#include "sim/lib/SimSmsSchedule.h"

#include <cstdlib>

#include "zqlib/sys/util/StringUtil.h"
#include "zqlib/sys/xml/XmlDocument.h"

namespace quillo::sim {
namespace {

using zqsys::xml::CXmlElement;

// "YYYY-MM-DD hh:mm:ss" with fields in range.
bool ValidSendTime(const std::string& text) {
    // A 'd' stands for any digit and every other character for itself; sizeof counts the closing
    // zero, hence the minus one. "2031-03-01 08:00:00" fits, while "2031-3-1 8:00:00" already
    // fails on its length of 16 instead of 19. This has to pass first, because the field offsets
    // below rely on fixed positions that hold digits.
    static const char kPattern[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof kPattern - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
    }
    auto field = [&text](std::size_t at, std::size_t size) { return std::atoi(text.substr(at, size).c_str()); };
    const int month = field(5, 2), day = field(8, 2);
    return field(0, 4) >= 1601 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && field(11, 2) < 24 &&
           field(14, 2) < 60 && field(17, 2) < 60;
}

std::string ItemXml(const TSimScheduledSms& item) {
    std::string out = "<schedule-sms id=\"" + XmlEscape(item.id) + "\" version=\"" + XmlEscape(item.version) +
                      "\" send-time=\"" + XmlEscape(item.sendTime) + "\"";
    // The type needs no escaping because OnSet stores only an empty one, "0" or "1"; an empty type
    // leaves the attribute out.
    if (!item.type.empty()) out += " type=\"" + item.type + "\"";
    out += "><message>" + XmlEscape(item.content) + "</message><receivers>";
    for (const std::string& uri : item.receivers) out += "<receiver uri=\"" + XmlEscape(uri) + "\"/>";
    return out + "</receivers></schedule-sms>";
}

}  // namespace

// Both set events run the same creating path, and only the update event passes true. The lambdas
// keep this, so the object has to live as long as the handlers can be called.
void CSimScheduleSms::Register() {
    auto& handlers = m_service.m_qlpHandlers;
    handlers[{"S", "SSSetScheduleSms"}] = [this](CQlpLink& l, const Request& r) { OnSet(l, r, false); };
    handlers[{"S", "SSSetScheduleCatSms"}] = [this](CQlpLink& l, const Request& r) { OnSet(l, r, false); };
    handlers[{"S", "SSUpdateScheduleSms"}] = [this](CQlpLink& l, const Request& r) { OnSet(l, r, true); };
    handlers[{"S", "SSGetScheduleSmsList"}] = [this](CQlpLink& l, const Request& r) { OnList(l, r); };
    handlers[{"S", "SSGetScheduleSms"}] = [this](CQlpLink& l, const Request& r) { OnDetails(l, r); };
    handlers[{"S", "SSDeleteScheduleSms"}] = [this](CQlpLink& l, const Request& r) { OnDelete(l, r); };
    handlers[{"S", "SSQueryScheduleSmsQuota"}] = [this](CQlpLink& l, const Request& r) { OnQuota(l, r); };
}

// Looks the user up with find, so asking about an unknown user gives an empty list and creates no
// store. The items are copies in the order of their ids as text, where "10" comes before "2".
std::vector<TSimScheduledSms> CSimScheduleSms::Of(const std::string& userId) const {
    std::vector<TSimScheduledSms> out;
    auto store = m_stores.find(userId);
    if (store == m_stores.end()) return out;
    for (const auto& [id, item] : store->second.items) out.push_back(item);
    return out;
}

// The phrase follows from the status, and any status other than 400, 404 and 486 is sent as
// "Forbidden". The reason goes into the XML unescaped, so callers must pass plain literals as they
// do here; without one the body stays empty.
void CSimScheduleSms::Refuse(CQlpLink& link, const Request& request, int status, const std::string& reason) {
    const char* phrase = status == 400 ? "Bad Request" : status == 404 ? "Not Found" : status == 486 ? "Busy Here"
                                                                                                  : "Forbidden";
    m_service.Answer(link, request, status, phrase, {},
                     reason.empty() ? std::string() : "<results><error reason=\"" + reason + "\"/></results>");
}

// The first request of a user creates the store, at version 1. A map keeps its elements in place
// when others are added, so the pointer stays good while a handler works. After null the caller
// must just return, since the answer has gone out.
CSimScheduleSms::TStore* CSimScheduleSms::StoreOf(CQlpLink& link, const Request& request) {
    TUserState* user = m_service.RegisteredUser(link);
    if (user == nullptr) {
        Refuse(link, request, 403);
        return nullptr;
    }
    return &m_stores[user->seed->userId];
}

bool CSimScheduleSms::ReadIds(CQlpLink& link, const Request& request, std::size_t limit,
                              std::vector<std::string>& ids) {
    const auto document = ParseXml(zqsys::WideToUtf8(request.body));
    const CXmlElement* list = XmlChild(XmlChild(document.get(), L"args"), L"schedule-sms-list");
    bool tooMany = false;
    const auto items = Children(list, L"schedule-sms", limit, tooMany);
    // A list element without entries is accepted and gives no ids; only a missing list or too many
    // entries is refused. On false the answer is already sent, so the caller must not send
    // another.
    if (list == nullptr || tooMany) {
        Refuse(link, request, 400);
        return false;
    }
    for (const CXmlElement* item : items) ids.push_back(XmlAttr(item, L"id"));
    return true;
}

// Creates or replaces one scheduled SMS. All checks come before the first write to the store, so a
// refused request changes neither the items nor the version. Malformed requests get 400, an
// unknown id on update 404, and broken limits or a bad send time 486 with a reason.
void CSimScheduleSms::OnSet(CQlpLink& link, const Request& request, bool update) {
    TStore* store = StoreOf(link, request);
    if (store == nullptr) return;
    const auto document = ParseXml(zqsys::WideToUtf8(request.body));
    const CXmlElement* sms = XmlChild(XmlChild(document.get(), L"args"), L"schedule-sms");
    bool tooMany = false;
    const auto receivers = Children(XmlChild(sms, L"receivers"), L"receiver", kMaxReceivers, tooMany);
    const CXmlElement* message = XmlChild(sms, L"message");
    const std::string content =
        message != nullptr && message->GetText() != nullptr ? zqsys::WideToUtf8(message->GetText()) : std::string();
    const std::string type = XmlAttr(sms, L"type");
    // No receivers at all is a malformed request, but too many must get past this test, whatever
    // the returned list holds, to reach the 486 with its own reason below.
    if (sms == nullptr || content.empty() || content.size() > kMaxContentBytes || (receivers.empty() && !tooMany) ||
        (!type.empty() && type != "0" && type != "1")) {
        return Refuse(link, request, 400);
    }
    if (tooMany) return Refuse(link, request, 486, "receiver-num-limit");
    const std::string sendTime = XmlAttr(sms, L"send-time");
    if (!ValidSendTime(sendTime)) return Refuse(link, request, 486, "sms-send-time");
    std::string id = XmlAttr(sms, L"id");
    if (update) {
        // An update must name an item the store already holds, so it cannot raise the number of
        // items and the total limit is not tested.
        if (store->items.count(id) == 0) return Refuse(link, request, 404);
    } else {
        // With the limit at 50, a user holding 49 items may add one more and a user holding 50 is
        // refused.
        if (store->items.size() >= m_limit) return Refuse(link, request, 486, "sms-non-send-limit");
        // The first ten characters are the date, "2031-03-01" out of "2031-03-01 08:00:00".
        // Comparing them as text is enough because each stored time has passed ValidSendTime.
        const std::string day = sendTime.substr(0, 10);
        std::size_t thatDay = 0;
        for (const auto& [key, kept] : store->items) thatDay += kept.sendTime.compare(0, 10, day) == 0 ? 1 : 0;
        if (thatDay >= m_dailyLimit) return Refuse(link, request, 486, "sms-daily-limit");
        // The counter is shared by all users and never goes back, so a deleted item's id is not
        // handed out again.
        id = std::to_string(m_nextId++);
    }
    // Creates the entry for a new id or finds the existing one; every field is then overwritten,
    // so nothing of a replaced item remains.
    TSimScheduledSms& item = store->items[id];
    item.id = id;
    item.sendTime = sendTime;
    item.type = type;
    item.content = content;
    item.receivers.clear();
    for (const CXmlElement* receiver : receivers) item.receivers.push_back(XmlAttr(receiver, L"uri").substr(0, 256));
    // The item takes the store's new version as its own: the first SMS in a fresh store, which
    // starts at 1, gets version 2.
    item.version = std::to_string(++store->version);
    std::string body = "<results><schedule-sms-list version=\"" + std::to_string(store->version) +
                       "\"/><schedule-sms id=\"" + id + "\"";
    if (!type.empty()) body += " type=\"" + type + "\"";
    m_service.Answer(link, request, 200, "OK", {}, body + "/></results>");
}

void CSimScheduleSms::OnList(CQlpLink& link, const Request& request) {
    TStore* store = StoreOf(link, request);
    if (store == nullptr) return;
    const auto document = ParseXml(zqsys::WideToUtf8(request.body));
    const CXmlElement* list = XmlChild(XmlChild(document.get(), L"args"), L"schedule-sms-list");
    if (list == nullptr) return Refuse(link, request, 400);
    const std::string version = std::to_string(store->version);
    std::string body = "<results><schedule-sms-list version=\"" + version + "\" page-size=\"" +
                       std::to_string(kPageSize) + "\"";
    // A client that holds this version keeps its list: the answer names no ids.
    if (XmlAttr(list, L"version") == version) {
        body += "/>";
    } else {
        body += ">";
        for (const auto& [id, item] : store->items) {
            body += "<schedule-sms id=\"" + XmlEscape(id) + "\"";
            if (!item.type.empty()) body += " type=\"" + item.type + "\"";
            body += "/>";
        }
        body += "</schedule-sms-list>";
    }
    m_service.Answer(link, request, 200, "OK", {}, body + "</results>");
}

// Unknown ids are left out without an error, so the answer can hold fewer items than were asked
// for. StoreOf and ReadIds each answer on failure, and the short-circuit makes sure that only one
// of them does.
void CSimScheduleSms::OnDetails(CQlpLink& link, const Request& request) {
    TStore* store = StoreOf(link, request);
    std::vector<std::string> ids;
    if (store == nullptr || !ReadIds(link, request, kPageSize, ids)) return;
    std::string body = "<results><schedule-sms-list>";
    for (const std::string& id : ids) {
        auto item = store->items.find(id);
        if (item != store->items.end()) body += ItemXml(item->second);
    }
    m_service.Answer(link, request, 200, "OK", {}, body + "</schedule-sms-list></results>");
}

void CSimScheduleSms::OnDelete(CQlpLink& link, const Request& request) {
    TStore* store = StoreOf(link, request);
    std::vector<std::string> ids;
    if (store == nullptr || !ReadIds(link, request, kMaxLimit, ids)) return;
    std::string removed;
    for (const std::string& id : ids) {
        // erase returns 0 for an unknown id and for the second mention of a repeated one, so the
        // answer names each removed item once.
        if (store->items.erase(id) != 0) removed += "<schedule-sms id=\"" + XmlEscape(id) + "\"/>";
    }
    // The version moves once per request however many items went, and stays put when none did, so
    // a client's list remains valid then.
    if (!removed.empty()) ++store->version;
    m_service.Answer(link, request, 200, "OK", {},
                     "<results><schedule-sms-list version=\"" + std::to_string(store->version) + "\">" + removed +
                         "</schedule-sms-list></results>");
}

void CSimScheduleSms::OnQuota(CQlpLink& link, const Request& request) {
    TStore* store = StoreOf(link, request);
    if (store == nullptr) return;
    // The same total test as in OnSet, so a full store is reported with the same reason. The
    // request names no day, and the daily limit plays no part.
    if (store->items.size() >= m_limit) return Refuse(link, request, 486, "sms-non-send-limit");
    m_service.Answer(link, request, 200, "OK");
}

}  // namespace quillo::sim
