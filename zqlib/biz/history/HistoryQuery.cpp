// Paged queries and searches of the history (worker tasks), the group list and the number lookup.
#include <algorithm>

#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"
#include "zqlib/sys/util/EventQueue.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDb;
using zqsys::zqsqlite3::zqDbBinder;
using zqsys::zqsqlite3::zqDbReader;

void PostToHost(std::function<void()> call) {
    zqsys::GetEventQueue().Post([call = std::move(call)] { call(); });
}

std::wstring MakeLikePattern(const std::wstring& keyword) {
    std::wstring pattern = L"%";
    for (wchar_t c : keyword) {
        if (c == L'/' || c == L'%' || c == L'_') pattern += L'/';
        pattern += c;
    }
    return pattern + L"%";
}

std::vector<THistoryHit> SelectHistoryHits(zqDb& connection, const std::wstring& where, const zqDbBinder& binder) {
    std::vector<THistoryHit> hits;
    const std::wstring sql = std::wstring(L"SELECT B.rowid, M.Status, MIN(M.rowid)") + kHistoryRows + L"WHERE " +
                             where + L" GROUP BY B.rowid ORDER BY B.Time, B.rowid";
    for (zqDbReader r = connection.ExecuteQuery(sql, binder); r != zqDbReader(); r.Next()) {
        THistoryHit hit;
        hit.body = r.GetInt64(0);
        r.GetInt(1, hit.status);
        hits.push_back(hit);
    }
    return hits;
}

CMessagePtr LoadHistoryMessage(zqDb& connection, const THistoryHit& hit) {
    zqDbReader r = connection.ExecuteQuery(
        L"SELECT B.ID, B.SenderUri, B.SenderName, B.Body, B.Extend, B.MessageType, B.Time, P2.Type, P2.QuilloNum "
        L"FROM MessageBody B JOIN Player P2 ON P2.Uri = B.SenderUri WHERE B.rowid = ?",
        zqDbBinder::Bind(static_cast<int>(hit.body)));
    if (r == zqDbReader()) return nullptr;
    auto message = std::make_shared<CMessage>();
    message->messageId = r.GetString(0);
    const std::wstring senderUri = r.GetString(1);
    message->text = r.GetString(3);
    message->extension = r.GetString(4);
    r.GetInt(5, message->kind);
    zqsys::TimeValue time;
    if (zqsys::ParseDateTime(r.GetString(6), time)) message->time = time.GetCount();
    int senderType = 0;
    r.GetInt(7, senderType);
    message->sender = std::make_shared<CHistoryParticipant>(senderUri, r.GetString(2), senderType, r.GetString(8));
    message->status = hit.status;
    r = zqDbReader();
    for (zqDbReader q = connection.ExecuteQuery(
             L"SELECT M.ReceiverUri, M.ReceiverName, P.Type, P.QuilloNum FROM Message M JOIN Player P ON "
             L"M.ReceiverUri = P.Uri WHERE M.MessageID = ? ORDER BY M.rowid",
             zqDbBinder::Bind(message->messageId));
         q != zqDbReader(); q.Next()) {
        const std::wstring uri = q.GetString(0);
        if (uri == senderUri) continue;
        int type = 0;
        q.GetInt(2, type);
        message->participants.push_back(
            std::make_shared<CHistoryParticipant>(uri, q.GetString(1), type, q.GetString(3)));
    }
    return message;
}

QueryMessageResult MakeHistoryPage(zqDb& connection, const std::vector<THistoryHit>& hits, int pageIndex,
                                   int pageSize) {
    QueryMessageResult result;
    pageSize = std::max(pageSize, 1);
    const int64_t count = static_cast<int64_t>(hits.size());
    if (pageIndex < 0 || static_cast<int64_t>(pageIndex) * pageSize > count) {
        pageIndex = static_cast<int>(std::max<int64_t>(count - 1, 0) / pageSize);
    }
    result.PageIndex = pageIndex;
    result.PageSize = pageSize;
    result.PageCount = static_cast<int32_t>(count / pageSize + 1);
    const int64_t first = static_cast<int64_t>(pageIndex) * pageSize;
    const int64_t end = std::min<int64_t>(count, first + pageSize);
    for (int64_t i = first; i < end; ++i) {
        if (CMessagePtr message = LoadHistoryMessage(connection, hits[static_cast<size_t>(i)])) {
            result.Messages.push_back(message);
        }
    }
    return result;
}

namespace {

// Posts a query task: hits(connection) selects the messages; a failure logs and still completes with an empty
// page.
void PostQuery(CHistoryManagerImpl& impl, std::function<std::vector<THistoryHit>(zqDb&)> hits, int pageIndex,
               int pageSize, const HistoryQueryCallback& callback, const wchar_t* summary, const wchar_t* detail) {
    CHistoryManagerImpl::Task task;
    auto fail = [callback, pageSize] {
        QueryMessageResult empty;
        empty.PageSize = pageSize;
        PostToHost([callback, empty]() mutable { callback(empty); });
    };
    task.kind = CHistoryManagerImpl::TaskKind::Read;
    task.abandon = fail;
    task.run = [hits = std::move(hits), pageIndex, pageSize, callback, summary, detail, fail](zqDb& connection) {
        try {
            QueryMessageResult result = MakeHistoryPage(connection, hits(connection), pageIndex, pageSize);
            PostToHost([callback, result]() mutable { callback(result); });
        } catch (...) {
            zqsys::LogBizError3(L"History.Message", summary, detail);
            fail();
        }
    };
    impl.PostTask(std::move(task));
}

std::wstring GroupCondition(const std::wstring& column) {
    return L"history_group_match(" + column + L", ?)";
}

}  // namespace

void CHistoryManagerImpl::QueryContactHistoryMessage(const CParticipantPtr& contact, int pageIndex, int pageSize,
                                                     const HistoryQueryCallback& callback) {
    ownUri = CurrentUserUri();
    const std::wstring uri = contact ? ParticipantUriText(*contact) : std::wstring();
    const int32_t type = contact ? contact->GetParticipantType() : 0;
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [uri, type, self](zqDb& connection) {
            if (uri == self) {
                return SelectHistoryHits(connection,
                                         std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin,
                                         zqDbBinder::Bind(uri, uri, int(HistoryMaskAll)));
            }
            if (type == HistoryParticipantGroup) {
                return SelectHistoryHits(
                    connection,
                    std::wstring(L"M.ReceiverUri = ? AND P1.Type = ? AND M.Status <> 3 AND ") + kHistoryKindWithin,
                    zqDbBinder::Bind(uri, int(HistoryParticipantGroup), int(HistoryMaskAll)));
            }
            return SelectHistoryHits(
                connection, std::wstring(L"(B.SenderUri = ? OR M.ReceiverUri = ?) AND P1.Type <> ? AND ") +
                                kHistoryKindWithin,
                zqDbBinder::Bind(uri, uri, int(HistoryParticipantGroup), int(HistoryMaskAll)));
        },
        pageIndex, pageSize, callback, L"Load", L"Load Messages 1");
}

void CHistoryManagerImpl::QueryMessagesByType(int32_t mask, int pageIndex, int pageSize,
                                              const HistoryQueryCallback& callback) {
    PostQuery(
        *this,
        [mask](zqDb& connection) {
            return SelectHistoryHits(connection, std::wstring(kHistoryKindWithin) + L" AND M.Status <> 3",
                                     zqDbBinder::Bind(int(mask)));
        },
        pageIndex, pageSize, callback, L"Load", L"Load Messages 2");
}

void CHistoryManagerImpl::QueryGroupHistoryMessage(const std::wstring& groupUri, int pageIndex, int pageSize,
                                                   const HistoryQueryCallback& callback) {
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [groupUri, self](zqDb& connection) {
            if (groupUri == self) {
                return SelectHistoryHits(connection,
                                         std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin,
                                         zqDbBinder::Bind(groupUri, groupUri, int(HistoryMaskAll)));
            }
            return SelectHistoryHits(connection,
                                     GroupCondition(L"M.ReceiverUri") + L" AND P1.Type = ? AND M.Status <> 3 AND " +
                                         kHistoryKindWithin,
                                     zqDbBinder::Bind(groupUri, int(HistoryParticipantGroup), int(HistoryMaskAll)));
        },
        pageIndex, pageSize, callback, L"Load", L"Load Messages 1");
}

void CHistoryManagerImpl::QuerySelfSmsHistoryMessage(int pageIndex, int pageSize,
                                                     const HistoryQueryCallback& callback) {
    ownUri = CurrentUserUri();
    const std::wstring self = ownUri;
    PostQuery(
        *this,
        [self](zqDb& connection) {
            return SelectHistoryHits(connection,
                                     std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin,
                                     zqDbBinder::Bind(self, self, int(HistoryMaskAll)));
        },
        pageIndex, pageSize, callback, L"SearchMySelf", L"SearchMySelf");
}

void CHistoryManagerImpl::SearchContactsHistoryMessage(const std::vector<CParticipantPtr>& contacts,
                                                       const std::wstring& keyword, int pageIndex, int pageSize,
                                                       const HistoryQueryCallback& callback) {
    std::vector<std::wstring> uris;
    for (const CParticipantPtr& contact : contacts) {
        if (contact) uris.push_back(ParticipantUriText(*contact));
    }
    const std::wstring pattern = MakeLikePattern(keyword);
    PostQuery(
        *this,
        [uris, pattern](zqDb& connection) {
            // Each contact's matches in time order, the contacts one after another.
            std::vector<THistoryHit> all;
            for (const std::wstring& uri : uris) {
                std::vector<THistoryHit> hits = SelectHistoryHits(
                    connection, L"(B.SenderUri = ? OR M.ReceiverUri = ?) AND M.Status <> 3 AND B.Body LIKE ? ESCAPE '/'",
                    zqDbBinder::Bind(uri, uri, pattern));
                all.insert(all.end(), hits.begin(), hits.end());
            }
            return all;
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::SearchMessagesByType(int32_t mask, const std::wstring& keyword, int pageIndex,
                                               int pageSize, const HistoryQueryCallback& callback) {
    const std::wstring pattern = MakeLikePattern(keyword);
    PostQuery(
        *this,
        [mask, pattern](zqDb& connection) {
            return SelectHistoryHits(connection,
                                     std::wstring(kHistoryKindWithin) + L" AND M.Status <> 3 AND B.Body LIKE ? ESCAPE '/'",
                                     zqDbBinder::Bind(int(mask), pattern));
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::SearchGroupHistoryMessage(const std::wstring& groupUri, const std::wstring& keyword,
                                                    int pageIndex, int pageSize,
                                                    const HistoryQueryCallback& callback) {
    const std::wstring pattern = MakeLikePattern(keyword);
    PostQuery(
        *this,
        [groupUri, pattern](zqDb& connection) {
            return SelectHistoryHits(connection,
                                     L"(" + GroupCondition(L"B.SenderUri") + L" OR " + GroupCondition(L"M.ReceiverUri") +
                                         L") AND M.Status <> 3 AND B.Body LIKE ? ESCAPE '/'",
                                     zqDbBinder::Bind(groupUri, groupUri, pattern));
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::SearchSelfSmsHistoryMessage(const std::wstring& keyword, int pageIndex, int pageSize,
                                                      const HistoryQueryCallback& callback) {
    ownUri = CurrentUserUri();
    const std::wstring self = ownUri;
    const std::wstring pattern = MakeLikePattern(keyword);
    PostQuery(
        *this,
        [self, pattern](zqDb& connection) {
            return SelectHistoryHits(connection,
                                     std::wstring(L"B.SenderUri = ? AND M.ReceiverUri = ? AND ") + kHistoryKindWithin +
                                         L" AND M.Status <> 3 AND B.Body LIKE ? ESCAPE '/'",
                                     zqDbBinder::Bind(self, self, int(HistoryMaskAll), pattern));
        },
        pageIndex, pageSize, callback, L"Search", L"Search Messages 1");
}

void CHistoryManagerImpl::QueryHistoryGroupInfo(const HistoryGroupInfoCallback& callback) {
    Task task;
    task.kind = TaskKind::Read;
    task.abandon = [callback] {
        PostToHost([callback] {
            std::map<std::wstring, std::wstring> empty;
            callback(empty);
        });
    };
    task.run = [callback](zqDb& connection) {
        std::map<std::wstring, std::wstring> groups;
        try {
            for (zqDbReader r = connection.ExecuteQuery(
                     std::wstring(L"SELECT Uri, Name FROM Player WHERE Uri IN (SELECT M.ReceiverUri") + kHistoryRows +
                         L"WHERE B.MessageType = ? AND M.Status <> 3)",
                     zqDbBinder::Bind(int(HistoryKindGroupMessage)));
                 r != zqDbReader(); r.Next()) {
                const std::wstring uri = r.GetString(0);
                const size_t start = uri.find_first_of(L"0123456789");
                if (start == std::wstring::npos) continue;
                const size_t end = uri.find_first_not_of(L"0123456789", start);
                groups[uri.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start)] =
                    r.GetString(1);
            }
        } catch (...) {
            groups.clear();
        }
        PostToHost([callback, groups]() mutable { callback(groups); });
    };
    PostTask(std::move(task));
}

COvtUriPtr CHistoryManagerImpl::QueryQuilloNum(const CParticipantPtr& participant) {
    if (!participant) return std::make_shared<COvtUri>();
    if (auto* stored = dynamic_cast<const CHistoryParticipant*>(participant.get())) {
        if (!stored->GetQuilloNum().empty()) return std::make_shared<COvtUri>(stored->GetQuilloNum());
    } else if (!participant->Uri().GetText().empty()) {
        return participant->GetUri();
    }
    std::wstring number;
    if (db) {
        try {
            std::unique_lock<std::mutex> shared = LockSharedConnection();
            zqDbReader r = db->ExecuteQuery(L"SELECT QuilloNum FROM Player WHERE Uri = ? LIMIT 1",
                                            zqDbBinder::Bind(ParticipantUriText(*participant)));
            if (r != zqDbReader()) number = r.GetString(0);
        } catch (const zqsys::zq_exception&) {
        }
    }
    return std::make_shared<COvtUri>(number);
}

}  // namespace zqbiz
