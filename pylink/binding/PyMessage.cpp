/*
 * Exposes messages to Python, along with the enumerations for reply modes, content types and flag
 * bits. The type and flag names come from tables that are looped over at registration, while the
 * message class binds each name to a getter that asks the record on every read. Flag and Link can
 * also be assigned, and the client type has its own setter method. Receivers are reached by index,
 * with the count asked first.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/VexaBuddy.h"
#include "pylink/binding/VexaMsg.h"

namespace bp = boost::python;

namespace pylink {

namespace {

// One row of the tables below; the plain integer is cast to the enumeration type when the row is
// registered.
struct EnumName {
    const char* name;
    int value;
};

// The names become attributes of MessageType in Python, so renaming a row breaks scripts that use
// it. The numbers run from 0 to 18, each used once, and must match the types carried by the
// messages.
const EnumName kMessageTypes[] = {
    {"Unknown", 0},       {"Text", 1},          {"Hypertext", 2},        {"AmrAudio", 3},  {"Gsm160Audio", 4},
    {"QcelpAudio", 5},    {"Mp3Audio", 6},      {"GifPic", 7},           {"PngPic", 8},    {"JpegPic", 9},
    {"UncompleteAudio", 10}, {"CompleteAudio", 11}, {"M3gpVideo", 12},   {"Mp4Video", 13}, {"BmpPic", 14},
    {"TextFile", 15},     {"WbmpPic", 16},      {"WavAudio", 17},        {"MidAudio", 18},
};

// Each number is a single bit, and no bit appears twice, so flags can be combined and tested
// apart: Send with Read is 1 + 4 = 5. The rows are not sorted by value, so look through the whole
// table before adding a bit.
const EnumName kMessageFlags[] = {
    {"Send", 1},         {"Chat", 2},          {"Read", 4},          {"Channel", 16},        {"Cast", 32},
    {"Cluster", 64},     {"Ccmgroup", 128},    {"Show", 256},        {"QTimingSms", 1048576}, {"QGroupSms", 2097152},
    {"QOffchat", 8388608}, {"QSystem", 512},   {"QSms", 1024},       {"QAttachment", 2048},  {"QPoc", 4096},
    {"QTgchat", 8192},   {"AutoReply", 262144}, {"Remind", 524288},  {"Corp", 4194304},
};

}  // namespace

void RegisterMessage() {
    // None is a keyword in Python 3, so ReplyMode.None cannot be written there; None_ gives
    // scripts a usable spelling of the same value.
    bp::enum_<ReplyMode>("ReplyMode", "automatic reply modes (None_ is the same as None)")
        .value("None_", RM_None)
        .value("None", RM_None)
        .value("One", RM_One)
        .value("All", RM_All)
        .value("NoneService", RM_NoneService)
        .value("OneService", RM_OneService)
        .value("AllService", RM_AllService)
        .value("Mixed", RM_Mixed)
        .value("NoneCcmgroup", RM_NoneCcmgroup);
    bp::enum_<MsgType> types("MessageType", "the kind of a message's content");
    // A value without a row here still reaches Python, but as an integer member with no name.
    for (const EnumName& t : kMessageTypes) {
        types.value(t.name, static_cast<MsgType>(t.value));
    }
    bp::enum_<MsgFlag> flags("MessageFlag", "bits of a message's flag word (Message.Flag combines them)");
    for (const EnumName& f : kMessageFlags) {
        flags.value(f.name, static_cast<MsgFlag>(f.value));
    }

    using M = VexaMsg;
    bp::class_<M> c("Message",
                    "A message of the inbox, of a cluster's store or returned by a send. Properties read the "
                    "record when asked; once it is gone IsValid() is False, SenderName reads \"\", IsRelatedTo() "
                    "answers False and every other name raises ReferenceError.",
                    bp::no_init);
    AddValueProtocol(c);
    const auto self = bp::args("self");
    const auto index = bp::args("self", "index");
    c.def("IsValid", &M::IsValid, self, "True if is a valid message");
    c.add_property("Type", &M::GetType, "see MessageType");
    // Assigning 4 to a message whose Flag is 1 leaves 5, not 4, so a bit cannot be cleared through
    // this property.
    c.add_property("Flag", &M::GetFlag, &M::SetFlag, "see MessageFlag for flag masks (assigning adds bits)");
    c.add_property("DisplayColor", &M::GetDisplayColor, "消息内容的显示颜色");
    c.add_property("ClusterMemberSenderId", &M::GetClusterMemberSenderId, "群消息的实际发送者的群成员 JID/UID");
    c.add_property("ClusterMemberNickname", &M::GetClusterMemberNickname, "群消息的实际发送者的昵称");
    c.add_property("SenderFid", &M::GetSenderFid, "消息的实际发送方的Quillo号");
    c.add_property("SenderPvalue", &M::GetSenderPvalue, "消息的实际发送方的pvalue");
    // Bound to the same getter as ClusterMemberSenderId, so both names return the same value for a
    // message.
    c.add_property("TgchatSenderId", &M::GetClusterMemberSenderId,
                   "如果是多人会话消息，获取该条消息的实际发送者 JID, 单人会话消息返回空串");
    c.add_property("SessionId", &M::GetSessionId, "消息对应的会话 ID, 关闭或注销后无效");
    c.add_property("XoobHead", &M::GetXoobHead, "Quillo系统消息标题");
    c.add_property("XoobBody", &M::GetXoobBody, "Quillo系统消息文字链接内容");
    c.add_property("XoobUrl", &M::GetXoobUrl, "Quillo系统消息链接的url地址");
    c.add_property("XoobName", &M::GetXoobName, "Quillo附件文件名");
    c.add_property("XoobMime", &M::GetXoobMime, "Quillo附件的MIME类型");
    c.add_property("XoobSize", &M::GetXoobSize, "Quillo附件文件大小（字节）");
    c.add_property("Size", &M::GetSize, "消息大小(语音为时长，单位为毫秒,其他为字节数)");
    // Assignment has a side effect: a new Link may change Type too, so a Type read earlier should
    // be read again.
    c.add_property("Link", &M::GetLink, &M::SetLink,
                   "语音流消息的连接地址或本地地址 (assigning sets Type from the extension)");
    c.add_property("LocalLink", &M::GetLocalLink, "local path where attach is saved");
    c.add_property("SenderName", &M::GetSenderName, "returns displaying name of sender");
    c.add_property("SenderUserId", &M::GetSenderUserId, "returns user id of sender");
    c.add_property("Text", &M::GetText, "return msg content");
    c.def("GetOtherReceiverCount", &M::GetOtherReceiverCount, self,
          "returns count of other receivers excluding self");
    // The three index methods count receivers from 0 to GetOtherReceiverCount() - 1, leaving out
    // the user. With two other receivers the valid indexes are 0 and 1.
    c.def("GetOtherReceiverName", &M::GetOtherReceiverName, index,
          "returns displaying name of a receiver specified by index");
    c.def("GetOtherReceiverUserId", &M::GetOtherReceiverUserId, index,
          "returns userid of a receiver specified by index");
    c.def("GetOtherReceiverResult", &M::GetOtherReceiverResult, index,
          "returns result of a receiver specified by index, -1 outside the receivers");
    c.add_property("SendTime", &M::GetSendTime, "return seconds from UNIX EPOCH of sent msg");
    c.add_property("ReceiveTime", &M::GetReceiveTime, "return seconds from UNIX EPOCH of received msg");
    // Takes a Buddy object, not an id, so the Buddy class has to be registered for the argument to
    // convert.
    c.def("IsRelatedTo", &M::IsRelatedTo, bp::args("self", "buddy"), "returns True if msg is related to a Buddy");
    c.add_property("Index", &M::FindIndex, "message index of a Message object, -1 returned if not found");
    // The stored copy is the returned Message; a script that wants the inbox entry has to go on
    // with that object and not the one it called.
    c.def("Store", &M::Store, self,
          "store a message from channel, chatroom or somewhere else to inbox, new Message is returned");
    c.def("DisplayStyle", &M::GetDisplayStyle, self, "ONLY can be called in OnS2CMessage()");
    c.add_property("IsRouterError", &M::IsRouterError, "return True if server return router error");
    c.add_property("RouterErrCode", &M::GetRouterErrCode, "router error code");
    c.add_property("RouterErrDesc", &M::GetRouterErrDesc, "router error reason or description");
    // The client type is read and set through a pair of methods, unlike Flag and Link, which take
    // assignment.
    c.def("GetClientType", &M::GetClientType, self, "return message client type");
    c.def("SetClientType", &M::SetClientType, bp::args("self", "type"), "set message client type");
    c.add_property("Preview", &M::GetPreview, "the preview image text");
    c.add_property("Nickname", &M::GetSenderNickname, "企业版中消息发送者的名字");
    c.add_property("RemindTime", &M::GetPreview, "same as Preview");
    c.add_property("BySMS", &M::GetBySMS, "the by-SMS mark, 0 without one");
}

}  // namespace pylink
