// The client control's events with their DISPIDs to every sink in order, nothing allocated without a sink and
// every sink reached past a failing one.
#include <malloc.h>

#include <functional>

#include "ControlTest.h"

namespace quillo::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define QUILLO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLO_ASAN 1
#endif
#endif
#ifdef QUILLO_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes the process has allocated now (the sanitizer's count where it runs).
size_t AllocatedBytes() {
#ifdef QUILLO_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Each operation of the events proxy, called with (7, "x") as far as it takes them.
struct Event {
    DISPID id;
    const wchar_t* args;  // what a sink records
    std::function<HRESULT(IQuilloMainEventsProxy&, BSTR*)> fire;
};

TEST_F(ControlTest, EachEventReachesEverySinkInOrderWithItsOwnDispidAndItsOwnTexts) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    ASSERT_TRUE(main.proxy);
    IQuilloMainEventsProxy& proxy = *main.proxy;
    using P = IQuilloMainEventsProxy;
    const std::vector<Event> events{
        {16, L"UI4 7, BSTR x", [](P& p, BSTR*) { return p.Fire_OnCommonEvent(7, L"x"); }},
        {1, L"", [](P& p, BSTR*) { return p.Fire_MyPortraitChanged(); }},
        {2, L"BSTR x", [](P& p, BSTR*) { return p.Fire_MyNickNameChanged(L"x"); }},
        {3, L"BSTR x", [](P& p, BSTR*) { return p.Fire_CustomStatusListChanged(L"x"); }},
        {4, L"BSTR x", [](P& p, BSTR*) { return p.Fire_CurrentStatusChanged(L"x"); }},
        {5, L"BSTR x", [](P& p, BSTR*) { return p.Fire_ComMoodPhraseChanged(L"x"); }},
        {14, L"BSTR x", [](P& p, BSTR*) { return p.Fire_SyncMoodPhrase(L"x"); }},
        {6, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnComS2Cerror(L"x"); }},
        {7, L"UI4 7, BSTR x", [](P& p, BSTR*) { return p.Fire_OnContactStateChange(7, L"x"); }},
        {15, L"UI4 7, BSTR x", [](P& p, BSTR*) { return p.Fire_OnUserPresenceChange(7, L"x"); }},
        {8, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnComSystemMsg(L"x"); }},
        {9, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnComNormalMsg(L"x"); }},
        {10, L"BSTR x", [](P& p, BSTR*) { return p.Fire_OnPopupLadderWindow(L"x"); }},
        {11, L"", [](P& p, BSTR*) { return p.Fire_ComLoginClean(); }},
        {12, L"BSTR null", [](P& p, BSTR*) { return p.Fire_OnUserStateChange(nullptr); }},
        {13, L"BYREF BSTR", [](P& p, BSTR* path) { return p.Fire_GetSkinPath(path); }},
        {17, L"BYREF BSTR", [](P& p, BSTR* path) { return p.Fire_GetLogPath(path); }},
    };
    ASSERT_EQ(events.size(), static_cast<size_t>(kQuilloPAxEventCount));
    RecordingEventSink& a = host.Advise(L"a");
    RecordingEventSink& b = host.Advise(L"b");
    a.scribble = true;  // b still sees the text: a BSTR each
    for (const Event& e : events) {
        SCOPED_TRACE(testing::Message() << "DISPID " << e.id);
        host.events.clear();
        BSTR path = nullptr;
        EXPECT_EQ(e.fire(proxy, &path), S_OK);
        const std::wstring call = L":" + std::to_wstring(e.id) + L"(" + e.args + L")";
        EXPECT_EQ(host.events, (Lines_{L"a" + call, L"b" + call}));
        EXPECT_EQ(path, nullptr);  // no sink stored a path
    }
    for (WORD flags : a.flags) EXPECT_EQ(flags, DISPATCH_METHOD);

    // A sink's answer to GetSkinPath is the caller's.
    b.store = L"/opt/skin/";
    BSTR path = nullptr;
    EXPECT_EQ(proxy.Fire_GetSkinPath(&path), S_OK);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::wstring(path), L"/opt/skin/");
    SysFreeString(path);

    // A failing sink stops nobody; the last sink's answer is the result.
    host.events.clear();
    a.answer = E_FAIL;
    EXPECT_EQ(proxy.Fire_ComLoginClean(), S_OK);
    b.answer = DISP_E_MEMBERNOTFOUND;
    EXPECT_EQ(proxy.Fire_ComLoginClean(), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(host.events, (Lines_{L"a:11()", L"b:11()", L"a:11()", L"b:11()"}));
}

TEST_F(ControlTest, WithoutASinkAnEventAnswersZeroAndAllocatesNothing) {
    HostedControl host(&main);
    ASSERT_EQ(host.Create(), S_OK);
    IQuilloMainEventsProxy& proxy = *main.proxy;
    for (bool advisedOnce : {false, true}) {
        if (advisedOnce) {
            host.Advise(L"gone");
            AtlUnadvise(host.control, DIID__IQuilloPAxCtrlEvents, host.cookies.back());
            host.cookies.clear();
        }
        const size_t before = AllocatedBytes();
        EXPECT_EQ(proxy.Fire_OnComNormalMsg(L"一条很长的消息，发给没有人听的容器"), S_OK);
        EXPECT_EQ(proxy.Fire_OnContactStateChange(1, L"状态"), S_OK);
        EXPECT_EQ(AllocatedBytes(), before) << advisedOnce;
        EXPECT_TRUE(host.events.empty());
    }
}

}  // namespace
}  // namespace quillo::test
