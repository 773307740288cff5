// The seed loader, the generator, the HTTP head reader and the form decoder, without a network.
#include <gtest/gtest.h>

#include "sim/lib/SimHttpParse.h"
#include "sim/lib/SimSeed.h"
#include "tests/sim/SimFixture.h"

namespace quillo::sim::test {
namespace {

// Checks the text and HTTP helpers by calling them directly and comparing what they return or
// throw. The seed tests run values through WriteSeedText and LoadSeedText and compare whole texts,
// so one string comparison covers everything the writer puts out. Rejected seeds must throw
// CSimSeedError with the JSON path of the fault in its message. The HTTP tests feed literal
// requests, forms and cookies and look at the parsed parts or the result code. The tests share no
// state; each builds its own seed or input.
TEST(SimSeed, DemoSeedLoadsWithDefaultsFilledIn) {
    const TSimSeed seed = DemoSeed();
    // A fatal check, because the lines below index users[0] and users[1]; a wrong size ends the
    // test here instead of reading past the vector.
    ASSERT_EQ(seed.users.size(), 2u);
    const TSimUser& user = seed.users[0];
    EXPECT_EQ(user.userId, "100001");
    EXPECT_EQ(user.profile.at("nickname"), "小明");
    EXPECT_EQ(user.contacts.size(), 2u);
    EXPECT_EQ(user.contacts[0].groups, std::vector<int>{1});
    EXPECT_EQ(user.verification.sso, "none");
    EXPECT_EQ(seed.users[1].verification.sso, "picture");
    EXPECT_EQ(seed.service.expires, 600);
    EXPECT_EQ(seed.service.presenceBatch, 200);
}

TEST(SimSeed, BadSeedsNameTheirPathAndProblem) {
    // The three keys that make a user entry complete, without the braces, so that a case can
    // splice them in after "{" and append the one key it gets wrong.
    const std::string user = R"("user-id": "1", "sid": "2", "password": "p")";
    // The message is a fragment of what(), so a case can leave out wording it does not pin, such
    // as the position after "line". Limits are probed just outside where possible: 4294967296 is
    // 2^32, one more than 32 bits hold, and 256 is one past 255. Where an id is repeated, the path
    // must name the second occurrence, as in users[1] or groups[1].
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "seed.json: $: line"},
        {"{", "seed.json: $: line"},
        {"[]", "seed.json: $.schema: required"},
        {R"({"schema": 2})", "seed.json: $.schema: schema 2 is not supported"},
        {R"({"schema": 1, "extra": 1})", "seed.json: $.extra: unknown key"},
        {R"({"schema": 1, "service": {"expires": 0}})", "seed.json: $.service.expires: out of range 1 .. 86400"},
        {R"({"schema": 1, "service": {"expires": "x"}})", "seed.json: $.service.expires: an integer is expected"},
        {R"({"schema": 1, "service": {"long-names": "yes"}})", "$.service.long-names: true or false is expected"},
        {R"({"schema": 1, "service": {"servers": {"Bad Key": "x"}}})", "$.service.servers.Bad Key: not a server key"},
        {R"({"schema": 1, "service": {"client-config": {"Bad Key": "x"}}})",
         "$.service.client-config.Bad Key: not a client-config key"},
        {R"({"schema": 1, "users": {"a": 1}})", "$.users: an array is expected, not an object"},
        {R"({"schema": 1, "users": [{"sid": "2", "password": "p"}]})", "$.users[0].user-id: required"},
        {R"({"schema": 1, "users": [{"user-id": "x1", "sid": "2", "password": "p"}]})",
         "$.users[0].user-id: a number as text is expected"},
        {R"({"schema": 1, "users": [{"user-id": "4294967296", "sid": "2", "password": "p"}]})",
         "$.users[0].user-id: beyond 32 bits"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "nick": "x"}]})", "$.users[0].nick: unknown key"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "profile": {"shoe-size": "9"}}]})",
         "$.users[0].profile.shoe-size: unknown key"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "verification": {"sso": "sms"}}]})",
         "$.users[0].verification.sso: one of none, picture, picture-420 is expected"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "register-status": 401}]})",
         "$.users[0].register-status: 200 or 494 is expected"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "contacts": [{"user-id": "3"}]}]})",
         "$.users[0].contacts[0].uri: required"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "contacts": [{"uri": "u", "carrier-status": 256}]}]})",
         "$.users[0].contacts[0].carrier-status: out of range 0 .. 255"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "contacts": [{"uri": "u", "carrier": "a b"}]}]})",
         "$.users[0].contacts[0].carrier: a carrier is"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "groups": [{"id": 1}, {"id": 1}]}]})",
         "$.users[0].groups[1].id: group id given twice"},
        {R"({"schema": 1, "users": [{)" + user + "}, {" + user + "}]}", "$.users[1].user-id: user id given twice"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "score": {"points": 1}}]})", "$.users[0].score.points: unknown key"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "capabilities": {"basic": "XYZ"}}]})",
         "$.users[0].capabilities.basic: 1 to 8 hexadecimal digits are expected"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "capabilities": {"carriers": {"a b": "1"}}}]})",
         "$.users[0].capabilities.carriers.a b: a carrier is"},
        {R"({"schema": 1, "users": [{)" + user + R"(, "custom-config": {"version": "v1"}}]})",
         "$.users[0].custom-config.version: a number as text is expected"},
        {"{\"schema\": 1, \"users\": " + std::string(40, '[') + std::string(40, ']') + "}",
         "$: nested deeper than 32 levels"},
    };
    // ADD_FAILURE is not fatal, so one wrongly accepted text does not hide the cases after it. An
    // exception of another type is not caught here and fails the whole test.
    for (const auto& c : cases) {
        try {
            LoadSeedText(c.text, "seed.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const CSimSeedError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << "\n" << c.text;
        }
    }
    // Nesting is counted outside strings only.
    EXPECT_NO_THROW(LoadSeedText(R"({"schema": 1, "users": [{)" + user + R"(, "profile": {"name": ")" +
                                     std::string(50, '[') + R"("}}]})",
                                 "seed.json"));
}

TEST(SimSeed, GeneratorIsDeterministicAndItsTextReadsBack) {
    // The same arguments must give the same text, so the generator may not depend on the clock or
    // on state left by an earlier call.
    const std::string first = WriteSeedText(GenerateSeed(2000, 20, 30));
    EXPECT_EQ(first, WriteSeedText(GenerateSeed(2000, 20, 30)));
    // Moving the third argument from 30 to 31 must show in the text.
    EXPECT_NE(first, WriteSeedText(GenerateSeed(2000, 20, 31)));
    const TSimSeed seed = LoadSeedText(first, "generated");
    ASSERT_EQ(seed.users.size(), 1u);
    ASSERT_EQ(seed.users[0].contacts.size(), 2000u);
    EXPECT_EQ(seed.users[0].groups.size(), 20u);
    int online = 0;
    // A contact counts as online when its presence is above 0; zero and negative values do not
    // count.
    for (const TSimContact& c : seed.users[0].contacts) online += c.presence > 0 ? 1 : 0;
    // The bounds surround 600, which is 30 percent of the 2000 contacts, and leave room for a
    // spread of just under 100 either way.
    EXPECT_GT(online, 500);
    EXPECT_LT(online, 700);
    // Loading a written seed and writing it again must reproduce the text byte for byte.
    EXPECT_EQ(WriteSeedText(seed), first);
    // The demo seed survives the same round trip, with the user-info parts a seed may set.
    TSimSeed demo = DemoSeed();
    demo.users[0].customConfigVersion = "3";
    demo.users[0].customConfig = "<UserConfiguration/>";
    demo.users[0].scoreValue = 5;
    demo.users[0].carrierCaps = {{"CMCC", "1F"}};
    demo.users[0].contacts[1].carrierStatus = 2;
    demo.users[0].contacts[1].carrier = "CU-2";
    // The value contains double quotes, which JSON text must escape, so the round trip also covers
    // escaping on writing and unescaping on loading.
    demo.service.clientConfig["mobile-no-dist"] = "<m><c><d s=\"13800000000\" e=\"13899999999\"/></c></m>";
    // This compares two written texts, so a field the writer left out would be absent from both
    // and go unnoticed. The two lines after it therefore read carrierStatus and carrier back as
    // values.
    EXPECT_EQ(WriteSeedText(LoadSeedText(WriteSeedText(demo), "demo")), WriteSeedText(demo));
    EXPECT_EQ(LoadSeedText(WriteSeedText(demo), "demo").users[0].contacts[1].carrierStatus, 2);
    EXPECT_EQ(LoadSeedText(WriteSeedText(demo), "demo").users[0].contacts[1].carrier, "CU-2");
}

TEST(SimSeed, PersonalGroupsReadBackAndNameTheirMembers) {
    TSimSeed seed = DemoSeed();
    TSimPersonalGroup group;
    group.uri = "sip:PG1@example.com";
    group.name = "爬山";
    group.members.resize(2);
    group.members[0].userId = "100001";
    // Member 0 gets its identity here, while member 1 gets none; the 3 expected for it after
    // loading is the default.
    group.members[0].identity = 1;
    group.members[0].nickname = "队长";
    group.members[1].userId = "100002";
    group.joinApproval = 1;
    seed.personalGroups.push_back(group);
    const TSimSeed back = LoadSeedText(WriteSeedText(seed), "groups");
    ASSERT_EQ(back.personalGroups.size(), 1u);
    EXPECT_EQ(back.personalGroups[0].name, "爬山");
    EXPECT_EQ(back.personalGroups[0].joinApproval, 1);
    ASSERT_EQ(back.personalGroups[0].members.size(), 2u);
    EXPECT_EQ(back.personalGroups[0].members[0].nickname, "队长");
    EXPECT_EQ(back.personalGroups[0].members[1].identity, 3);
    EXPECT_EQ(WriteSeedText(back), WriteSeedText(seed));
    // An unfinished document with one valid user "1"; each case appends its groups and the closing
    // brace. Member "1" therefore exists and "9" does not, which keeps the unknown-member case
    // apart from the identity case. The values 4 and 0 lie one step outside 1 .. 3 at either end.
    const std::string user = R"({"schema": 1, "users": [{"user-id": "1", "sid": "2", "password": "p"}], )";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {user + R"("personal-groups": [{"name": "x"}]})", "$.personal-groups[0].uri: required"},
        {user + R"("personal-groups": [{"uri": "u", "members": [{"user-id": "9"}]}]})",
         "$.personal-groups[0].members[0].user-id: no such user"},
        {user + R"("personal-groups": [{"uri": "u", "members": [{"user-id": "1", "identity": 4}]}]})",
         "$.personal-groups[0].members[0].identity: out of range 1 .. 3"},
        {user + R"("personal-groups": [{"uri": "u", "join-approval": 0}]})",
         "$.personal-groups[0].join-approval: out of range 1 .. 3"},
    };
    for (const auto& c : cases) {
        try {
            LoadSeedText(c.text, "seed.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const CSimSeedError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(SimHttpParse, ReadsHeadsWithinTheirLimits) {
    // The three outputs are reused by the calls below, so each check must follow its own call
    // before the next one overwrites them.
    THttpHead head;
    std::size_t length = 0;
    std::string problem;
    const std::string text =
        "POST /ht/sd.aspx?t=i&i=1 HTTP/1.1\r\nHost: x\r\ncontent-length: 4\r\nConnection: Keep-Alive\r\n"
        "Expect: 100-continue\r\n\r\nSIPP";
    ASSERT_EQ(ReadHttpHead(text, head, length, problem), EHeadResult::Ok) << problem;
    // The length covers the head with its blank line but not the body: the 4 bytes of "SIPP" stay
    // outside it, matching content-length 4.
    EXPECT_EQ(length, text.size() - 4);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.path, "/ht/sd.aspx");
    EXPECT_EQ(head.query, "t=i&i=1");
    EXPECT_EQ(head.contentLength, 4u);
    EXPECT_TRUE(head.keepAlive);
    EXPECT_TRUE(head.expectContinue);
    // Header names match in any case: the text says "Host", and both "HOST" and "host" find it.
    ASSERT_NE(head.Header("HOST"), nullptr);
    EXPECT_EQ(*head.Header("host"), "x");

    // The blank line that ends a head has not arrived, so this is an incomplete head and not a bad
    // one.
    EXPECT_EQ(ReadHttpHead("GET / HTTP/1.1\r\nHost: x\r\n", head, length, problem), EHeadResult::NeedMore);
    EXPECT_EQ(ReadHttpHead("GET / HTTP/1.0\r\n\r\n", head, length, problem), EHeadResult::Ok);
    // HTTP/1.0 without a Connection header means the connection is not kept.
    EXPECT_FALSE(head.keepAlive);
    // There is no line end in this text, yet one byte over the limit gives TooLarge and not
    // NeedMore, which stops a caller from buffering without bound.
    EXPECT_EQ(ReadHttpHead(std::string(kMaxHttpHead + 1, 'a'), head, length, problem), EHeadResult::TooLarge);
    std::string many = "GET / HTTP/1.1\r\n";
    // The loop runs up to and including kMaxHttpHeaders, which makes one header too many.
    for (std::size_t i = 0; i <= kMaxHttpHeaders; ++i) many += "H" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(ReadHttpHead(many + "\r\n", head, length, problem), EHeadResult::Bad);
    EXPECT_EQ(problem, "too many headers");
    EXPECT_EQ(ReadHttpHead("GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", head, length, problem), EHeadResult::Bad);
    EXPECT_EQ(ReadHttpHead("GET / HTTP/1.1\r\nExpect: other\r\n\r\n", head, length, problem), EHeadResult::Bad);
}

TEST(SimHttpParse, DecodesFormsAndCookies) {
    // "%32" is the character 2 and "+" a space, so "1%32+3" becomes "12 3". The semicolon does not
    // separate fields, the empty piece between the two ampersands is skipped, and "flag" without
    // "=" gets an empty value.
    auto form = DecodeForm("domains=a;b&sid=1%32+3&&empty=&flag");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->at("domains"), "a;b");
    EXPECT_EQ(form->at("sid"), "12 3");
    EXPECT_EQ(form->at("empty"), "");
    EXPECT_EQ(form->at("flag"), "");
    // In order: an escape with no digits, with one digit, with characters that are not
    // hexadecimal, a name given twice, and an encoded zero byte. Each makes the whole form fail,
    // not just its field.
    for (const char* bad : {"a=%", "a=%4", "a=%zz", "a=1&a=2", "a=%00"}) {
        EXPECT_FALSE(DecodeForm(bad)) << bad;
    }
    std::string many;
    // Again one field over the limit; the names differ, so the refusal does not come from a
    // repeated name.
    for (std::size_t i = 0; i <= kMaxFormFields; ++i) many += "f" + std::to_string(i) + "=1&";
    EXPECT_FALSE(DecodeForm(many));
    // The space before the semicolon is not part of the value.
    EXPECT_EQ(CookieValue("a=1; ssic=XYZ ;b=2", "ssic"), "XYZ");
    // The name must match as a whole: "xssic" is not "ssic", and a cookie that is not found gives
    // an empty string.
    EXPECT_EQ(CookieValue("xssic=1", "ssic"), "");
}

}  // namespace
}  // namespace quillo::sim::test
