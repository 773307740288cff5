// The chats' world on the fake core, shared by the chat tests, the chat benchmark and the chat fuzz target: a
// signed-in user (agent 1) with a contact list of three friends, a stranger, a blocked friend and a friend known by
// mobile number only, loaded into the contact controller.
#pragma once

#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <string>
#include <utility>
#include <vector>

namespace quillo::test {

namespace chat_contacts {
enum : int32_t {
    kZhang = 101,     // online friend, SMS-reachable
    kLi = 102,        // online friend
    kWang = 103,      // away friend
    kBlocked = 104,   // online, on the block list
    kMobile = 105,    // a friend known by mobile number only
    kStranger = 107,  // a chat friend, not on the list
};
}  // namespace chat_contacts

inline FakeZqCore::ContactRecord ChatContact(int32_t id, const std::wstring& nickname, std::vector<int32_t> groups,
                                             int32_t presence) {
    FakeZqCore::ContactRecord r;
    r.contactId = id;
    r.groupIds = std::move(groups);
    r.nickname = nickname;
    r.sid = std::to_wstring(360000000 + id);
    r.userId = L"u" + std::to_wstring(id);
    r.mobileNo = L"1380000" + std::to_wstring(id);
    r.presence = presence;
    r.basicPresence = presence;
    r.carrier = 1;
    r.smsOffline = 1;
    return r;
}

// Signs the user in on the core and the link and loads the contact list into the contact controller.
inline void FillChatCore(FakeZqCore& core, FakeCoreLink& link) {
    using namespace chat_contacts;
    core.agents.insert(1);
    link.agent = 1;
    link.loggedIn = true;
    core.contactGroups = std::vector<FakeZqCore::ContactGroup>{{10, L"同事"}};
    core.contacts = {ChatContact(kZhang, L"张三", {10}, 400),     ChatContact(kLi, L"李四", {10}, 400),
                     ChatContact(kWang, L"王五", {10}, 100),      ChatContact(kStranger, L"路人", {-1}, 400),
                     ChatContact(kBlocked, L"赵六", {10}, 400),   ChatContact(kMobile, L"", {10}, 0)};
    core.FindContact(kStranger)->relationKind = 3;
    core.FindContact(kBlocked)->blacklistId = 7;
    FakeZqCore::ContactRecord& mobile = *core.FindContact(kMobile);
    mobile.mobileNo = L"13900000105";
    mobile.sid = L"";
    mobile.basicServiceStatus = 0;
    core.presence = std::make_pair(400, std::wstring());
    core.personal = FakeZqCore::Personal{L"我", L"", L"360000001", L"13900000001", 1, 0, 3};
    core.globalPermission = _ZqGlobalPermission{1, 1, 1, 1, 1, 1, 1};
    CContactController::Instance().Clear();
    CContactController::Instance().LoadGroups();
    CContactController::Instance().LoadContacts();
}

}  // namespace quillo::test
