/*
 * Works out a contact's status code from its messaging state, kind, mobile number, relation and
 * presence, then turns the code into the text shown. GetContactStatusText asks StatusCodeOf first,
 * and a false answer gives an empty text even where a code was set. Nothing is kept between calls.
 */
#include "QuilloPAx/biz/BuddyManage/ContactStatus.h"

namespace {

bool IsServicePresence(int32_t presence) {
    switch (presence) {
    case 100: case 150: case 300: case 400: case 500: case 600: case 800: case 850:
        return true;
    default:
        return false;
    }
}

// The code of a contact, or false when the contact has none and the caller's code stays.
bool StatusCodeOf(const TContactInfo& item, int32_t& code) {
    const int32_t kind = item.GetKind();
    const bool messaging = item.GetImEnabled() != 0;
    const bool hasMobile = !item.mobileNo().empty();
    const int32_t relation = item.GetRelationStatus();
    if (!messaging) {
        if (kind == 2) {
            if (!hasMobile) {
                code = kStatusOffline;
            } else {
                // A mobile number lets the relation decide: 0 gives pending, 1 mobile friend, 2
                // refused, and other values no status.
                code = relation == 0 ? kStatusPending
                       : relation == 1 ? kStatusMobileFriend
                       : relation == 2 ? kStatusRefused
                                       : kStatusNone;
            }
            return true;
        }
        if (kind == 3) {
            return false;
        }
        code = kStatusPending;
        return true;
    }
    if (kind == 3) {
        // Stands before the relation switch, so the relation is not looked at here: presence 400
        // gives code 8 and presence 0 gives 1024.
        code = IsServicePresence(item.GetPresence()) ? kStatusOnline : kStatusOffline;
        return false;  // a chat friend shows no status text, only its code
    }
    // Relation outranks presence. Only relation 1 reaches the presence switch, so relation 0 with
    // presence 400 is pending, not online.
    switch (relation) {
    case 0:
        code = kStatusPending;
        return true;
    case 2:
        code = kStatusRefused;
        return true;
    case 1:
        break;
    default:
        code = kStatusNone;
        return true;
    }
    switch (item.GetPresence()) {
    case -1: code = kStatusSmsOnline; return true;
    case 0: code = kStatusOffline; return true;
    case 100: case 150: case 300: code = kStatusAway; return true;
    case 400: code = kStatusOnline; return true;
    case 500: case 600: case 850: code = kStatusBusy; return true;
    default: return false;
    }
}

}  // namespace

std::wstring ContactStatusCodeText(int32_t code) {
    switch (code) {
    case kStatusAway: return L"离开";
    case kStatusOnline: return L"在线";
    case kStatusBusy: return L"忙碌";
    case kStatusSmsOnline: return L"短信在线";
    case kStatusMobileFriend: return L"手机好友";
    case kStatusOffline: return L"离线";
    case kStatusHidden: return L"隐身";
    case kStatusPending: return L"待确认";
    case kStatusRefused: return L"对方拒绝";
    default: return {};
    }
}

std::wstring GetContactStatusText(const TContactInfo& item, int32_t& code) {
    if (!StatusCodeOf(item, code)) {
        return {};
    }
    // The contact's own presence description wins over the standard text.
    std::wstring text = item.GetPresenceDesc().empty() ? ContactStatusCodeText(code) : item.GetPresenceDesc();
    // With device type 2, presence 500 and no description, a friend reads "手机忙碌". Kind 5 never
    // gets the prefix.
    if (item.GetKind() != 5 && item.GetDeviceType() >= 1 && item.GetDeviceType() <= 4) {
        text.insert(0, L"手机");
    }
    return text;
}
