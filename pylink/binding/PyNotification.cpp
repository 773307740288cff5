/*
 * Publishes to Python the enumeration of notification kinds and the two classes that carry an ask
 * and a chat room command. The enumeration is filled from one constant table, so a kind gets its
 * Python name by an entry there and nowhere else. The classes cannot be constructed from Python;
 * their objects are made in C++ by NotificationValue, for kinds 3 and 8 and for kinds 6 and 7.
 * Registration has to run before the first such object is converted, because Boost.Python finds
 * the class through its registry.
 */
#include "pylink/binding/PyValueClass.h"
#include "pylink/binding/PylinkNotificationType.h"
#include "pylink/binding/VexaAsk.h"
#include "pylink/binding/VexaChatroomCommand.h"

namespace bp = boost::python;

namespace pylink {

namespace {

// One row of the table: the number the library sends and the attribute name Python sees. The names
// are string literals, so the pointers stay valid for the life of the program.
struct NotificationName {
    int value;
    const char* name;
};

// The kinds of the notification channel by number; 11, 12, 13, 16, 17, 19, 20 and 65 have no name.
const NotificationName kNotificationNames[] = {
    {1, "PwdChanged"}, {2, "VcardChanged"}, {3, "SubscriptionAsk"}, {4, "PhonebookBackup"}, {5, "PhonebookUpdate"},
    {6, "ChatroomForbidden"}, {7, "ChatroomKickout"}, {8, "CasturlAsk"}, {9, "TeleNumberChanged"}, {10, "OutCall"},
    {14, "qUpdatePmt"}, {15, "qPmtChanged"}, {18, "qSessionChanged"}, {21, "qRingChanged"}, {22, "qEmailBind"},
    {23, "qEmailUnread"}, {24, "qIvrInvite"}, {25, "qNudge"}, {26, "qClusterInvite"}, {27, "qShareContentRequest"},
    {28, "qShareContentAccept"}, {29, "qShareContentCancel"}, {30, "BuddyAdded"}, {31, "TimingSmsQueryResult"},
    {32, "TimingSmsDeleted"}, {33, "TimingSmsAdded"}, {34, "VcardProbed"}, {35, "SmsInvited"}, {36, "BuddyDeleted"},
    {37, "ClusterMemberQuit"}, {38, "qIvrNotify"}, {39, "qIvrSessionCanceled"}, {40, "qIvrParticipantDeleted"},
    {41, "StandloneClusterVcard"}, {42, "TimingSmsQueryByMsgidResult"}, {43, "EntLoginSuccess"},
    {44, "PELoginSuccess"}, {45, "PELogoutSuccess"}, {46, "EntGroupInfoComplete"}, {47, "EntBuddyInfoComplete"},
    {48, "EntClusterInfoComplete"}, {49, "qShareContentAck"}, {50, "PEGetPortraitReady"},
    {51, "EntGetPortraitReady"}, {52, "FidChanged"}, {53, "qClusterInviteRequestSent"}, {54, "VcardLevel"},
    {55, "SecretaryMailSetting"}, {56, "SecretaryMailSettingDel"}, {57, "PeTimingSmsQueryResult"},
    {58, "PeTimingSmsDeleted"}, {59, "PeTimingSmsAdded"}, {60, "PeTimingSmsQueryByMsgidResult"},
    {61, "AVChatInvite"}, {62, "AVChatResponse"}, {63, "AVChatCancel"}, {64, "WeatherCity"},
    {66, "qShareContentInfo"}, {67, "ClusterDismiss"}, {68, "KickoutFromCluster"}, {69, "ClusterOwnerCloseService"},
    {70, "ClusterOwnerOpenService"}, {71, "ClusterAdminCloseService"}, {72, "ClusterAdminOpenService"},
    {73, "ClusterJoinSuccess"}, {74, "LocalnameChanged"}, {75, "EntUpdatePmt"}, {76, "EntUpdateGlbPower"},
    {77, "EntUpdateToSelfPmtVersion"}, {78, "EntUpdateToOtherPmtVersion"}, {79, "qShareContentComplete"},
    {80, "EntUpdateEpmtMass"}, {81, "EntUpdateEpmtList"}, {82, "CorporationInfo"}, {83, "PendingFriendValue"},
    {84, "CntGroupInfoComplete"}, {85, "CntBuddyInfoComplete"}, {86, "ClusterApplyApprove"}, {87, "ClusterDelayMsg"},
    {88, "CtmGroupInfoComplete"}, {89, "CtmBuddyInfoComplete"}, {90, "CntBaseVcard"}, {91, "CtmBaseVcard"},
    {92, "CntExtendVcard"}, {93, "CtmExtendVcard"}, {94, "CtmGroupUpdate"}, {95, "CtmBuddyUpdate"},
    {96, "BuddyRelation"}, {97, "RelationRejected"}, {98, "TimingSmsModifySuccessed"},
    {99, "TimingSmsLockSuccessed"}, {100, "TimingSmsUnlockSuccessed"}, {101, "TimingSmsModifyFailed"},
    {102, "ServerTime"}, {103, "GroupSmsResponse"},
};

}  // namespace

// Works in the current Boost.Python scope, so it has to be called while the module is being
// initialised for the names to land in pylink.
void RegisterNotifications() {
    // The names are not exported to the module: Python writes NotificationType.OutCall, and there
    // is no plain pylink.OutCall.
    bp::enum_<VexaNotificationType> kinds("NotificationType",
                                          "the kind of a notification (the first argument of OnNotification)");
    // A number left out of the table can still be converted: Boost.Python then makes an unnamed
    // enumeration value. Kind 65, for example, arrives as a NotificationType that equals 65 and
    // prints as its number.
    for (const NotificationName& n : kNotificationNames) {
        kinds.value(n.name, static_cast<VexaNotificationType>(n.value));
    }

    // With no_init a call to AskNotification() from Python raises an error. The class is
    // registered as copyable, which is what lets NotificationValue place a VexaAsk into a Python
    // object by value.
    bp::class_<VexaAsk> ask("AskNotification",
                            "What a SubscriptionAsk or CasturlAsk notification carries: a copy of the request, "
                            "usable after the notification returns.",
                            bp::no_init);
    AddSnapshotProtocol(ask);
    // The properties are given a getter and no setter, so assigning to one from Python raises
    // AttributeError.
    ask.add_property("UserId", &VexaAsk::GetUserId, "the asking user's id");
    ask.add_property("Prompt", &VexaAsk::GetPrompt, "the prompt text");
    ask.add_property("Nickname", &VexaAsk::GetNickname, "the asker's nickname");
    ask.add_property("HasDetailed", &VexaAsk::GetHasDetailed, "non-zero when the ask carries the details below");
    ask.add_property("Sex", &VexaAsk::GetSex, "the asker's sex text");
    ask.add_property("Age", &VexaAsk::GetAge, "the asker's age");
    ask.add_property("Area", &VexaAsk::GetArea, "the asker's area");
    ask.add_property("Desc", &VexaAsk::GetDesc, "the asker's description");
    ask.add_property("Check", &VexaAsk::GetCheck, "the check text");
    ask.add_property("Fid", &VexaAsk::GetFid, "the asker's service number");
    // Both spellings read through the same getter, so they cannot drift apart; the same holds for
    // Tid and tid below.
    ask.add_property("fid", &VexaAsk::GetFid, "same as Fid");
    ask.add_property("Tid", &VexaAsk::GetTid, "the asker's tid");
    ask.add_property("tid", &VexaAsk::GetTid, "same as Tid");
    ask.add_property("tl", &VexaAsk::GetTl, "the asker's tl value");
    ask.add_property("clusterid", &VexaAsk::GetClusterId, "the cluster the ask concerns");

    // Follows the pattern of the ask class: no construction from Python, copied by value into the
    // Python object, read-only properties.
    bp::class_<VexaChatroomCommand> command("ChatroomCommand",
                                            "What a ChatroomForbidden or ChatroomKickout notification carries: who "
                                            "removed the user from a chat room, the room's status code and why.",
                                            bp::no_init);
    AddSnapshotProtocol(command);
    command.add_property("Actor", &VexaChatroomCommand::GetActor, "the id of the member who acted");
    // Since 0 also stands for a missing code, Python code cannot tell a room that sent 0 from one
    // that sent nothing.
    command.add_property("StatusCode", &VexaChatroomCommand::GetStatusCode,
                         "the room's status code, 0 when it sent none");
    command.add_property("Reason", &VexaChatroomCommand::GetReason, "the reason text");
}

}  // namespace pylink
