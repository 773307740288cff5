// OLE's helpers over the COM run time: initialisation pairs with COM's, containment accepts any object, and OleDraw
// hands the bounds to the object's view.
#include <gtest/gtest.h>

#include <ole2.h>
#include <qcom.h>

namespace {

// A view that records what it was asked to draw.
class RecordingView final : public quillo::com::ComObject<IViewObject2> {
public:
    RECTL bounds{};
    DWORD aspect = 0;
    HDC dc = nullptr;
    // What Draw returns. The test sets it to a failure to see that OleDraw passes the view's own
    // result through.
    HRESULT answer = S_OK;

    // Draw takes a RECTL where OleDraw takes a RECT, so the test compares the bounds field by
    // field. A null bounds pointer leaves the recorded rectangle as it was.
    HRESULT STDMETHODCALLTYPE Draw(DWORD a, LONG, void*, DVTARGETDEVICE*, HDC, HDC d, LPCRECTL b, LPCRECTL,
                                   BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        aspect = a;
        dc = d;
        if (b) bounds = *b;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) override { return E_NOTIMPL; }
};

// Has no view interface to give, which is why OleDraw answers E_NOINTERFACE for it.
class Plain final : public quillo::com::ComObject<IUnknown> {};

TEST(Ole, InitialisationPairsWithComs) {
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    // OleInitialize put the thread in a single-threaded apartment, so a multithreaded request is
    // refused. The refusal adds no reference, so two OleUninitialize calls balance the three calls
    // made so far.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    OleUninitialize();
    OleUninitialize();
    // S_OK, not S_FALSE or RPC_E_CHANGED_MODE, shows that both OLE references were given back and
    // the thread has left its apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(Ole, DrawHandsTheBoundsToTheViewAndAnswersWhatItAnswers) {
    auto* view = new RecordingView;
    auto* plain = new Plain;
    // Four different values, so a swapped or dropped edge shows up in the comparisons below.
    const RECT r{3, 4, 23, 29};
    // A made-up handle value: RecordingView stores it and never draws through it.
    HDC dc = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(OleDraw(view->GetUnknown(), DVASPECT_CONTENT, dc, &r), S_OK);
    EXPECT_EQ(view->aspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(view->dc, dc);
    EXPECT_EQ(view->bounds.left, 3);
    EXPECT_EQ(view->bounds.top, 4);
    EXPECT_EQ(view->bounds.right, 23);
    EXPECT_EQ(view->bounds.bottom, 29);
    view->answer = VIEW_E_DRAW;
    EXPECT_EQ(OleDraw(view->GetUnknown(), DVASPECT_CONTENT, dc, &r), VIEW_E_DRAW);
    EXPECT_EQ(OleDraw(plain->GetUnknown(), DVASPECT_CONTENT, dc, &r), E_NOINTERFACE);
    EXPECT_EQ(OleDraw(nullptr, DVASPECT_CONTENT, dc, &r), E_INVALIDARG);
    EXPECT_EQ(OleDraw(view->GetUnknown(), DVASPECT_CONTENT, dc, nullptr), E_INVALIDARG);
    EXPECT_EQ(OleSetContainedObject(plain->GetUnknown(), TRUE), S_OK);
    EXPECT_EQ(OleSetContainedObject(nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(view->Release(), 0u);  // OleDraw gave back the view it asked for
    plain->Release();
}

}  // namespace
