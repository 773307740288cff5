// Enumerations that the value classes hand to Python (registered by the module under the names in comments).
#pragma once

namespace pylink {

enum VexaUpdateType { UT_Friends = 0, UT_Channels = 1 };                                   // UpdateType
enum BuddyFlag {                                                                            // BuddyFlag
    BF_NoneRelation = 0, BF_Friend = 1, BF_Stranger = 2, BF_Blocked = 4, BF_ChannelBuddy = 16, BF_Pending = 8,
    BF_Reject = 64, BF_OtherIMUser = 32
};
enum ChannelType { CT_General = 0, CT_Cast = 1, CT_Show = 2 };                             // ChannelType
enum GroupFlag {                                                                            // GroupFlag
    GF_DefaultMyFriend = 2, GF_ChannelGroup = 4, GF_CustomizedGroup = 3, GF_Blacklist = 8, GF_Strangers = 16,
    GF_OtherIMGroup = 32
};
enum PresenceShow { PS_Unavailable = 0, PS_Online = 1, PS_Away = 3, PS_Busy = 5, PS_Invisible = 7 };
enum SubscriptionConfirmType { SC_Reject = 0, SC_Accept = 1, SC_Ok = 3 };
enum PresenceChangeMask { PC_Impresa = 4, PC_Portrait = 8, PC_NickName = 16, PC_XShow = 32, PC_Fid = 64 };
enum ImpsClientType { CL_Enterprise = 1, CL_Personal = 2 };                                // ClientType

}  // namespace pylink
