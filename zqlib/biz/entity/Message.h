// CMessage: the one message record: chat messages, SMS, notices kept in the history and the messages the history
// reads back. Conversations create and fill them; producers set text, id, extension, time and status directly.
// CImMessage and CSmsMessage set their kind at construction. Host thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zqlib/biz/entity/Participant.h"

namespace zqbiz {

// Kind bits of messages and history records.
using EMessageType = int32_t;
enum : EMessageType {
    MessageTypeIm = 1,
    MessageTypeSmsStored = 4,
    MessageTypeSms = 6,
    MessageTypeAddBuddyAnswer = 0x100,
    MessageTypeAddBuddyNotice = 0x200,
    MessageTypeGroupLeave = 0x2000,
    MessageTypeGroupInvitation = 0x8000,
    MessageTypeSystem = 0x10000,
};

class CMessage {
  public:
    // Empty texts, no participants or sender, kind and status 0, time = now (process clock).
    CMessage();
    virtual ~CMessage() = default;

    virtual std::wstring GetText() const { return text; }
    virtual int32_t GetFormat() const { return format; }
    virtual std::wstring GetMessageId() const { return messageId; }
    // A copy of the receivers.
    virtual std::vector<CParticipantPtr> GetParticipants() const { return participants; }
    virtual void AddParticipant(const CParticipantPtr& participant) { participants.push_back(participant); }
    virtual int64_t GetTime() const { return time; }
    virtual CParticipantPtr GetSender() const { return sender; }
    virtual EMessageType GetKind() const { return kind; }
    virtual void SetKind(EMessageType value) { kind = value; }
    virtual std::wstring GetExtension() const { return extension; }
    virtual int32_t GetStatus() const { return status; }

    std::wstring text;
    int32_t format = 0;  // 0 plain text, 1 message markup
    std::wstring messageId;
    std::wstring extension;
    std::vector<CParticipantPtr> participants;
    int64_t time = 0;  // microseconds since 1601-01-01 UTC
    CParticipantPtr sender;
    EMessageType kind = 0;
    int32_t status = 0;
    int32_t lastValue = 0;
};

class CImMessage : public CMessage {
  public:
    CImMessage(const std::wstring& body, const CParticipantPtr& from);

    uint8_t offline = 0;  // delivered as an offline message
};

class CSmsMessage : public CMessage {
  public:
    CSmsMessage(const std::wstring& body, const CParticipantPtr& from);
};

using CMessagePtr = std::shared_ptr<CMessage>;

}  // namespace zqbiz
