/*
 * Checks the contact, user and message entities on their own, without an agent or a peer. A raw
 * presence value is reduced to a level, and a contact then adjusts that level by its kind, service
 * status, carrier and SMS duration. Many setters return whether something changed, so several
 * checks set the same value twice and expect false the second time. The remaining tests cover
 * parsing of client types, capabilities and buddy lists, the choice of display name and identity,
 * what a reset keeps, and message defaults.
 */
#include <gtest/gtest.h>

#include <string>

#include "zqlib/biz/entity/Contact.h"
#include "zqlib/biz/entity/Message.h"
#include "zqlib/biz/entity/User.h"
#include "zqlib/sys/util/TimeValue.h"

namespace zqbiz {
namespace {

// Durations are counted in microseconds, so 60 * kSecond is one minute.
constexpr int64_t kSecond = 1000000;

TEST(Entity, PresenceValuesAreQuantised) {
    // A value falls to the lower bound of its band: 120 gives 100 and 299 gives 150. Negative
    // values pass unchanged, and anything from 850 up gives 850.
    const std::pair<int32_t, int32_t> cases[] = {{-5, -5}, {-1, -1}, {0, 0}, {1, 1}, {99, 1}, {100, 100},
                                                 {120, 100}, {299, 150}, {400, 400}, {499, 400}, {849, 800},
                                                 {850, 850}, {5000, 850}};
    for (const auto& [value, level] : cases) EXPECT_EQ(CPresence::Quantise(value), level) << value;

    CPresence presence;
    EXPECT_TRUE(presence.SetBasicValue(120));
    EXPECT_EQ(presence.GetBasicValue(), 100);
    EXPECT_FALSE(presence.SetBasicValue(140)) << "same level: no change";
    // The counter counts calls, not changes: 140 stayed on level 100 but was still counted.
    EXPECT_EQ(presence.GetUpdateCounter(), 2);
    bool changed = false;
    EXPECT_TRUE(presence.SetDescription(L"busy"));
    EXPECT_FALSE(presence.SetDescription(L"busy"));
    presence.SetBasicValue(0);
    // With the basic value at 0, the duration decides whether the contact counts as reachable by
    // SMS: a negative one moves the value to -1, and a positive one brings it back to 0.
    EXPECT_TRUE(presence.SetSmsOnlineDuration(0 - kSecond, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(presence.GetBasicValue(), -1);
    // Cleared by hand so that the next true can only come from the next call.
    changed = false;
    EXPECT_TRUE(presence.SetSmsOnlineDuration(60 * kSecond, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(presence.GetBasicValue(), 0);
    EXPECT_FALSE(presence.SetSmsOnlineDuration(60 * kSecond, changed));
    presence.Reset();
    EXPECT_EQ(presence.GetBasicValue(), -1);
    EXPECT_EQ(presence.GetUpdateCounter(), 0);
    EXPECT_TRUE(presence.GetDescription().empty());
}

TEST(Entity, ContactBasicPresenceFollowsKindServiceStatusAndCarrier) {
    struct Case {
        const char* name;
        int32_t kind, serviceStatus;
        const wchar_t* carrier;
        int64_t smsDuration;
        int32_t value, expected;
    };
    // For a buddy with service, 0 survives only with a positive SMS duration or a carrier other
    // than KRVN; otherwise it becomes -1. A chat friend is reduced to 400 or 0. A robot without
    // service gets 0, except that 499 still gives 400.
    const Case cases[] = {
        {"buddy online", 2, 1, L"KRVN", 0, 120, 100},
        {"buddy 499 is away-like 400", 2, 1, L"KRVN", 0, 499, 400},
        {"buddy 1 is offline", 2, 1, L"KRVN", 0, 1, -1},
        {"buddy 0 without sms, home carrier", 2, 1, L"KRVN", 0, 0, -1},
        {"buddy 0 without sms, other carrier", 2, 1, L"OTHER", 0, 0, 0},
        {"buddy 0 with sms", 2, 1, L"KRVN", 60 * kSecond, 0, 0},
        {"buddy without service", 2, 0, L"KRVN", 0, 400, -1},
        {"chat friend online", 3, 1, L"KRVN", 0, 120, 400},
        {"chat friend offline", 3, 1, L"KRVN", 0, -1, 0},
        {"stranger", 6, 1, L"KRVN", 0, 400, -1},
        {"robot without service gets sms-online", 5, 0, L"KRVN", 0, 400, 0},
        {"robot without service, 499", 5, 0, L"KRVN", 0, 499, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CContact contact;
        contact.SetKind(c.kind);
        contact.m_basicServiceStatus = c.serviceStatus;
        contact.SetCarrier(c.carrier);
        // Everything the level depends on is set before SetBasicPresence, which works it out when
        // called. The duration is written to the field directly, because its setter can move the
        // basic value itself.
        contact.m_presence.m_smsOnlineDuration = c.smsDuration;
        // A new contact starts at -1, so a row expecting -1 also expects no change to be reported.
        EXPECT_EQ(contact.SetBasicPresence(c.value), c.expected != -1);
        EXPECT_EQ(contact.GetPresence().GetBasicValue(), c.expected);
        EXPECT_EQ(contact.GetPresence().GetRawValue(), c.value);
        EXPECT_FALSE(contact.SetBasicPresence(c.value)) << "same value again: no change";
    }
    CContact contact;
    contact.SetKind(2);
    contact.m_basicServiceStatus = 0;
    contact.SetKind(5);
    contact.SetBasicPresence(400);
    // A robot without service is given a year of SMS duration, 31,536,000 seconds. The LL suffix
    // keeps the product in 64 bits.
    EXPECT_EQ(contact.GetPresence().GetSmsOnlineDuration(), 365LL * 24 * 3600 * kSecond);

    // Going offline from online restarts the update count.
    CContact online;
    online.SetKind(2);
    online.SetBasicPresence(400);
    online.SetBasicPresence(400);
    EXPECT_EQ(online.GetPresence().GetUpdateCounter(), 2);
    online.SetBasicPresence(1);
    // Counted straight through, the third call would give 3; the 2 shows the restart.
    EXPECT_EQ(online.GetPresence().GetUpdateCounter(), 2);
    EXPECT_EQ(online.GetPresence().GetBasicValue(), -1);
}

TEST(Entity, ClientTypesAndCapabilities) {
    // Case is ignored, empty text gives 0, and an unknown name such as "fridge" gives 1, the same
    // as SmartPhone.
    const std::pair<const wchar_t*, int32_t> types[] = {
        {L"", 0},     {L"pc", 0},       {L"PC", 0},  {L"SmartPhone", 1}, {L"POCKETPC", 2}, {L"symbian", 3},
        {L"J2ME", 4}, {L"WAP", 5},      {L"web", 6}, {L"WV", 7},         {L"POC", 8},      {L"SYMBIANR1", 9},
        {L"j2meR1", 10}, {L"fridge", 1}};
    for (const auto& [text, type] : types) EXPECT_EQ(CContactPresence::ClientTypeFromText(text), type) << text;

    int32_t flags = 0x100;
    AddCapabilityFlags(L"Simple-IM;;im-session;unknown;TEMP-GROUP;poc;personal-group", flags);
    // The five known names add the low five bits, 0x1F, to the 0x100 already there. Empty and
    // unknown entries add nothing, and case is ignored.
    EXPECT_EQ(flags, 0x11F);
    flags = 0;
    AddCapabilityFlags(L"", flags);
    EXPECT_EQ(flags, 0);
}

TEST(Entity, BuddyListIdsAndReachability) {
    CContact contact;
    contact.SetBuddyListIds(L"");
    EXPECT_EQ(contact.GetBuddyListIds(), L"0");
    contact.SetBuddyListIds(L"12;3;;x;3");
    // The repeated 3 is merged and the ids are sorted as numbers, so 3 comes before 12. The
    // entries that are not numbers leave a 0.
    EXPECT_EQ(contact.GetBuddyListIds(), L"0;3;12");
    EXPECT_FALSE(contact.SetBuddyListIds(std::set<int32_t>{0, 3, 12}));
    EXPECT_TRUE(contact.SetBuddyListIds(std::set<int32_t>{5}));
    // The set replaces the old ids as given; no 0 is added to it.
    EXPECT_EQ(contact.GetBuddyListIds(), L"5");

    contact.SetKind(2);
    contact.m_relationStatus = 1;
    EXPECT_TRUE(contact.IsServiceReachable());
    contact.SetBasicPresence(400);
    EXPECT_TRUE(contact.IsOnline());
    // Changing the kind alone is enough to make both answers false, although the relation status
    // is untouched.
    contact.SetKind(3);
    EXPECT_FALSE(contact.IsServiceReachable());
    EXPECT_FALSE(contact.IsOnline());

    EXPECT_FALSE(contact.IsRobotOrAutoReply());
    contact.SetUri(std::wstring(L"sip:9@r;t=robot"));
    EXPECT_TRUE(contact.IsRobotOrAutoReply());
    CContact autoReply;
    // 499 shares level 400 with the plain online value tested above, so the raw value is what
    // marks an auto-reply.
    autoReply.SetBasicPresence(499);
    EXPECT_TRUE(autoReply.IsRobotOrAutoReply());
}

TEST(Entity, DisplayNamesIdentityAndReset) {
    CContact contact;
    EXPECT_EQ(contact.GetVersion(), L"0");
    EXPECT_FALSE(contact.HasVersion());
    EXPECT_TRUE(contact.SetUri(std::wstring(L"tel:13800138000")));
    EXPECT_FALSE(contact.SetUri(std::wstring(L"tel:13800138000")));
    // The number is the last resort. Each name set below outranks the one before: name, then
    // nickname, then local name.
    EXPECT_EQ(contact.GetDisplayName(), L"13800138000");
    EXPECT_TRUE(contact.SetName(L"Zhang"));
    EXPECT_EQ(contact.GetDisplayName(), L"Zhang");
    contact.SetNickname(L"小张");
    EXPECT_EQ(contact.GetDisplayName(), L"小张");
    EXPECT_TRUE(contact.SetLocalName(std::wstring(70, L'名')));
    // Local names are cut to 64 characters, so 70 become 64.
    EXPECT_EQ(contact.GetLocalName(), std::wstring(64, L'名'));
    EXPECT_EQ(contact.GetDisplayName(), std::wstring(64, L'名')) << "the local name wins";

    EXPECT_EQ(contact.GetIdentityText(), L"tel:13800138000");
    EXPECT_EQ(contact.GetIdNumber(), L"13800138000");
    contact.SetSid(L"916");
    EXPECT_EQ(contact.GetIdentity(), L"916") << "a plain tel address is addressed by its sid";
    contact.SetUri(std::wstring(L"sip:916@qlp.example.cn"));
    EXPECT_EQ(contact.GetIdentity(), L"sip:916@qlp.example.cn");
    EXPECT_TRUE(contact.SetUserId(L"288"));
    // Once a user id is set it replaces the address as identity text.
    EXPECT_EQ(contact.GetIdentityText(), L"288");

    CUser user;
    EXPECT_EQ(user.GetParticipantType(), 1);
    user.SetName(L"n");
    user.MutableProfile().registerEmail = L"r@x";
    user.MutableProfile().userRegion.parts[0] = L"86";
    user.MutableProfile().city = L"Hangzhou";
    user.SetCarrier(L"OTHER");
    user.m_gender = 2;
    user.m_portraitCrc = 7;
    // The reset clears the name and city and returns the carrier to KRVN rather than to empty
    // text. The register email and the user region survive it.
    user.ResetPersonalInfo();
    EXPECT_TRUE(user.GetName().empty());
    EXPECT_EQ(user.GetCarrier(), L"KRVN");
    EXPECT_TRUE(IsKrvnCarrier(user));
    EXPECT_EQ(user.GetGender(), 0);
    EXPECT_EQ(user.GetPortraitCrc(), -1);
    EXPECT_EQ(user.GetServiceLevel(), -1);
    EXPECT_EQ(user.GetParticipantType(), 0);
    EXPECT_TRUE(user.Profile().city.empty());
    EXPECT_EQ(user.Profile().registerEmail, L"r@x");
    // Empty parts keep their dots, so one filled part out of three prints as "86..".
    EXPECT_EQ(user.Profile().userRegion.ToString(), L"86..");
    const CUser copy = user;
    EXPECT_EQ(copy.Profile().registerEmail, L"r@x");
    EXPECT_NE(&copy.Profile(), &user.Profile()) << "a copy has its own profile";
    // Reading the profile of a contact that never had one set gives empty fields.
    EXPECT_TRUE(CContact().Profile().registerEmail.empty());
}

TEST(Entity, Messages) {
    auto sender = std::make_shared<CParticipant>();
    // Taken before the message is built, so its time must lie between this tick and one second
    // later.
    const int64_t before = zqsys::GetTickCountMs().GetCount();
    CImMessage im(L"hello", sender);
    EXPECT_EQ(im.GetKind(), MessageTypeIm);
    EXPECT_EQ(im.GetText(), L"hello");
    EXPECT_EQ(im.GetSender(), sender);
    EXPECT_TRUE(im.GetMessageId().empty());
    EXPECT_GE(im.GetTime(), before);
    EXPECT_LT(im.GetTime() - before, kSecond);
    EXPECT_EQ(CSmsMessage(L"s", sender).GetKind(), MessageTypeSms);

    CMessage message;
    EXPECT_EQ(message.GetKind(), 0);
    message.AddParticipant(sender);
    // auto makes a separate vector, so adding to it must leave the message's own list at one
    // participant.
    auto copy = message.GetParticipants();
    copy.push_back(sender);
    EXPECT_EQ(message.GetParticipants().size(), 1u);
}

}  // namespace
}  // namespace zqbiz
