// Message: one message record of the agent library (a reference object over an imps_msg) in the inbox, a
// cluster's store or as a send returned it. On an object that is not valid, SenderName answers "" and
// IsRelatedTo False; every other name needs a valid object (StaleObject otherwise).
#pragma once

#include "pylink/binding/PylinkEnums.h"
#include "pylink/binding/PylinkRef.h"
#include "pylink/binding/PylinkText.h"

#include <cstdint>
#include <string>

struct imps_msg;

namespace pylink {

class VexaBuddy;

enum ReplyMode {  // ReplyMode
    RM_None = 0, RM_One = 1, RM_All = 3, RM_NoneService = 4, RM_OneService = 5, RM_AllService = 7, RM_Mixed = 8,
    RM_NoneCcmgroup = 9
};
enum MsgType : int {};   // MessageType: the library's type numbers
enum MsgFlag : int {};   // MessageFlag: the library's flag bits

class VexaMsg : public RefObject<imps_msg> {
public:
    VexaMsg() = default;
    explicit VexaMsg(Handle handle) : RefObject(std::move(handle)) {}

    imps_msg* GetMsgPtr() const { return record(); }
    MsgType GetType() const;
    uint32_t GetFlag() const;
    // Adds the bits to the flag word (never clears one).
    void SetFlag(uint32_t bits);
    Text GetDisplayColor() const;
    Text GetClusterMemberSenderId() const;
    Text GetClusterMemberNickname() const;
    Text GetSenderFid() const;
    Text GetSenderPvalue() const;
    Text GetSessionId() const;
    Text GetXoobHead() const;
    Text GetXoobBody() const;
    Text GetXoobUrl() const;
    Text GetXoobName() const;
    Text GetXoobMime() const;
    int32_t GetXoobSize() const;
    int GetSize() const;
    Text GetLink() const;
    // Replaces the link; the type follows its extension.
    void SetLink(const TextArg& link);
    Text GetLocalLink() const;
    Text GetSenderName() const;
    Text GetSenderUserId() const;
    Text GetText() const;
    int GetOtherReceiverCount() const;
    Text GetOtherReceiverName(int index) const;
    Text GetOtherReceiverUserId(int index) const;
    int GetOtherReceiverResult(int index) const;
    uint32_t GetSendTime() const;
    uint32_t GetReceiveTime() const;
    bool IsRelatedTo(const VexaBuddy& buddy) const;
    int FindIndex() const;
    // Files a copy of a channel message in the inbox; an invalid Message for any other.
    VexaMsg Store() const;
    Text GetDisplayStyle() const;
    bool IsRouterError() const;
    Text GetRouterErrCode() const;
    Text GetRouterErrDesc() const;
    ImpsClientType GetClientType() const;
    void SetClientType(ImpsClientType type);
    Text GetPreview() const;
    Text GetSenderNickname() const;
    int GetBySMS() const;

    std::string Repr() const;
};

}  // namespace pylink
