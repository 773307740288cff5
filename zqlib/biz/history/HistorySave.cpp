// Saving messages: the facade's SaveMessage and the worker's save of one message.
#include <cwchar>

#include "zqlib/biz/config/ConfigurationManager.h"
#include "zqlib/biz/core/AccountManager.h"
#include "zqlib/biz/core/ProcessContext.h"
#include "zqlib/biz/core/Session.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/biz/history/HistoryRows.h"
#include "zqlib/biz/history/HistorySearchIndex.h"
#include "zqlib/sys/log/Log.h"
#include "zqlib/sys/util/DateTime.h"

namespace zqbiz {
using zqsys::zqsqlite3::zqDbBinder;

namespace {
// The process feature bit that switches the history on.
constexpr uint32_t kHistoryFeatureFlag = 0x2000000;
}  // namespace

// Every field is zero-padded to a fixed width, so comparing two stored texts as strings compares
// their clock readings: "2024-03-05 09:07:02" sorts before "2024-03-05 10:00:00", which unpadded
// hours would reverse.
std::wstring FormatHistoryTime(int64_t time) {
    const _ZqDateTime t = zqsys::GetLocalTime(zqsys::TimeValue(time));
    wchar_t text[64];
    std::swprintf(text, 64, L"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

namespace {
// The number a participant's row stores: the one read back from the history, else its address's.
const std::wstring& StoredNumber(const CParticipant& participant) {
    // The pointer form of the cast yields null for other participant types instead of throwing. A
    // stored number that is empty also falls through to the address's number.
    if (auto* stored = dynamic_cast<const CHistoryParticipant*>(&participant);
        stored && !stored->GetQuilloNum().empty()) {
        return stored->GetQuilloNum();
    }
    return participant.Uri().GetNumber();
}

const std::wstring& UriText(const CParticipant& participant) {
    const std::wstring& text = participant.Uri().GetText();
    return text.empty() ? participant.GetUserId() : text;
}

// Copies the message field by field, so the save works on the record and not on the live message.
// The callable decides how participants become records: SaveMessage passes the caching
// SavedParticipant, MakeMessage the plain MakeParticipant.
template <typename ParticipantRecord>
CHistoryManagerImpl::MessagePtr MessageRecord(const CMessage& message, ParticipantRecord participantRecord) {
    auto record = std::make_shared<CHistoryManagerImpl::_Message>();
    record->ID = message.GetMessageId();
    record->Body = message.GetText();
    record->Extend = message.GetExtension();
    record->MessageType = message.GetKind();
    record->Status = message.GetStatus();
    record->Time = message.GetTime();
    record->Sender = participantRecord(message.GetSender());
    for (const CParticipantPtr& receiver : message.GetParticipants()) {
        record->Receivers.push_back(participantRecord(receiver));
    }
    return record;
}

// The most participants SaveMessage keeps records of.
constexpr size_t kSavedParticipants = 4096;
}  // namespace

std::wstring ParticipantUriText(const CParticipant& participant) { return UriText(participant); }

// A null participant gives a record with default fields, not a null pointer, so callers can
// dereference the result.
CHistoryManagerImpl::ParticipantPtr CHistoryManagerImpl::MakeParticipant(const CParticipantPtr& participant) {
    auto record = std::make_shared<_Participant>();
    if (!participant) return record;
    record->Uri = UriText(*participant);
    record->Name = participant->GetDisplayName();
    record->Type = participant->GetParticipantType();
    record->QuilloNum = StoredNumber(*participant);
    return record;
}

CHistoryManagerImpl::ParticipantPtr CHistoryManagerImpl::SavedParticipant(const CParticipantPtr& participant) {
    if (!participant) return MakeParticipant(participant);
    // Records are never changed once made: one whose fields are still the participant's serves again (also one
    // left at the address by a participant since gone).
    ParticipantPtr& saved = savedParticipants[participant.get()];
    // The lookup above inserts a null entry for an address not seen before, hence the null test
    // first.
    if (saved && saved->Type == participant->GetParticipantType() && saved->Uri == UriText(*participant) &&
        saved->QuilloNum == StoredNumber(*participant) && saved->Name == participant->GetDisplayName()) {
        return saved;
    }
    // A changed participant gets a new record; the old one is not edited, because a queued save
    // may still hold it.
    ParticipantPtr record = MakeParticipant(participant);
    // The size already counts the entry the lookup inserted, so the map is emptied once it holds
    // 4097. Records in queued tasks survive through their own shared pointers.
    if (savedParticipants.size() > kSavedParticipants) savedParticipants.clear();
    // Looks the key up again instead of assigning through saved, since clearing the map leaves
    // that reference dangling.
    savedParticipants[participant.get()] = record;
    return record;
}

CHistoryManagerImpl::MessagePtr CHistoryManagerImpl::MakeMessage(const CMessage& message) {
    return MessageRecord(message, &CHistoryManagerImpl::MakeParticipant);
}

// True means only that the save was queued. A failure while writing the rows is logged in
// DoSaveMessage and does not reach this caller.
bool CHistoryManagerImpl::SaveMessage(const CMessagePtr& message) {
    if (!message) return false;
    if ((m_owner->GetContext().GetGlobalConfiguration().featureFlags & kHistoryFeatureFlag) == 0) return false;
    CConfigurationManager& configuration = m_owner->GetAccountManager()->GetConfigurationManager();
    // Without a configuration set the user's choice is not consulted and the message is saved.
    if (configuration.HasSet() && !configuration.GetSet().user.SaveMessage) {
        zqsys::LogBizInfo2(L"历史消息", L"公共计算机，不保存历史记录");
        return false;
    }
    Task task;
    task.kind = TaskKind::Save;
    task.save =
        MessageRecord(*message, [this](const CParticipantPtr& participant) { return SavedParticipant(participant); });
    // The ID is the key of the body row, so messages without one would all be taken for the same
    // message.
    if (task.save->ID.empty()) return false;
    PostTask(std::move(task));
    return true;
}

// Catches everything, so one message that can't be written does not stop the caller. Release is
// reached only after all the rows were written.
void CHistoryManagerImpl::DoSaveMessage(zqDb& connection, const MessagePtr& message) {
    try {
        auto savepoint = connection.Savepoint(L"history_save");
        // Runs inside the savepoint and before any row is written; an exception from the hook ends
        // the save like a database error.
        if (saveHook) saveHook(*message);
        const bool added = SaveMessageRows(connection, *message, nullptr);
        savepoint->Release();
        // Told only after the release, so a save that failed earlier is not reported to the
        // deferral.
        if (CHistoryIndexDeferral* deferral = CHistoryIndexDeferral::Current()) deferral->Saved(message->ID, added);
    } catch (...) {
        zqsys::LogBizError3(L"History.Message", L"Save", L"Save Message Error");
    }
}

void CHistoryManagerImpl::SavePlayer(zqDb& connection, const ParticipantPtr& participant) {
    SavePlayerRow(connection, *participant, nullptr);
}

// Without handled, an existing row gets the new name and number but keeps its Type. With handled,
// an existing row is not touched at all.
void SavePlayerRow(zqsys::zqsqlite3::zqDb& connection, const CHistoryManagerImpl::_Participant& participant,
                   THistoryImportPlayers* handled) {
    if (handled) {
        // An import handles each player once and leaves an existing row as it is.
        if (!handled->done.insert(participant.Uri).second) return;
        // Noted only when this call added the URI, so Forget does not drop players handled by
        // earlier records.
        handled->added.push_back(participant.Uri);
    }
    int count = 0;
    connection.QueryIntCached(L"SELECT COUNT(*) FROM [Player] WHERE Uri = ?", zqDbBinder::Bind(participant.Uri),
                              count);
    if (count > 0) {
        if (handled) return;
        // An empty name does not overwrite a known one.
        if (!participant.Name.empty()) {
            connection.ExecuteNonQueryCached(L"UPDATE [Player] SET [Name] = ? WHERE [Uri] = ?",
                                             zqDbBinder::Bind(participant.Name, participant.Uri));
        }
    } else {
        connection.ExecuteNonQueryCached(
            L"INSERT INTO [Player] ([Uri], [Name], [Type],[QuilloNum]) VALUES(?, ?, ?,?)",
            zqDbBinder::Bind(participant.Uri, participant.Name, participant.Type, participant.QuilloNum));
    }
    connection.ExecuteNonQueryCached(L"UPDATE [Player] SET [QuilloNum] = ? WHERE [Uri] = ?",
                                     zqDbBinder::Bind(participant.QuilloNum, participant.Uri));
}

// Whether the message is known is decided by its body row alone. For a known message the stored
// body, sender and time stay as they are.
bool SaveMessageRows(zqsys::zqsqlite3::zqDb& connection, const CHistoryManagerImpl::_Message& message,
                     THistoryImportPlayers* handled) {
    auto insertReceiver = [&](const CHistoryManagerImpl::_Participant& receiver) {
        // The player comes first because the history is read by joining Message to Player: a
        // receiver row without its player would not show up.
        SavePlayerRow(connection, receiver, handled);
        connection.ExecuteNonQueryCached(
            L"INSERT INTO [Message] ([MessageID], [ReceiverUri], [ReceiverName], [Status]) VALUES (?, ?, ?, ?)",
            zqDbBinder::Bind(message.ID, receiver.Uri, receiver.Name, message.Status));
    };
    int bodies = 0;
    connection.QueryIntCached(L"SELECT COUNT(*) FROM [MessageBody] WHERE [ID] = ?", zqDbBinder::Bind(message.ID),
                              bodies);
    if (bodies > 0) {
        for (const auto& receiver : message.Receivers) {
            int rows = 0;
            // A count always yields a row, so reading none is a failure. Throwing keeps it from
            // passing for zero rows, which would lead to an insert.
            if (!connection.QueryIntCached(L"SELECT COUNT(*) FROM [Message] WHERE MessageID = ? AND [ReceiverUri] = ?",
                                           zqDbBinder::Bind(message.ID, receiver->Uri), rows)) {
                throw zqsys::zqsqlite3::zqdb_error(zqsys::zqsqlite3::zqdb_error::kStatementFailed,
                                                   L"nothing to read");
            }
            // Saving a message stored for A and B again with receivers A and C updates A's status,
            // inserts C and leaves B's row alone.
            if (rows != 0) {
                connection.ExecuteNonQueryCached(
                    L"UPDATE [Message] SET [Status] = ? WHERE [MessageID] = ? AND [ReceiverUri] = ?",
                    zqDbBinder::Bind(message.Status, message.ID, receiver->Uri));
            } else {
                insertReceiver(*receiver);
            }
        }
        return false;
    }
    // A missing sender is stored as an empty URI with its own Player row, so the join on the
    // sender still finds a match.
    const CHistoryManagerImpl::_Participant empty;
    const CHistoryManagerImpl::_Participant& sender = message.Sender ? *message.Sender : empty;
    SavePlayerRow(connection, sender, handled);
    connection.ExecuteNonQueryCached(
        L"INSERT INTO [MessageBody] ([ID], [SenderUri], [SenderName], [Body], [Extend], [MessageType], [Time]) "
        L"VALUES (?, ?, ?, ?, ?, ?, ?)",
        zqDbBinder::Bind(message.ID, sender.Uri, sender.Name, message.Body, message.Extend, message.MessageType,
                         FormatHistoryTime(message.Time)));
    // Receivers must differ in URI here, as MessageID and ReceiverUri form the primary key. With
    // no receivers only the body is stored, and the joined view shows nothing for it.
    for (const auto& receiver : message.Receivers) insertReceiver(*receiver);
    return true;
}

}  // namespace zqbiz
