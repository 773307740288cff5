// The status of a contact as the trees, the tip card and the menus show it: a status code with its text,
// decided from the contact's kind, messaging state, mobile number, relation and presence. UI thread only.
#pragma once

#include "QuilloPAx/biz/BuddyManage/TContactInfo.h"

#include <cstdint>
#include <string>

enum ContactStatusCode : int32_t {
    kStatusAway = 1,             // "离开"
    kStatusOnline = 8,           // "在线"
    kStatusBusy = 32,            // "忙碌"
    kStatusSmsOnline = 256,      // "短信在线"
    kStatusMobileFriend = 512,   // "手机好友"
    kStatusOffline = 1024,       // "离线"
    kStatusHidden = 2048,        // "隐身"
    kStatusPending = 4096,       // "待确认"
    kStatusRefused = 8192,       // "对方拒绝"
    kStatusNone = 0x10000000,    // no status, empty text
};

// The text of a status code; empty for kStatusNone and unknown codes.
std::wstring ContactStatusCodeText(int32_t code);

// The status text of a contact, and its code in `code`. Some contacts (a chat friend without messaging, an
// unknown presence) leave `code` as the caller set it, so callers start it at kStatusNone.
std::wstring GetContactStatusText(const TContactInfo& item, int32_t& code);

// Online means a presence above 0: SMS online (-1) and offline (0) are not.
inline bool IsContactOnline(const TContactInfo& item) {
    return item.GetPresence() > 0;
}
