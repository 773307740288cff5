// History import and export exports: database files, text files and message records the host read elsewhere. The
// manager's worker does the work; its code reaches the host's completion on the host thread, mapped to the codes
// of the interface, unless the agent is gone by then.
#include <cstdio>
#include <string>
#include <vector>

#include "zqlib/ZqHistory.h"
#include "zqlib/api/ExportFrame.h"
#include "zqlib/api/HistoryExports.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/user/UserManager.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"

using zqapi::CallExport;
using zqapi::FindAgent;
using zqapi::Text;

namespace zqapi {

// Maps the worker's export codes by table: 0 stays 0, 1 becomes 5, and so on up to 5, which
// becomes 9. A negative code or one above 5 would index outside the table, so the range test comes
// first and gives 1.
int32_t HistoryExportCode(int code) {
    static constexpr int32_t kCodes[] = {0, 5, 6, 7, 8, 9};
    return code >= 0 && code <= 5 ? kCodes[code] : 1;
}

// Code 1 means something else to the host after an import than after an export: here it becomes
// 10, there 5. Each export must therefore pass the map of its own direction to Completion.
int32_t HistoryImportCode(int code) {
    if (code == 0) return 0;
    return code == 1 ? 10 : 1;
}

}  // namespace zqapi

namespace {

// These three are tested as bits of a record's type. kGroupKinds holds four bits, and one of them
// is enough to make a record count as a group message.
constexpr int32_t kFileKinds = 0x10;
constexpr int32_t kSystemKind = 0x10000;
constexpr int32_t kGroupKinds = 0xF000;
// These four are plain values stored as a participant's kind, not bits, and must not be mixed with
// the type values above.
constexpr int32_t kPersonKind = 0;
constexpr int32_t kUserKind = 1;
constexpr int32_t kGroupKind = 8;
constexpr int32_t kSystemSenderKind = 9;

// Wraps the host's completion for the manager. It holds only values and a plain function pointer,
// so it can outlive the export call.
zqbiz::HistoryCodeCallback Completion(ZqAsyncCompletion completion, const _ZqAsyncArgs& args, int32_t (*map)(int)) {
    return [completion, args, map](int code) {
        // Without a completion, or once the agent is gone, the code is dropped silently; the work
        // itself is not affected.
        if (completion == nullptr || !zqapi::AgentAlive(args.agent)) return;
        _ZqAsyncArgs out = args;
        out.result = map(code);
        zqapi::CCallbackScope scope;
        completion(out);
    };
}

// The flag, the agent, then the body with the agent's manager.
template <typename Body>
int32_t WithHistory(const wchar_t* name, const _ZqAsyncArgs& args, Body&& body) {
    // Checks the switch before the agent, like the queries. The body gets the whole account
    // manager because the record import also needs the user.
    return CallExport<int32_t>(name, ZQ_E_ARGUMENT, [&]() -> int32_t {
        if (!zqapi::HistoryEnabled()) return ZQ_E_SWITCHED_OFF;
        zqbiz::CAccountManager* manager = FindAgent(args.agent);
        if (manager == nullptr) return ZQ_E_NO_AGENT;
        return body(*manager);
    });
}

// Makes a participant from the given text alone, with no contact lookup, so records about people
// outside the contact list can be imported too.
zqbiz::CParticipantPtr Party(const std::wstring& uri, const std::wstring& name, int32_t kind) {
    return std::make_shared<zqbiz::CHistoryParticipant>(uri, name, kind, std::wstring());
}

// The record's local time as a stored time; false when the fields are no valid time.
bool RecordTime(const _ZqImportHistoryMessage& record, int64_t& time) {
    // Each field is held to its own range first, which also bounds the text formatted below; a day
    // such as 31 April still passes here.
    if (record.year < 1601 || record.year > 9999 || record.month < 1 || record.month > 12 || record.day < 1 ||
        record.day > 31 || record.hour < 0 || record.hour > 23 || record.minute < 0 || record.minute > 59 ||
        record.second < 0 || record.second > 59) {
        return false;
    }
    // The longest text the checked fields allow, such as 9999-12-31 23:59:59, has 19 characters,
    // well within the buffer.
    wchar_t text[64];
    std::swprintf(text, 64, L"%d-%d-%d %d:%d:%d", record.year, record.month, record.day, record.hour, record.minute,
                  record.second);
    zqsys::TimeValue parsed;
    if (!zqsys::ParseDateTime(text, parsed)) return false;
    // A day past the month's end (30 February) would come back as another date.
    const _ZqDateTime back = zqsys::GetLocalTime(parsed);
    // Only the date is compared. A time of day that the conversion shifts within the same day does
    // not refuse the record.
    if (back.year != record.year || back.month != record.month || back.day != record.day) return false;
    // The output is written only on success, so a refused record leaves it unchanged.
    time = parsed.GetCount();
    return true;
}

// The body a file-transfer record is stored with; empty for a file kind outside 1-4.
std::wstring FileNote(uint8_t kind, const std::wstring& name) {
    // For the name a.txt, kind 1 gives 您发送了文件a.txt and kind 2 gives a.txt发送失败. A known kind yields
    // text even for an empty name, so the caller can take an empty result as the sign of a bad
    // kind.
    switch (kind) {
        case 1: return L"您发送了文件" + name;
        case 2: return name + L"发送失败";
        case 3: return L"您接收了文件" + name;
        case 4: return name + L"接收失败";
        default: return std::wstring();
    }
}

// The message of one record; null when the record is refused (a bad file kind or time).
zqbiz::CMessagePtr ImportMessage(const _ZqImportHistoryMessage& record, const std::wstring& self,
                                 const std::wstring& selfName) {
    auto message = std::make_shared<zqbiz::CMessage>();
    message->messageId = Text(record.id);
    message->text = Text(record.body);
    message->extension = Text(record.extend);
    message->kind = record.type;
    if (!RecordTime(record, message->time)) return nullptr;
    // For a file record the extend field serves as the file name, and the note built from it
    // replaces the body copied above.
    if ((record.type & kFileKinds) != 0) {
        message->text = FileNote(record.fileKind, message->extension);
        if (message->text.empty()) return nullptr;
    }
    const std::wstring senderUri = Text(record.senderUri);
    const std::wstring senderName = Text(record.senderName);
    // Tested before the group bits, so a record with both counts as a system one. Its sender URI
    // and receivers are ignored: the sender becomes "0" and the user is the only participant.
    if ((record.type & kSystemKind) != 0) {
        message->sender = Party(L"0", senderName, kSystemSenderKind);
        message->participants.push_back(Party(self, selfName, kUserKind));
    } else {
        // The user's own messages are recognised by an exact match of the URI text, so the host
        // must supply it in the form the user's URI has.
        message->sender = Party(senderUri, senderName, senderUri == self ? kUserKind : kPersonKind);
        // The type decides which members of to and count are read: group id and name here, the
        // receiver list otherwise. Group id 123 is stored as PG123.
        if ((record.type & kGroupKinds) != 0) {
            message->participants.push_back(Party(L"PG" + Text(record.to.groupId), Text(record.count.groupName),
                                                  kGroupKind));
        } else if (record.to.receivers != nullptr) {
            // Reached only with a receiver array present; a record without one is still imported,
            // just with no participants.
            for (uint32_t i = 0; i < record.count.receiverCount; ++i) {
                const _ZqHistoryMessageParticipant& receiver = record.to.receivers[i];
                const std::wstring uri = Text(receiver.uri);
                message->participants.push_back(Party(uri, Text(receiver.name), uri == self ? kUserKind : kPersonKind));
            }
        }
    }
    return message;
}

}  // namespace

extern "C" {

ZQ_API int32_t ZQ_CALL ZqExportHistoryToFdb(_ZqAsyncArgs args, const wchar_t* path, ZqAsyncCompletion completion) {
    return WithHistory(L"ZqExportHistoryToFdb", args, [&](zqbiz::CAccountManager& manager) {
        if (path == nullptr) return ZQ_E_MISSING;
        // ZQ_OK means the export was handed over. Its outcome reaches the completion through the
        // export map.
        manager.GetHistoryManager().ExportHistoryToFdb(path, Completion(completion, args, zqapi::HistoryExportCode));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqImportHistoryFromFdb(_ZqAsyncArgs args, const wchar_t* path, ZqAsyncCompletion completion) {
    return WithHistory(L"ZqImportHistoryFromFdb", args, [&](zqbiz::CAccountManager& manager) {
        if (path == nullptr) return ZQ_E_MISSING;
        // Paired with the import map, since the same worker code has another meaning here.
        manager.GetHistoryManager().ImportHistoryFromFdb(path, Completion(completion, args, zqapi::HistoryImportCode));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqExportHistoryToTextFiles(_ZqAsyncArgs args, const wchar_t* folder, uint32_t count,
                                                  const zq_contact_t* contacts, ZqAsyncCompletion completion) {
    return WithHistory(L"ZqExportHistoryToTextFiles", args, [&](zqbiz::CAccountManager& manager) {
        std::vector<zqbiz::CParticipantPtr> found;
        // One unknown contact id refuses the whole export before the manager is called.
        if (folder == nullptr || !zqapi::HistoryContacts(manager, count, contacts, found)) return ZQ_E_MISSING;
        manager.GetHistoryManager().ExportHistoryToTextFiles(found, folder,
                                                             Completion(completion, args, zqapi::HistoryExportCode));
        return ZQ_OK;
    });
}

ZQ_API int32_t ZQ_CALL ZqImportHistoryMessages(_ZqAsyncArgs args, uint32_t count,
                                               const _ZqImportHistoryMessage* messages, ZqAsyncCompletion completion) {
    return WithHistory(L"ZqImportHistoryMessages", args, [&](zqbiz::CAccountManager& manager) {
        // With nothing to import the call succeeds at once and the completion is never called, so
        // a host must not wait for it in this case.
        if (messages == nullptr || count == 0) return ZQ_OK;
        const zqbiz::CUserPtr& user = manager.GetUserManager().GetUser();
        const std::wstring self = user->Uri().GetText();
        const std::wstring selfName = user->GetDisplayName();
        std::vector<zqbiz::CMessagePtr> list;
        list.reserve(count);
        uint32_t skipped = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // A refused record does not stop the rest. Of five records with two bad ones, three
            // are passed on and the log reports two skipped.
            zqbiz::CMessagePtr message = ImportMessage(messages[i], self, selfName);
            if (message) {
                list.push_back(std::move(message));
            } else {
                ++skipped;
            }
        }
        if (skipped != 0) {
            zqsys::LogWrite(zqsys::LogCategoryBiz, L"ZqAPI", zqsys::LogLevelWarning, L"ZqImportHistoryMessages",
                            L"Skipped " + std::to_wstring(skipped) + L" records with a bad file kind or time");
        }
        // Called even when every record was skipped and the list is empty. The skipped number goes
        // to the log alone and is not part of the code the host receives.
        manager.GetHistoryManager().ImportHistoryMessages(list,
                                                          Completion(completion, args, zqapi::HistoryImportCode));
        return ZQ_OK;
    });
}

}  // extern "C"
