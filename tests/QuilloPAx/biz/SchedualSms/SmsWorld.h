// The SMS windows' world on the fake core, shared by the SMS logic tests and the benchmark: a signed-in user
// (agent 1, nickname "我") whose contacts are, by kind, in two groups at once, ungrouped, offline, pending,
// refused, without SMS, restricted, strangers, and a group of classmates enough for the limit of 32.
#pragma once

#include "QuilloPAx/biz/BuddyManage/ContactController.h"
#include "tests/QuilloPAx/biz/Conversation/ChatCore.h"
#include "tests/support/FakeCoreLink.h"
#include "tests/support/fakezq/FakeZqCore.h"

#include <string>
#include <utility>
#include <vector>

namespace quillo::test {

namespace sms_contacts {
enum : int32_t {
    kZhang = 201,    // online, in 同事 and 朋友
    kLi = 202,       // online, 同事
    kWang = 203,     // away, 朋友
    kChen = 204,     // online, ungrouped
    kOffline = 205,  // offline, 同事
    kPending = 206,  // awaiting confirmation, 家人
    kRefused = 207,  // refused, 家人
    kNoSms = 208,    // online without SMS, 同事
    kBlocked = 209,  // online, restricted, 同事
    kStranger = 210,
    kZhangStranger = 211,  // a stranger whose name matches 张
    kFirstMate = 300,      // 40 online classmates, 300 to 339
};
constexpr int kMates = 40;
}  // namespace sms_contacts

inline FakeZqCore::ContactRecord SmsContact(int32_t id, const std::wstring& nickname, std::vector<int32_t> groups,
                                            int32_t presence) {
    return ChatContact(id, nickname, std::move(groups), presence);
}

// Signs the user in on the core and the link and loads the contact list into the contact controller.
inline void FillSmsCore(FakeZqCore& core, FakeCoreLink& link) {
    using namespace sms_contacts;
    core.agents.insert(1);
    link.agent = 1;
    link.loggedIn = true;
    core.contactGroups =
        std::vector<FakeZqCore::ContactGroup>{{10, L"同事"}, {11, L"朋友"}, {12, L"家人"}, {13, L"同学"}};
    core.contacts = {SmsContact(kZhang, L"张三", {10, 11}, 400), SmsContact(kLi, L"李四", {10}, 400),
                     SmsContact(kWang, L"王五", {11}, 100),      SmsContact(kChen, L"陈七", {}, 400),
                     SmsContact(kOffline, L"离线", {10}, 0),     SmsContact(kPending, L"待定", {12}, 400),
                     SmsContact(kRefused, L"拒绝", {12}, 400),   SmsContact(kNoSms, L"无短信", {10}, 400),
                     SmsContact(kBlocked, L"受限", {10}, 400),   SmsContact(kStranger, L"路人", {-1}, 400),
                     SmsContact(kZhangStranger, L"张路人", {-1}, 400)};
    for (int i = 0; i < kMates; ++i)
        core.contacts.push_back(SmsContact(kFirstMate + i, L"同学" + std::to_wstring(100 + i), {13}, 400));
    core.FindContact(kStranger)->relationKind = 3;
    core.FindContact(kZhangStranger)->relationKind = 3;
    core.FindContact(kPending)->relationStatus = 0;
    core.FindContact(kRefused)->relationStatus = 2;
    core.FindContact(kNoSms)->smsOffline = 0;
    core.FindContact(kBlocked)->blacklistId = 7;
    core.presence = std::make_pair(400, std::wstring());
    core.personal = FakeZqCore::Personal{L"我", L"", L"360000001", L"13900000001", 1, 0, 3};
    CContactController::Instance().Clear();
    CContactController::Instance().Load();
}

}  // namespace quillo::test
