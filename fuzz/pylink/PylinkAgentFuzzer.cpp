// Feeds the reception corpus to a native Agent (the class the Python module derives from) whose On methods read
// every member of every value they get: the first byte picks the transport and the chunk size as in the
// reception fuzzer, the rest arrives through Parse in chunks, with a timer tick after each.
#include "pylink/binding/PylinkHandle.h"
#include "pylink/binding/VexaAgent.h"
#include "pylink/binding/VexaAsk.h"
#include "pylink/binding/VexaChatroomCommand.h"
#include "pylink/binding/VexaClusterVcard.h"
#include "pylink/binding/VexaEntGlobalPower.h"
#include "pylink/binding/VexaQ_Session.h"
#include "pylink/binding/VexaQ_SessionChangeInfo.h"
#include "pylink/imps/imps_agent.h"
#include "pylink/imps/imps_chat.h"
#include "pylink/imps/imps_chatroom.h"
#include "pylink/imps/imps_records.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Drives a native agent from raw bytes and touches the values it hands to its callbacks. Parse
// leads to the On methods of ReadingAgent, these pass each value to the Read overload for its
// type, and Read sends every getter's result through Use into this one counter. The counter is
// volatile, so its updates count as visible effects and cannot be optimised away; its final value
// is never checked. The transport is chosen before Login, and parsing comes after it.
volatile size_t g_sink = 0;

// Picks the first form that compiles for T, so the order of the branches matters: a type with both
// a bytes member and IsValid is counted by its length. The sum is written out instead of using +=,
// which C++20 deprecates for volatile objects. Being unsigned, it wraps on overflow without harm.
template <typename T>
void Use(const T& value) {
    // A value holding 5 bytes adds 5; only the length is asked for here, not the content.
    if constexpr (requires { value.bytes.size(); }) {
        g_sink = g_sink + value.bytes.size();
    } else if constexpr (requires { value.IsValid(); }) {
        // A value object adds 1 or 0 and is not read any deeper, which keeps links such as GetNext
        // from being followed.
        g_sink = g_sink + (value.IsValid() ? 1 : 0);
    } else if constexpr (requires { static_cast<size_t>(value); }) {
        // Takes numbers, bools and enums, scoped ones included. A negative number converts to a
        // large size_t, which is well defined.
        g_sink = g_sink + static_cast<size_t>(value);
    } else {
        // What is left, raw pointers for example, adds only its size. The getter has still run,
        // since its result was the argument.
        g_sink = g_sink + sizeof value;
    }
}

// Lets every Read overload start with the same guard: a type without IsValid counts as valid, and
// the check is settled at compile time.
template <typename T>
bool Valid(const T& value) {
    if constexpr (requires { value.IsValid(); }) {
        return value.IsValid();
    } else {
        return true;
    }
}

// An invalid value returns before any getter is called, so callers may pass one on without testing
// it. Group and GetNext go only through Use, so one call covers one buddy and never walks the
// list.
void Read(const pylink::VexaBuddy& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetUserName());
    Use(v.GetFlag());
    Use(v.GetDisplayName());
    Use(v.GetChannelType());
    Use(v.GetPresence());
    Use(v.GetGbCode());
    Use(v.Group());
    Use(v.GroupId());
    Use(v.GetBlocked());
    Use(v.GetLocalname());
    Use(v.GetOriginalName());
    Use(v.GetRealName());
    Use(v.GetPrsPortrait());
    Use(v.GetPrsImpresa());
    Use(v.GetPrsStatus());
    Use(v.GetPrsDevice());
    Use(v.GetPrsSms());
    Use(v.GetPrsCapVM());
    Use(v.GetPrsCapTP());
    Use(v.GetFrientType());
    Use(v.GetLevel());
    Use(v.GetCaps());
    Use(v.GetFid());
    Use(v.GetTid());
    Use(v.ServiceStatus());
    Use(v.GetMaxFileSize());
    Use(v.GetPool());
    Use(v.GetRingCode());
    Use(v.GetRingName());
    Use(v.GetRingSinger());
    Use(v.GetRingInfo());
    Use(v.GetRingPrice());
    Use(v.GetRingPrelistenUrl());
    Use(v.GetRingSP());
    Use(v.IsVMsgSupported());
    Use(v.IsTermPc());
    Use(v.IsTermKjava());
    Use(v.IsTermSms());
    Use(v.IsTermWap());
    Use(v.IsTermPpc());
    Use(v.IsTermSymbian());
    Use(v.IsTermOther());
    Use(v.IsTermWeb());
    Use(v.IsCastUpdated());
    Use(v.GetMark());
    Use(v.GetNext());
    Use(v.BelongToKrvn());
    Use(v.GetClientType());
    Use(v.GetWid());
    Use(v.GetEmail());
    Use(v.GetTitle());
    Use(v.GetDeptAdmin());
    Use(v.GetRemark());
    Use(v.GetPresenceCount());
    Use(v.GetDeskTel());
    Use(v.GetOtherTel());
    Use(v.IsSuperior());
    Use(v.GetIMSUser());
}

// GetFirstBuddy and GetNext are fetched but not followed. A buddy's group can therefore be read
// from OnPresenceStatus without coming back to its buddies.
void Read(const pylink::VexaGroup& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetFlag());
    Use(v.GetGroupName());
    Use(v.GetGroupId());
    Use(v.GetGroupGbcode());
    Use(v.GetBuddyCount());
    Use(v.GetOnlineBuddyCount());
    Use(v.GetMark());
    Use(v.GetNext());
    Use(v.GetFirstBuddy());
    Use(v.GetClientType());
}

// Serves plain messages, audio messages and the CU_Message cluster event alike, so its getters run
// on messages from all three routes.
void Read(const pylink::VexaMsg& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetType());
    Use(v.GetFlag());
    Use(v.GetDisplayColor());
    Use(v.GetClusterMemberSenderId());
    Use(v.GetClusterMemberNickname());
    Use(v.GetSenderFid());
    Use(v.GetSenderPvalue());
    Use(v.GetSessionId());
    Use(v.GetXoobHead());
    Use(v.GetXoobBody());
    Use(v.GetXoobUrl());
    Use(v.GetXoobName());
    Use(v.GetXoobMime());
    Use(v.GetXoobSize());
    Use(v.GetSize());
    Use(v.GetLink());
    Use(v.GetLocalLink());
    Use(v.GetSenderName());
    Use(v.GetSenderUserId());
    Use(v.GetText());
    Use(v.GetOtherReceiverCount());
    Use(v.GetSendTime());
    Use(v.GetReceiveTime());
    Use(v.FindIndex());
    Use(v.GetDisplayStyle());
    Use(v.IsRouterError());
    Use(v.GetRouterErrCode());
    Use(v.GetRouterErrDesc());
    Use(v.GetClientType());
    Use(v.GetPreview());
    Use(v.GetSenderNickname());
    Use(v.GetBySMS());
}

void Read(const pylink::VexaVcard& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetUserId());
    Use(v.GetNickname());
    Use(v.GetImpresa());
    Use(v.GetPortrait());
    Use(v.GetName());
    Use(v.GetProvince());
    Use(v.GetCity());
    Use(v.GetFid());
    Use(v.GetMp());
    Use(v.GetScore());
    Use(v.GetSms());
    Use(v.GetAge());
    Use(v.GetLunarAnimal());
    Use(v.GetHoroscope());
    Use(v.GetLevel());
    Use(v.GetBloodType());
    Use(v.GetPhone());
    Use(v.GetEmail());
    Use(v.GetTitle());
    Use(v.GetCompany());
    Use(v.GetCompanyHomepage());
    Use(v.GetProvinceCode());
    Use(v.GetSmsLeft());
    Use(v.GetSex());
    Use(v.GetBirthday());
    Use(v.GetWid());
    Use(v.GetOtherphone());
    Use(v.GetHobby());
    Use(v.GetMajor());
    Use(v.GetFocus());
    Use(v.GetUpperScore());
    Use(v.GetClientType());
    Use(v.GetRemark());
    Use(v.GetPortraitLimit());
    Use(v.GetForecastArea());
}

// Covers the cluster's own fields only. The card and the first member are fetched here but read in
// full by ReadCluster.
void Read(const pylink::VexaCluster& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetId());
    Use(v.GetName());
    Use(v.GetGroup());
    Use(v.GetNewMsgCount());
    Use(v.GetClusterType());
    Use(v.GetDescription());
    Use(v.GetBulletin());
    Use(v.GetPortraitId());
    Use(v.GetSelfNickname());
    Use(v.GetSelfRecvSms());
    Use(v.GetSelfRecvMsg());
    Use(v.GetSelfOfflineMsg());
    Use(v.GetVcard());
    Use(v.GetPrivilege());
    Use(v.GetLastPrivilege());
    Use(v.GetFirstMember());
    Use(v.GetNext());
    Use(v.GetDepName());
    Use(v.GetDispRule());
    Use(v.GetOrderId());
    Use(v.GetClientType());
    Use(v.GetPValue());
    Use(v.IsJoin());
    Use(v.IsPending());
}

// Handles a single member; moving on through GetNext is left to the loop in ReadCluster, and a
// member event reads just the one it names.
void Read(const pylink::VexaClusterMember& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetMemberId());
    Use(v.GetMemberFid());
    Use(v.GetNickname());
    Use(v.GetRole());
    Use(v.GetIcon());
    Use(v.GetStatus());
    Use(v.GetExFlag());
    Use(v.GetVcard());
    Use(v.CanSpeak());
    Use(v.CanPrivateMsg());
    Use(v.GetNext());
    Use(v.GetDepName());
    Use(v.GetQuilloNickname());
    Use(v.BelongToKrvn());
    Use(v.GetIdentity());
}

// Reached from OnEntPresenceStatus and from notification kinds 75 and 81. GetNext is fetched
// without being followed, so each call stays with one record.
void Read(const pylink::VexaEntBuddy& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetUserName());
    Use(v.GetDisplayName());
    Use(v.GetPresence());
    Use(v.GetGbCode());
    Use(v.GetDids());
    Use(v.GetRealName());
    Use(v.GetPrsPortrait());
    Use(v.GetPrsImpresa());
    Use(v.GetPrsStatus());
    Use(v.GetPrsCapVM());
    Use(v.GetPrsCapTP());
    Use(v.GetCaps());
    Use(v.GetFid());
    Use(v.GetTid());
    Use(v.GetWid());
    Use(v.ServiceStatus());
    Use(v.GetPool());
    Use(v.GetEmail());
    Use(v.GetTitle());
    Use(v.GetPrsSms());
    Use(v.GetDeptAdmin());
    Use(v.GetRemark());
    Use(v.BelongToKrvn());
    Use(v.IsTermPc());
    Use(v.IsTermKjava());
    Use(v.IsTermSms());
    Use(v.IsTermWap());
    Use(v.IsTermPpc());
    Use(v.IsTermSymbian());
    Use(v.IsTermOther());
    Use(v.IsTermWeb());
    Use(v.GetPermissionTo());
    Use(v.GetPermissionFrom());
    Use(v.GetPrsDevice());
    Use(v.GetBuddyType());
    Use(v.GetBlock());
    Use(v.GetRelation());
    Use(v.GetEid());
    Use(v.GetCorp());
    Use(v.GetDeskTel());
    Use(v.GetOtherTel());
    Use(v.IsSuperior());
    Use(v.GetIMSUser());
    Use(v.GetNext());
}

void Read(const pylink::VexaClusterVcard& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetOwner());
    Use(v.GetId());
    Use(v.GetAuthType());
    Use(v.GetPortraitId());
    Use(v.GetBulletin());
    Use(v.GetCreateTime());
    Use(v.GetMembers());
    Use(v.GetMemberLimit());
    Use(v.GetSearchable());
    Use(v.GetCategory());
    Use(v.GetNickname());
    Use(v.GetDescription());
    Use(v.GetPortraitUrl());
    Use(v.GetSmsSetting());
    Use(v.GetMsgSetting());
    Use(v.GetPValue());
    Use(v.GetDestroyTime());
}

void Read(const pylink::VexaEntGlobalPower& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetMeet());
    Use(v.GetSecretVcard());
    Use(v.GetAvoidDisturb());
    Use(v.GetPluse());
}

void Read(const pylink::VexaAsk& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetUserId());
    Use(v.GetPrompt());
    Use(v.GetNickname());
    Use(v.GetFid());
    Use(v.GetTid());
    Use(v.GetTl());
    Use(v.GetClusterId());
    Use(v.GetHasDetailed());
    Use(v.GetSex());
    Use(v.GetAge());
    Use(v.GetArea());
    Use(v.GetDesc());
    Use(v.GetCheck());
}

void Read(const pylink::VexaChatroomCommand& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetActor());
    Use(v.GetStatusCode());
    Use(v.GetReason());
}

void Read(const pylink::VexaQ_SessionChangeInfo& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.GetChngType());
    Use(v.GetRelatedId());
    Use(v.GetRelatedFid());
}

// Reads only the result's kind and its counts; the found entries themselves are not visited.
void Read(const pylink::VexaSearchResult& v) {
    if (!Valid(v)) {
        return;
    }
    Use(v.IsClusterResult());
    Use(v.GetCount());
    Use(v.GetPageAndTotal());
    Use(v.GetItemTotal());
}

// Turns each callback into reads of the values it brings. The references are used only during the
// call and nothing is kept, so no value has to outlive its callback.
class ReadingAgent : public pylink::VexaAgent {
public:
    // Answers with the number of bytes it was given, as if all had been sent, though nothing
    // leaves the process.
    int OnSendMessage(const pylink::Text&, int, const pylink::Bytes& data) override {
        return static_cast<int>(data.bytes.size());
    }
    void OnPresenceStatus(pylink::PresenceShow, pylink::PresenceShow, uint32_t, uint32_t,
                          const pylink::VexaBuddy& buddy) override {
        Read(buddy);
        // The group may be invalid; the guard in Read then makes this call do nothing.
        Read(buddy.Group());
    }
    void OnEntPresenceStatus(pylink::PresenceShow, pylink::PresenceShow, uint32_t,
                             const pylink::VexaEntBuddy& buddy) override {
        Read(buddy);
    }
    void OnS2CMessage(const pylink::VexaMsg& message) override { Read(message); }
    void OnAudioMessage(const pylink::VexaMsg& message, const pylink::Bytes& data, int) override {
        Read(message);
        Use(data);
    }
    void OnUpdateVcard(const pylink::VexaVcard& vcard) override { Read(vcard); }
    void OnUpdateSearchResult(const pylink::VexaSearchResult& result) override { Read(result); }
    void OnUpdateClusterlist(pylink::ClusterlistUpdateType, const pylink::VexaCluster& cluster,
                             pylink::ImpsClientType) override {
        ReadCluster(cluster);
    }
    void OnUpdateClusterEvent(const pylink::VexaCluster& cluster, pylink::ClusterUpdateType type,
                              void* data) override {
        ReadCluster(cluster);
        // What data points to depends on type: a member for the two member kinds, a message for
        // CU_Message. Other kinds are left unread because their pointer must not be wrapped as
        // either of these, and null is skipped.
        if ((type == pylink::CU_Member || type == pylink::CU_MemberVcard) && data != nullptr) {
            Read(pylink::VexaClusterMember(pylink::AcquireHandle(link(), data)));
        } else if (type == pylink::CU_Message && data != nullptr) {
            Read(pylink::VexaMsg(pylink::AcquireHandle(link(), data)));
        }
    }
    // The notification kinds whose value is a value object of a library record.
    void OnNotificationRecord(int kind, void* data) override {
        // One test covers all the cases below, each of which wraps or casts data.
        if (data == nullptr) {
            return;
        }
        // The kind is the only clue to the record's type, and a cast from void* is not checked. A
        // new case must therefore name exactly the type that the library passes for that kind.
        switch (kind) {
            case 2: case 9:
                Read(pylink::VexaVcard(pylink::AcquireHandle(link(), data)));
                break;
            // These records are handed over as plain typed pointers, without AcquireHandle, unlike
            // the vcards above.
            case 3: case 8:
                Read(pylink::VexaAsk(static_cast<const imps_ask*>(data)));
                break;
            case 6: case 7:
                Read(pylink::VexaChatroomCommand(static_cast<const imps_chatroom_command*>(data)));
                break;
            case 18:
                // This value object needs both the agent's link and the typed record.
                Read(pylink::VexaQ_SessionChangeInfo(link(), static_cast<const imps_q_session_change_info*>(data)));
                break;
            case 41:
                Read(pylink::VexaClusterVcard(pylink::AcquireHandle(link(), data)));
                break;
            case 75: case 81:
                Read(pylink::VexaEntBuddy(pylink::AcquireHandle(link(), data)));
                break;
            case 76:
                Read(pylink::VexaEntGlobalPower(pylink::AcquireHandle(link(), data)));
                break;
            // Any other kind is ignored, since its value is not known here to be a record.
            default:
                break;
        }
    }

private:
    // Goes deeper than Read does: the cluster, its card, then each member in turn. The walk ends
    // at the first invalid member, so a cluster without members never enters the loop body.
    void ReadCluster(const pylink::VexaCluster& cluster) {
        Read(cluster);
        Read(cluster.GetVcard());
        for (pylink::VexaClusterMember m = cluster.GetFirstMember(); m.IsValid(); m = m.GetNext()) {
            Read(m);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte holds the settings, so an empty input has nothing to choose from.
    if (size < 1) {
        return 0;
    }
    ReadingAgent agent;
    if (!agent.Init()) {
        return 0;
    }
    // The low two bits give the mode and the upper six the chunk size, from 1 to 1009 bytes. For
    // 0x07 the mode is 3 and the chunk 1 + 1 * 16 = 17. The added 1 keeps the chunk above zero,
    // without which the loop below would never advance.
    const uint8_t mode = data[0] & 3;
    const size_t chunk = 1 + (data[0] >> 2) * 16;
    if (mode >= 2) {
        agent.UseHttpTransport(true);
        // Encryption is an addition to HTTP, so mode 3 turns on both and mode 2 only the
        // transport. Mode 0 falls through both tests and keeps the agent's default.
        if (mode == 3) {
            agent.UseHttpEncryption(true);
        }
    } else if (mode == 1) {
        agent.UseTcpLzwCompression(true);
    }
    agent.SetClientSource(pylink::TextArg{"fuzz"});
    agent.SetQuilloPWD(pylink::TextArg{"pw"});
    // Comes after the transport, source and password are set, so that the login runs with them in
    // place.
    agent.Login();
    // The last chunk is cut to what remains. With size 20 and chunk 17, the calls get 17 bytes
    // from offset 1 and 2 bytes from offset 18. A one-byte input logs in but parses nothing.
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        // The string is built with an explicit length, so zero bytes in the input are kept and do
        // not end the chunk.
        agent.Parse(pylink::BytesArg{std::string(reinterpret_cast<const char*>(data + at), n)});
        agent.TimerExecute();
    }
    // Runs while agent is still a complete ReadingAgent, so any On method called during it would
    // still reach the overrides above.
    agent.Destroy();
    return 0;
}
