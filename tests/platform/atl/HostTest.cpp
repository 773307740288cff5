// "AtlAxWin" hosting: a window titled with the test control's ProgID (or CLSID) creates, initialises and activates
// it in its client area; a resize gives the extent and then the rectangles; attaching another control closes the
// first; DestroyWindow gives every reference back; names of no registered class (a URL, HTML) fail the window; and
// "atl" is a built-in module whose entry points work while a file of that name in the working folder is never
// opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <atlhost.h>
#include <ole2.h>
#include <qcom.h>
#include <windows.h>

#include "tests/support/TestControl.h"

namespace quillo::test {
namespace {

using Calls = std::vector<std::string>;

class AtlHost : public ::testing::Test {
protected:
    void SetUp() override {
        OleInitialize(nullptr);
        RegisterTestControl();
        ASSERT_TRUE(AtlAxWinInit());
        ASSERT_TRUE(AtlAxWinInit()) << "a second call answers TRUE too";
        parent = CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_TRUE(parent);
    }
    void TearDown() override {
        DestroyWindow(parent);
        OleUninitialize();
    }
    HWND Host(const wchar_t* text, int width = 120, int height = 60) {
        return CreateWindowExW(0, L"AtlAxWin", text, WS_CHILD | WS_VISIBLE, 10, 10, width, height, parent, nullptr,
                               nullptr, nullptr);
    }
    static TestControl* Held(HWND host) {
        CComPtr<IUnknown> unknown;
        if (FAILED(AtlAxGetControl(host, &unknown))) return nullptr;
        CComPtr<ITestControl> control;
        if (FAILED(unknown.QueryInterface(&control))) return nullptr;
        return static_cast<TestControl*>(control.p);
    }

    HWND parent = nullptr;
};

TEST_F(AtlHost, AWindowTitledWithAProgIdCreatesAndActivatesTheControl) {
    for (const std::wstring& name : {std::wstring(L"Quillo.TestControl.1"), quillo::com::GuidToString(CLSID_TestControl)}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        HWND host = Host(name.c_str());
        ASSERT_TRUE(host);
        TestControl* control = Held(host);
        ASSERT_NE(control, nullptr);
        // Misc status 131473 asks for the site first, then InitNew, then activation at the client rectangle.
        ASSERT_GE(control->calls.size(), 3u);
        EXPECT_EQ((Calls{control->calls[0], control->calls[1], control->calls[2]}),
                  (Calls{"SetClientSite", "InitNew", "SetObjectRects 120x60"}));
        ASSERT_TRUE(control->m_bInPlaceActive);
        HWND window = control->m_hWnd;
        ASSERT_TRUE(IsWindow(window)) << "the host's site is windowed only";
        EXPECT_EQ(GetParent(window), host);

        // A resize: the extent in HIMETRIC at 96 per inch, then the rectangles.
        control->calls.clear();
        SetWindowPos(host, nullptr, 0, 0, 96, 48, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_EQ(control->calls, (Calls{"SetExtent 2540x1270", "SetObjectRects 96x48"}));
        RECT r{};
        GetClientRect(window, &r);
        EXPECT_EQ(r.right, 96);
        EXPECT_EQ(r.bottom, 48);

        // The control moves itself through OnPosRectChange.
        control->calls.clear();
        const RECT moved{2, 3, 52, 23};
        control->m_spInPlaceSite->OnPosRectChange(&moved);
        EXPECT_EQ(control->calls, (Calls{"SetObjectRects 50x20"}));

        DestroyWindow(host);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(TestControl::alive, 0) << "the host gave back every reference";
    }
}

TEST_F(AtlHost, AttachingAControlClosesTheOneHeldBefore) {
    HWND host = Host(L"");
    ASSERT_TRUE(host);
    CComPtr<IUnknown> none;
    EXPECT_EQ(AtlAxGetControl(host, &none), E_FAIL);

    auto first = quillo::com::MakeObject<TestControl>(true);
    auto second = quillo::com::MakeObject<TestControl>(true, RGB(0, 0, 200));
    CComPtr<IUnknown> container;
    ASSERT_EQ(AtlAxAttachControl(first->GetUnknown(), host, &container), S_OK);
    EXPECT_TRUE(container);
    EXPECT_TRUE(first->m_bInPlaceActive);
    EXPECT_EQ(first->calls.front(), "SetClientSite") << "an attached control is not initialised again";
    ASSERT_EQ(AtlAxAttachControl(second->GetUnknown(), host, nullptr), S_OK);
    EXPECT_FALSE(first->m_bInPlaceActive);
    EXPECT_EQ(first->calls.back(), "SetClientSite(NULL)");
    EXPECT_EQ(first->m_spClientSite.p, nullptr);
    EXPECT_TRUE(second->m_bInPlaceActive);
    EXPECT_EQ(Held(host), second.p);

    // AtlAxCreateControl replaces it in turn, from a stream.
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    const unsigned char saved[] = {2, 0, 0, 0, 'h', 0, 'i', 0};
    ASSERT_EQ(stream->Write(saved, sizeof saved, nullptr), S_OK);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(AtlAxCreateControl(L"Quillo.TestControl.1", host, stream, nullptr), S_OK);
    EXPECT_FALSE(second->m_bInPlaceActive);
    ASSERT_NE(Held(host), nullptr);
    EXPECT_EQ(Held(host)->text, L"hi");

    container.Release();
    DestroyWindow(host);
    first.Release();
    second.Release();
    EXPECT_EQ(TestControl::alive, 0);
    EXPECT_EQ(AtlAxAttachControl(nullptr, parent, nullptr), E_INVALIDARG);
}

TEST_F(AtlHost, NamesOfNoRegisteredControlFailTheWindow) {
    for (const wchar_t* name : {L"http://example.com/movie.swf", L"<html><body>x</body></html>", L"Quillo.Missing.1",
                                L"{00000000-1111-2222-3333-444444444444}"}) {
        SCOPED_TRACE(std::wstring(name).size());
        EXPECT_EQ(Host(name), nullptr);
    }
    EXPECT_EQ(TestControl::alive, 0);
}

TEST_F(AtlHost, AtlIsABuiltInModuleAndAFileOfThatNameIsNeverOpened) {
    // A file that would fail to load if it were ever opened as a library.
    std::ofstream(std::filesystem::current_path() / "atl.dll") << "not a library";
    for (const wchar_t* name : {L"ATL.DLL", L"atl", L"atl.dll", L"./atl.dll"}) {
        HMODULE atl = LoadLibraryW(name);
        ASSERT_NE(atl, nullptr);
        auto init = reinterpret_cast<BOOL (*)()>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
        ASSERT_NE(init, nullptr);
        EXPECT_TRUE(init());
        EXPECT_NE(GetProcAddress(atl, "AtlAxAttachControl"), nullptr);
        EXPECT_NE(GetProcAddress(atl, "AtlAxGetControl"), nullptr);
        EXPECT_NE(GetProcAddress(atl, "AtlAxCreateControl"), nullptr);
        EXPECT_EQ(GetProcAddress(atl, "DllGetClassObject"), nullptr);
        FreeLibrary(atl);
    }
    HMODULE ansi = LoadLibraryA("Atl.Dll");
    EXPECT_NE(ansi, nullptr);
    std::filesystem::remove(std::filesystem::current_path() / "atl.dll");
}

}  // namespace
}  // namespace quillo::test
