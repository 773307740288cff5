// FlashEvent against a control that records what it is given: the requests and answers it builds byte for byte,
// what it reads from the movie's calls and answers (within the player's bounds), texts in the ANSI code page, the
// error hook on a failed call, and the window message handlers it runs.
#include <gtest/gtest.h>

#include <qcom.h>

#include <string>
#include <vector>

#include "FlashEvent.h"
#include "tests/addins/flash/FlashHost.h"

namespace quillo::test {
namespace {

// A control that records CallFunction requests and SetReturnValue answers; CallFunction answers `answer` or fails.
class RecordingFlash : public quillo::com::DispatchObject<IShockwaveFlash> {
public:
    std::vector<std::wstring> requests;
    std::vector<std::wstring> returnValues;
    // A failure code here makes CallFunction fail after it has recorded the request.
    HRESULT callResult = S_OK;
    std::wstring answer = L"<undefined/>";

    // The request is recorded before the result is chosen, so a failing call can be checked too.
    // Its length comes from SysStringLen, not from a terminator. On success the response is a new
    // BSTR that the caller must free; on failure it is left untouched.
    HRESULT STDMETHODCALLTYPE CallFunction(BSTR request, BSTR* response) override {
        requests.emplace_back(request, SysStringLen(request));
        if (FAILED(callResult)) return callResult;
        *response = SysAllocString(answer.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetReturnValue(BSTR value) override {
        returnValues.emplace_back(value, SysStringLen(value));
        return S_OK;
    }
    // The remaining members only complete the interface. They fail rather than pretend, so code
    // that came to rely on one of them would get E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE get_ReadyState(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WMode(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WMode(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Scale(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Scale(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BackgroundColor(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_BackgroundColor(long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EmbedMovie(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_EmbedMovie(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Movie(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Movie(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadMovie(int, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Play() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }

protected:
    HRESULT InvokeMember(DISPID, WORD, const quillo::com::DispArgs&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

// The smallest owner a FlashEvent can have: it supplies the control through GetControl and adds no
// window. The control is a member, so it is created after the FlashEvent base and is not yet
// available while that base is being constructed.
class Bridge : public DeferredDelete, public FlashEvent {
public:
    Bridge() : FlashEvent(this), control(quillo::com::MakeObject<RecordingFlash>()) {}
    // Gives a borrowed pointer; the CComPtr member keeps the reference.
    IShockwaveFlash* GetControl() override { return control; }
    CComPtr<RecordingFlash> control;
};

class FlashEventTest : public ::testing::Test {
protected:
    // The hook captures this fixture, so TearDown must replace it before the fixture is destroyed.
    // The second hook, for newly made players, stays empty because no player is made here.
    void SetUp() override {
        SetFlashAddinHooks({[this](const std::string& text) { errors.push_back(text); }, nullptr});
    }
    void TearDown() override { SetFlashAddinHooks({}); }

    // The event as the player fires it: through IDispatch::Invoke with one BSTR argument.
    void FireFlashCall(const std::wstring& request) {
        VARIANT argument;
        argument.vt = VT_BSTR;
        argument.bstrVal = SysAllocString(request.c_str());
        // One positional argument and no named ones.
        DISPPARAMS params{&argument, nullptr, 1, 0};
        // S_OK is expected even when the request is not valid XML; what the movie sent is judged
        // by the handler's arguments alone.
        EXPECT_EQ(bridge.Invoke(DISPID_FLASH_FLASHCALL, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
                  S_OK);
        VariantClear(&argument);
    }

    Bridge bridge;
    std::vector<std::string> errors;
};

// Each expected request is head, name, middle, arguments, tail. The two spaces before returntype
// belong to the format and are compared too. For example, "move" with 7 and true gives the name
// "move" and the argument <string>7</string>.
TEST_F(FlashEventTest, RequestsAndAnswersAreBuiltByteForByte) {
    const std::wstring head = L"<invoke name=\"";
    const std::wstring middle = L"\"  returntype=\"xml\"><arguments>";
    const std::wstring tail = L"</arguments></invoke>";
    struct Case {
        const char* what;
        std::function<void(FlashEvent&)> call;
        std::wstring request;
    };
    // The last argument depends on the value's type: for text it turns escaping on or off, for a
    // single int true means the number is sent as a string. A vector of ints with false gives one
    // <number> for each element, in order.
    const std::vector<Case> cases = {
        {"no arguments", [](FlashEvent& e) { e.CallFunction("hiddenRightMenu", std::vector<std::string>{}, true); },
         head + L"hiddenRightMenu" + middle + tail},
        {"numbers", [](FlashEvent& e) { e.CallFunction("resetWindowPosition", std::vector<int>{100, -20}, false); },
         head + L"resetWindowPosition" + middle + L"<number>100</number><number>-20</number>" + tail},
        {"numbers as strings", [](FlashEvent& e) { e.CallFunction("move", 7, true); },
         head + L"move" + middle + L"<string>7</string>" + tail},
        {"one string", [](FlashEvent& e) { e.CallFunction("setSndMsgBtn", std::string("1"), true); },
         head + L"setSndMsgBtn" + middle + L"<string>1</string>" + tail},
        {"escaped", [](FlashEvent& e) { e.CallFunction("say", std::string("a<b & \"c\" 'd'"), true); },
         head + L"say" + middle + L"<string>a&lt;b &amp; &quot;c&quot; &apos;d&apos;</string>" + tail},
        {"not escaped", [](FlashEvent& e) { e.CallFunction("say", std::string("<b/>"), false); },
         head + L"say" + middle + L"<string><b/></string>" + tail},
        {"ANSI text", [](FlashEvent& e) { e.CallFunction("city", Gbk(L"北京"), true); },
         head + L"city" + middle + L"<string>北京</string>" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.control->requests.clear();
        c.call(bridge);
        // Stops the test here if nothing was sent, because the next line reads the first element.
        ASSERT_EQ(bridge.control->requests.size(), 1u);
        EXPECT_EQ(bridge.control->requests[0], c.request);
    }

    // The flag works as it does for CallFunction: -5 with false becomes <number>-5</number>, 12
    // with true becomes <string>12</string>.
    bridge.SetReturnValue("a<b & \"c\"", true);
    bridge.SetReturnValue("<x/>", false);
    bridge.SetReturnValue(-5, false);
    bridge.SetReturnValue(12, true);
    EXPECT_EQ(bridge.control->returnValues,
              (std::vector<std::wstring>{L"<string>a&lt;b &amp; &quot;c&quot;</string>", L"<string><x/></string>",
                                         L"<number>-5</number>", L"<string>12</string>"}));
    EXPECT_TRUE(errors.empty());
}

// Each answer is read twice, once as the response to CallFunction and once directly by
// ParseReturnValue, and both must agree. Only text inside the root element counts, with its spaces
// kept. An element without content, such as <true/>, gives an empty string, as do malformed XML
// and a document with a DOCTYPE.
TEST_F(FlashEventTest, AnswersGiveTheTextOfTheirFirstChild) {
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"<string>abc</string>", "abc"}, {L"<number>5</number>", "5"},  {L"<string> a b </string>", " a b "},
        {L"", ""},                        {L"<null/>", ""},              {L"<true/>", ""},
        {L"not xml", ""},                 {L"<string>北京</string>", Gbk(L"北京")},
        {L"<string>x", ""},               {L"<!DOCTYPE x><string>a</string>", ""},
    };
    for (const auto& [answer, text] : cases) {
        SCOPED_TRACE(std::string(answer.begin(), answer.end()));
        bridge.control->answer = answer;
        EXPECT_EQ(bridge.CallFunction("f", std::vector<std::string>{}, true), text);
        CComBSTR bstr(answer.c_str());
        // The empty answer is passed as a null BSTR here, while CallFunction above received an
        // empty one, so both forms are covered.
        EXPECT_EQ(bridge.ParseReturnValue(answer.empty() ? nullptr : bstr.m_str), text);
    }
}

TEST_F(FlashEventTest, AMovieCallGivesItsNameAndStringsWithinThePlayersBounds) {
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    bridge.flashCallHandler = [&](const std::string& name, const std::vector<std::string>& args) {
        calls.emplace_back(name, args);
    };
    std::wstring deep = L"<invoke name=\"deep\"><arguments>";
    for (int i = 0; i < 15; ++i) deep += L"<array>";
    std::wstring many = L"<invoke name=\"many\"><arguments>";
    // The request is well formed to its end, yet the expected result is an empty name and no
    // arguments: with 65 strings the whole call is dropped, not cut down to the first ones.
    for (int i = 0; i < 65; ++i) many += L"<string>s</string>";
    many += L"</arguments></invoke>";
    // Only strings become arguments. In "read" the number 3 is skipped and <string/> is kept as an
    // empty text, giving "x" and "". In "set" the string nested in an array is lifted into the
    // same flat list, in document order.
    const std::vector<std::pair<std::wstring, std::pair<std::string, std::vector<std::string>>>> cases = {
        {L"<invoke name=\"read\"  returntype=\"xml\"><arguments><string>x</string><number>3</number><string/>"
         L"</arguments></invoke>",
         {"read", {"x", ""}}},
        {L"<invoke name=\"getidstring\"  returntype=\"xml\"><arguments></arguments></invoke>", {"getidstring", {}}},
        {L"<invoke name=\"set\"><arguments><array><property id=\"0\"><string>in array</string></property></array>"
         L"<string>北京</string></arguments></invoke>",
         {"set", {"in array", Gbk(L"北京")}}},
        {L"not xml", {"", {}}},
        {L"<invoke name=\"cut\"><arguments><string>x</string>", {"", {}}},
        {deep + L"<string>x</string>", {"", {}}},
        {many, {"", {}}},
    };
    for (const auto& [request, expected] : cases) {
        // The label is cut to 60 characters because the request with 65 strings would swamp the
        // output.
        SCOPED_TRACE(std::string(request.begin(), request.begin() + std::min<size_t>(request.size(), 60)));
        calls.clear();
        FireFlashCall(request);
        ASSERT_EQ(calls.size(), 1u) << "the handler runs also for a request that is not one";
        EXPECT_EQ(calls[0], expected);
    }
}

TEST_F(FlashEventTest, AFailedCallShowsItsRequestAndGivesNothing) {
    // The control now records the request and then fails. The caller sees only an empty string, so
    // the hook is the one place where the failure shows, with its message in the ANSI code page
    // followed by the full request.
    bridge.control->callResult = E_FAIL;
    EXPECT_EQ(bridge.CallFunction("read", std::string("bgColor"), true), "");
    const std::string request =
        "<invoke name=\"read\"  returntype=\"xml\"><arguments><string>bgColor</string></arguments></invoke>";
    EXPECT_EQ(errors, (std::vector<std::string>{Gbk(L"调用flash方法失败:") + request}));

    SetFlashAddinHooks({});  // the weather add-in says nothing
    EXPECT_EQ(bridge.CallFunction("read", std::string("bgColor"), true), "");
    // Still the one error from the first call: with empty hooks the second failure returns "" and
    // reports nothing.
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(FlashEventTest, MessageHandlersRunThroughACopyAndEndWithTheWindow) {
    // A made-up handle; the handlers bound in this test ignore it.
    HWND window = reinterpret_cast<HWND>(0x1);
    std::vector<std::string> ran;
    BOOL handled = FALSE;

    // A right-button press is consumed with or without a handler; a bound handler still runs.
    EXPECT_EQ(bridge.DispatchWindowMessage(window, WM_RBUTTONDOWN, 0, 0, handled), 0);
    EXPECT_TRUE(handled);
    // This handler leaves its BOOL alone, so the TRUE checked below is set by the dispatcher,
    // while the result 7 comes from the handler.
    bridge.AddMessageHandler(WM_RBUTTONDOWN, [&](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        ran.push_back("right");
        return 7;
    });
    // Reset before each dispatch, so that a TRUE left from the last one cannot pass for a new one.
    handled = FALSE;
    EXPECT_EQ(bridge.DispatchWindowMessage(window, WM_RBUTTONDOWN, 0, 0, handled), 7);
    EXPECT_TRUE(handled);

    // A handler that clears the map (and with it itself) finishes with what it captured.
    std::string tag = "still here";
    // The tag is captured by value and so lives inside the handler object. Clearing the map
    // destroys the stored object, and reading the tag afterwards works only because the dispatcher
    // runs a copy. Here the handler sets the BOOL itself, and the value reaches the caller's
    // variable by reference.
    bridge.AddMessageHandler(WM_LBUTTONDOWN, [&, tag](HWND, UINT, WPARAM, LPARAM, BOOL& h) -> LRESULT {
        bridge.messageHandlers.clear();
        ran.push_back(tag);
        h = TRUE;
        return 1;
    });
    handled = FALSE;
    EXPECT_EQ(bridge.DispatchWindowMessage(window, WM_LBUTTONDOWN, 0, 0, handled), 1);
    EXPECT_TRUE(handled);

    // WM_DESTROY runs its handler, then clears every handler.
    bridge.AddMessageHandler(WM_DESTROY, [&](HWND, UINT, WPARAM, LPARAM, BOOL&) -> LRESULT {
        ran.push_back("destroy");
        return 0;
    });
    // Both handlers are bound only to show that WM_DESTROY drops them; if either ran, its word
    // would appear in the final list.
    bridge.fsCommandHandler = [&](const std::string&, const std::string&) { ran.push_back("command"); };
    bridge.flashCallHandler = [&](const std::string&, const std::vector<std::string>&) { ran.push_back("call"); };
    handled = FALSE;
    bridge.DispatchWindowMessage(window, WM_DESTROY, 0, 0, handled);
    EXPECT_TRUE(bridge.messageHandlers.empty());
    EXPECT_FALSE(bridge.fsCommandHandler || bridge.flashCallHandler || bridge.progressHandler ||
                 bridge.readyStateHandler);
    // A call from the movie after the window has gone is still accepted with S_OK but finds no
    // handler.
    FireFlashCall(L"<invoke name=\"late\"><arguments></arguments></invoke>");
    // "right" appears once because the first press came before its handler was bound, and "call"
    // is absent because the late call reached nothing.
    EXPECT_EQ(ran, (std::vector<std::string>{"right", "still here", "destroy"}));
}

}  // namespace
}  // namespace quillo::test
