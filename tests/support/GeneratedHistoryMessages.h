// The history's own records for generated messages (tests/support/HistoryGenerator.h): its parties as history
// participants and each generated message as the CMessage that SaveMessage takes.
#pragma once

#include <memory>
#include <vector>

#include "tests/support/HistoryGenerator.h"
#include "zqlib/biz/history/HistoryManager.h"
#include "zqlib/sys/util/DateTime.h"

namespace quillo::test {

inline std::vector<zqbiz::CParticipantPtr> GeneratedParticipants(const HistoryGenerator& generator) {
    std::vector<zqbiz::CParticipantPtr> parties;
    for (const GeneratedParty& party : generator.parties) {
        parties.push_back(
            std::make_shared<zqbiz::CHistoryParticipant>(party.uri, party.name, party.type, L""));
    }
    return parties;
}

// parties: GeneratedParticipants of the generator that made m.
inline zqbiz::CMessagePtr GeneratedHistoryMessage(const GeneratedMessage& m,
                                                  const std::vector<zqbiz::CParticipantPtr>& parties) {
    auto message = std::make_shared<zqbiz::CMessage>();
    message->messageId = m.id;
    message->text = m.body;
    message->sender = parties[static_cast<size_t>(m.sender)];
    for (int r : m.receivers) message->participants.push_back(parties[static_cast<size_t>(r)]);
    message->kind = m.kind;
    message->status = m.status;
    zqsys::TimeValue time;
    if (zqsys::ParseDateTime(m.time, time)) message->time = time.GetCount();
    return message;
}

}  // namespace quillo::test
