// The ATL control base: in-place activation at each kind of site (the exact site calls, windowed and windowless,
// UI activation, deactivation, Close and SetClientSite(NULL) leaving the site alone afterwards), drawing through
// OleDraw and WM_PAINT with pixels checked, view changes reaching their target in each state, window messages of a
// windowless control, hit tests, extents and object rectangles, stream persistence with the dirty mark, the
// registered misc status, property notifications and frozen events, and the final release taking the window along.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <atlctl.h>
#include <ole2.h>
#include <qcom.h>
#include <windows.h>

#include "tests/support/DibCanvas.h"
#include "tests/support/RecordingSite.h"
#include "tests/support/TestControl.h"

namespace quillo::test {
namespace {

using Events = std::vector<std::string>;

// Each test gets its own OLE initialisation and its own visible container window. Sites and
// controls are locals of the test body, so they are gone before TearDown destroys the container
// and uninitialises OLE.
class AtlControl : public ::testing::Test {
protected:
    void SetUp() override {
        OleInitialize(nullptr);
        container = CreateWindowExW(0, L"STATIC", L"container", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr, nullptr);
        // A fatal failure here makes googletest skip the test body, while TearDown still runs and
        // balances OleInitialize.
        ASSERT_TRUE(container);
    }
    void TearDown() override {
        DestroyWindow(container);
        OleUninitialize();
    }
    // The control's window rectangle in the container's client coordinates.
    RECT ChildRect(HWND child) const {
        RECT r{};
        GetWindowRect(child, &r);
        // A null source window means screen coordinates. The RECT is passed as two points, so both
        // corners are shifted and the result can be compared directly with the rectangle given to
        // the control.
        MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // The active-site argument is null, so activation has to work with the site handed over
    // earlier through SetClientSite. Tests that activate must therefore set the site first.
    HRESULT Verb(TestControl* control, LONG verb) {
        return control->DoVerb(verb, nullptr, nullptr, 0, container, &position);
    }

    HWND container = nullptr;
    // Left, top, right, bottom: 120 - 20 gives a width of 100 and 80 - 30 a height of 50. The
    // WM_PAINT test relies on this size for its 100 by 50 canvas.
    RECT position{20, 30, 120, 80};
};

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST_F(AtlControl, APlainSiteGetsAWindowedControlAndEveryActivationStepInOrder) {
    // The site is declared outside the inner block so that it outlives the control. After the
    // block, alive must be 0 and the site's count back at its own single reference, which shows
    // that no reference leaked.
    RecordingSite site(container, position, RecordingSite::Level::Plain);
    {
        auto control = quillo::com::MakeObject<TestControl>();
        ASSERT_EQ(control->SetClientSite(site.Site()), S_OK);
        ASSERT_EQ(Verb(control, OLEIVERB_INPLACEACTIVATE), S_OK);
        EXPECT_EQ(site.events, (Events{"CanInPlaceActivate", "OnInPlaceActivate", "GetWindowContext", "ShowObject"}));
        HWND window = control->m_hWnd;
        ASSERT_TRUE(IsWindow(window));
        EXPECT_EQ(GetParent(window), container);
        EXPECT_TRUE(Same(ChildRect(window), position));
        EXPECT_TRUE(Same(control->m_rcPos, position));
        HWND answered = nullptr;
        CComPtr<IOleInPlaceObject> inPlace;
        ASSERT_EQ(control.QueryInterface(&inPlace), S_OK);
        EXPECT_EQ(inPlace->GetWindow(&answered), S_OK);
        EXPECT_EQ(answered, window);

        site.Clear();
        ASSERT_EQ(Verb(control, OLEIVERB_UIACTIVATE), S_OK);
        // The control is already in-place active, so the site must not be asked for permission or
        // told of in-place activation a second time. The UI steps alone are added.
        EXPECT_EQ(site.events, (Events{"GetWindowContext", "OnUIActivate", "SetActiveObject", "ShowObject"}));
        CComPtr<IOleInPlaceActiveObject> active;
        ASSERT_EQ(control.QueryInterface(&active), S_OK);
        EXPECT_EQ(site.active, active.p);
        MSG msg{window, WM_KEYDOWN, VK_TAB, 0, 0, {}};
        // S_FALSE means the control did not use the Tab key, which leaves it to the container. The
        // message is handed over directly and never goes through a message queue.
        EXPECT_EQ(active->TranslateAccelerator(&msg), S_FALSE);

        site.Clear();
        // Deactivating in place from the UI-active state must first undo the UI part: the active
        // object is withdrawn and OnUIDeactivate comes before OnInPlaceDeactivate.
        ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
        EXPECT_EQ(site.events,
                  (Events{"GetWindowContext", "SetActiveObject(NULL)", "OnUIDeactivate", "OnInPlaceDeactivate"}));
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(control->m_hWnd, nullptr);

        // Close tells the advise sinks and leaves the site alone from then on.
        DWORD cookie = 0;
        // The same sink object is connected twice, here for OLE notifications such as OnClose and
        // below as the view sink. Both connections exist before Close, so the silence checked
        // afterwards covers both.
        ASSERT_EQ(control->Advise(site.Sink(), &cookie), S_OK);
        CComPtr<IViewObjectEx> view;
        ASSERT_EQ(control.QueryInterface(&view), S_OK);
        ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, site.Sink()), S_OK);
        site.Clear();
        ASSERT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
        EXPECT_EQ(site.events, (Events{"OnClose"}));
        site.Clear();
        // A view change, a property change and the removal of the site follow Close, and none of
        // them may leave a trace in the recorded events.
        control->FireViewChange();
        CComBSTR text(L"after close");
        control->put_Text(text);
        control->SetClientSite(nullptr);
        EXPECT_EQ(site.events, Events{});
        CComPtr<IOleClientSite> none;
        EXPECT_EQ(control->GetClientSite(&none), S_OK);
        EXPECT_EQ(none.p, nullptr);
    }
    EXPECT_EQ(TestControl::alive, 0);
    EXPECT_EQ(site.refs, 1);
}

// Which site calls and which kind of activation each site and control flag give.
TEST_F(AtlControl, TheBestSiteDecidesBetweenWindowlessAndWindowed) {
    // The first three fields set up the site and the control; the last two are the expected kind
    // of activation and the expected site calls.
    struct Case {
        RecordingSite::Level level;
        bool siteAllowsWindowless;
        bool windowOnly;
        bool windowless;
        Events events;
    };
    // The number in OnInPlaceActivateEx is 1 for windowless and 0 for windowed. In the second case
    // the site is asked and refuses, so the control falls back to a window. In the third the
    // control insists on a window and does not ask. In the fourth the site is of the Ex level, so
    // CanWindowlessActivate is not called although the flag is true.
    const std::vector<Case> cases = {
        {RecordingSite::Level::Windowless, true, false, true,
         {"CanInPlaceActivate", "CanWindowlessActivate", "OnInPlaceActivateEx(1)", "GetWindowContext", "ShowObject"}},
        {RecordingSite::Level::Windowless, false, false, false,
         {"CanInPlaceActivate", "CanWindowlessActivate", "OnInPlaceActivateEx(0)", "GetWindowContext", "ShowObject"}},
        {RecordingSite::Level::Windowless, true, true, false,
         {"CanInPlaceActivate", "OnInPlaceActivateEx(0)", "GetWindowContext", "ShowObject"}},
        {RecordingSite::Level::Ex, true, false, false,
         {"CanInPlaceActivate", "OnInPlaceActivateEx(0)", "GetWindowContext", "ShowObject"}},
    };
    for (const Case& c : cases) {
        // Packs the case into one number for failure messages: the last two digits are the two
        // flags, so 10 means windowless allowed and no window forced, and 11 means both set.
        SCOPED_TRACE(static_cast<int>(c.level) * 100 + c.siteAllowsWindowless * 10 + c.windowOnly);
        RecordingSite site(container, position, c.level, c.siteAllowsWindowless);
        {
            auto control = quillo::com::MakeObject<TestControl>(c.windowOnly);
            control->SetClientSite(site.Site());
            ASSERT_EQ(Verb(control, OLEIVERB_SHOW), S_OK);
            EXPECT_EQ(site.events, c.events);
            EXPECT_EQ(control->m_bWndLess, c.windowless);
            EXPECT_EQ(control->m_hWnd != nullptr, !c.windowless);
            site.Clear();
            control->InPlaceDeactivate();
            // The control was shown but not UI activated, so deactivation gives this one call,
            // without the SetActiveObject(NULL) and OnUIDeactivate steps. A site of these levels
            // hears the Ex form of the notification.
            EXPECT_EQ(site.events, Events{"OnInPlaceDeactivateEx"});
            EXPECT_EQ(control->m_hWnd, nullptr);
            EXPECT_EQ(Verb(control, 12345), E_NOTIMPL);
            control->Close(OLECLOSE_NOSAVE);
        }
        EXPECT_EQ(site.refs, 1);
    }
    EXPECT_EQ(TestControl::alive, 0);
}

TEST_F(AtlControl, AWindowlessControlTakesMessagesRectanglesAndRepaintsThroughItsSite) {
    RecordingSite site(container, position);
    auto control = quillo::com::MakeObject<TestControl>();
    control->SetClientSite(site.Site());
    ASSERT_EQ(Verb(control, OLEIVERB_INPLACEACTIVATE), S_OK);
    ASSERT_TRUE(control->m_bWndLess);
    CComPtr<IOleInPlaceObjectWindowless> windowless;
    ASSERT_EQ(control.QueryInterface(&windowless), S_OK);
    HWND none = reinterpret_cast<HWND>(1);
    EXPECT_EQ(windowless->GetWindow(&none), E_FAIL);

    // Starts at a value no handler is expected to give, so the 7 checked below must come from the
    // WM_TIMER handler.
    LRESULT result = -1;
    EXPECT_EQ(windowless->OnWindowMessage(WM_LBUTTONDOWN, 0, 0, &result), S_OK);
    EXPECT_EQ(windowless->OnWindowMessage(WM_TIMER, 3, 0, &result), S_OK);
    EXPECT_EQ(result, 7);
    // S_FALSE tells the site that the message was not handled. The control still records
    // WM_KEYDOWN in its list, so the message reached it and was declined rather than lost on the
    // way.
    EXPECT_EQ(windowless->OnWindowMessage(WM_KEYDOWN, 0, 0, &result), S_FALSE);
    EXPECT_EQ(control->messages, (std::vector<std::string>{"WM_LBUTTONDOWN", "WM_TIMER 3", "WM_KEYDOWN"}));

    // A 40 by 20 rectangle that differs from the activation position, so the null-bounds drawing
    // below can tell the updated rectangle from the old one. It also fits on the 60 by 40 canvas.
    const RECT moved{5, 6, 45, 26};
    EXPECT_EQ(windowless->SetObjectRects(&moved, &moved), S_OK);
    EXPECT_TRUE(Same(control->m_rcPos, moved));

    // Active and windowless: the site invalidates; a null Draw bounds means the position rectangle.
    site.Clear();
    control->FireViewChange();
    EXPECT_EQ(site.events, Events{"InvalidateRect"});
    DibCanvas canvas(60, 40);
    CComPtr<IViewObjectEx> view;
    ASSERT_EQ(control.QueryInterface(&view), S_OK);
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), nullptr, nullptr, nullptr, 0),
              S_OK);
    EXPECT_TRUE(Same(control->lastBounds, moved));
    control->Close(OLECLOSE_NOSAVE);
}

TEST_F(AtlControl, DrawingPutsThePixelsAtTheBoundsAndViewChangesReachTheirTarget) {
    auto control = quillo::com::MakeObject<TestControl>();
    DibCanvas canvas(100, 100);
    const RECT bounds{10, 20, 60, 50};
    // Drawing needs neither a site nor activation: this control has had no SetClientSite call yet,
    // and OleDraw reaches its view interface through the IUnknown.
    ASSERT_EQ(OleDraw(control->GetUnknown(), DVASPECT_CONTENT, canvas.Dc(), &bounds), S_OK);
    const PixelProbe probe = canvas.Probe();
    probe.Save("AtlControl.OleDraw");
    const QRgb red = DibCanvas::Rgb(control->color);
    // QRect takes a width and a height, so the bounds 10, 20, 60, 50 become 50 by 30. Zero other
    // pixels means the whole rectangle was filled.
    EXPECT_EQ(probe.CountOther(QRect(10, 20, 50, 30), red), 0);
    // The box around everything that is not white must equal the bounds, which shows that nothing
    // was drawn outside them. The mask removes the alpha bits that qRgb sets.
    EXPECT_EQ(probe.InkBox(qRgb(255, 255, 255) & 0xFFFFFF), QRect(10, 20, 50, 30));
    CComPtr<IViewObjectEx> view;
    ASSERT_EQ(control.QueryInterface(&view), S_OK);
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), nullptr, nullptr, nullptr, 0),
              E_INVALIDARG) << "an inactive control has no position to draw at";
    DWORD status = 0;
    EXPECT_EQ(view->GetViewStatus(&status), S_OK);
    EXPECT_EQ(status, static_cast<DWORD>(VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE));

    // Hit tests inside and outside the bounds.
    DWORD hit = 99;
    EXPECT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &bounds, POINT{30, 30}, 0, &hit), S_OK);
    EXPECT_EQ(hit, static_cast<DWORD>(HITRESULT_HIT));
    // x = 5 lies left of the bounds, which start at 10, while y = 30 is inside their vertical
    // range.
    EXPECT_EQ(view->QueryHitPoint(DVASPECT_CONTENT, &bounds, POINT{5, 30}, 0, &hit), S_OK);
    EXPECT_EQ(hit, static_cast<DWORD>(HITRESULT_OUTSIDE));

    // Inactive: the view sink hears of changes, also of a new extent (recompose on resize), and the natural size
    // follows the extent.
    RecordingSite site(container, position);
    ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, site.Sink()), S_OK);
    control->FireViewChange();
    // OLE extents are in HIMETRIC units of 0.01 mm, so this is one inch by half an inch.
    SIZEL extent{2540, 1270};
    ASSERT_EQ(control->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(control->SetExtent(DVASPECT_CONTENT, &extent), S_OK);  // unchanged: no view change
    // The first event comes from FireViewChange and the second from the first SetExtent; the
    // repeated extent adds none. The arguments are DVASPECT_CONTENT, which is 1, and -1 for the
    // whole view.
    EXPECT_EQ(site.events, (Events{"OnViewChange(1,-1)", "OnViewChange(1,-1)"}));
    SIZEL got{};
    // IViewObject2 also has a GetExtent, with different parameters. Going through an IOleObject
    // pointer selects the one meant here.
    IOleObject* object = control;
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &got), S_OK);
    EXPECT_EQ(got.cx, 2540);
    EXPECT_EQ(got.cy, 1270);
    DVEXTENTINFO info{sizeof info, 0, {}};
    EXPECT_EQ(view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &got), S_OK);
    EXPECT_EQ(got.cx, 2540);
    EXPECT_EQ(object->GetExtent(DVASPECT_ICON, &got), E_FAIL);

    // Active and windowed: the window is invalidated instead, and its WM_PAINT draws the client area.
    control->m_bWindowOnly = true;
    control->SetClientSite(site.Site());
    ASSERT_EQ(Verb(control, OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND window = control->m_hWnd;
    ASSERT_TRUE(window);
    // Clears whatever update region the new window already has. Otherwise the GetUpdateRect check
    // below would pass even if FireViewChange invalidated nothing.
    ValidateRect(window, nullptr);
    site.Clear();
    control->FireViewChange();
    // The view sink set earlier is still connected, yet it hears nothing: while the control is
    // active in its own window, that window is the target of a view change.
    EXPECT_EQ(site.events, Events{});
    RECT dirty{};
    EXPECT_TRUE(GetUpdateRect(window, &dirty, FALSE));
    DibCanvas paint(100, 50);
    // The DC travels in wParam, so the control paints into the canvas instead of the screen. The
    // bounds it draws with are client coordinates and start at 0, 0 although the window sits at
    // 20, 30 in the container.
    SendMessageW(window, WM_PAINT, reinterpret_cast<WPARAM>(paint.Dc()), 0);
    EXPECT_TRUE(Same(control->lastBounds, (RECT{0, 0, 100, 50})));
    EXPECT_EQ(paint.Probe().CountOther(QRect(0, 0, 100, 50), red), 0);

    // A clip rectangle smaller than the position clips the window with a region; the window moves.
    CComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(control.QueryInterface(&inPlace), S_OK);
    // The position is 100 by 40 and the clip 60 by 40, so the rightmost 40 pixels must be hidden.
    // A window region does this without changing the window rectangle, which is why ChildRect
    // still has to equal the full position.
    const RECT pos{40, 50, 140, 90}, clip{40, 50, 100, 90};
    ASSERT_EQ(inPlace->SetObjectRects(&pos, &clip), S_OK);
    EXPECT_TRUE(Same(ChildRect(window), pos));
    EXPECT_TRUE(control->m_bUsingWindowRgn);
    // A clip equal to the position hides nothing, so the region must be dropped again.
    ASSERT_EQ(inPlace->SetObjectRects(&pos, &pos), S_OK);
    EXPECT_FALSE(control->m_bUsingWindowRgn);
    control->Close(OLECLOSE_NOSAVE);
}

// A stream whose writes fail.
class FullStream : public quillo::com::ComObject<IStream> {
public:
    // Delivers no bytes and S_FALSE, as at the end of a stream. The persistence test uses this to
    // make Load fail on the same object that makes Save fail.
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
        if (read) *read = 0;
        return S_FALSE;
    }
    // Callers may pass null for the count, so it is written only when present.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_MEDIUMFULL;
    }
    // This and the methods below exist because IStream declares them pure virtual; without them
    // the class could not be instantiated.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }
};

TEST_F(AtlControl, PersistenceRoundTripsAndTheDirtyMarkClearsOnlyOnASuccessfulSave) {
    auto control = quillo::com::MakeObject<TestControl>();
    CComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(control.QueryInterface(&persist), S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TestControl));
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    CComBSTR text(L"表情 ok");
    ASSERT_EQ(control->put_Text(text), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    auto full = quillo::com::MakeObject<FullStream>();
    // TRUE asks for the mark to be cleared, so this shows that the request takes effect only when
    // the writing itself succeeds.
    EXPECT_EQ(persist->Save(full, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(persist->IsDirty(), S_OK) << "a failed save keeps the mark";

    CComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // With FALSE the data is written but the mark stays, as for a copy saved elsewhere. The next
    // Save writes again behind this one, so the stream then holds the state twice.
    EXPECT_EQ(persist->Save(stream, FALSE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    EXPECT_EQ(persist->Save(stream, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    auto copy = quillo::com::MakeObject<TestControl>();
    CComPtr<IPersistStreamInit> copyPersist;
    ASSERT_EQ(copy.QueryInterface(&copyPersist), S_OK);
    EXPECT_EQ(copyPersist->InitNew(), S_OK);
    // InitNew leaves the new object dirty, so the S_FALSE expected after Load must come from Load
    // clearing the mark.
    EXPECT_EQ(copyPersist->IsDirty(), S_OK);
    LARGE_INTEGER start{};
    // Both saves moved the stream position to the end. Without going back to the start, Load would
    // find no data.
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(copyPersist->Load(stream), S_OK);
    EXPECT_EQ(copy->text, L"表情 ok");
    EXPECT_EQ(copyPersist->IsDirty(), S_FALSE);
    // The stream delivers nothing, so the load fails, and the text loaded before must survive it.
    EXPECT_NE(copyPersist->Load(full), S_OK);
    EXPECT_EQ(copy->text, L"表情 ok");
}

TEST_F(AtlControl, TheMiscStatusComesFromTheRegisteredClass) {
    auto control = quillo::com::MakeObject<TestControl>();
    // Preset to a nonzero value to show that the failing call clears its output.
    DWORD status = 77;
    // Expects the class to be unregistered at this point, so the check has to come before
    // RegisterTestControl and fails if a registration from another test is still in place.
    EXPECT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, &status), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(status, 0u);
    RegisterTestControl();
    EXPECT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, 131473u);
    // An aspect without a status of its own is no error: the call succeeds with 0, unlike
    // GetExtent, which fails for the icon aspect.
    EXPECT_EQ(control->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
    EXPECT_EQ(status, 0u);
    CLSID user{};
    EXPECT_EQ(control->GetUserClassID(&user), S_OK);
    EXPECT_TRUE(IsEqualCLSID(user, CLSID_TestControl));
}

// OleCreate finds the class through the registry, sets the site first as the class's status asks, then InitNew.
TEST_F(AtlControl, OleCreateMakesTheRegisteredClassWithItsSiteAndInitialisesIt) {
    RecordingSite site(container, position);
    // Starts as a non-null dummy so that the check below proves the failed creation reset it to
    // null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleCreate(CLSID_TestControl, IID_IOleObject, OLERENDER_DRAW, nullptr, site.Site(), nullptr, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    RegisterTestControl();
    {
        CComPtr<IOleObject> ole;
        ASSERT_EQ(OleCreate(CLSID_TestControl, IID_IOleObject, OLERENDER_DRAW, nullptr, site.Site(), nullptr,
                            reinterpret_cast<void**>(&ole)),
                  S_OK);
        // The cast from the interface to the class works because the object lives in this process
        // and the pointer is the control itself, not a proxy.
        auto* control = static_cast<TestControl*>(ole.p);
        EXPECT_EQ(control->calls, (Events{"SetClientSite", "InitNew"}));
        CComPtr<IOleClientSite> held;
        ASSERT_EQ(ole->GetClientSite(&held), S_OK);
        EXPECT_EQ(held.p, site.Site());
        held.Release();
        ole->Close(OLECLOSE_NOSAVE);
        // Close and the removal of the site come before the last reference goes at the end of the
        // block. Afterwards the site must be back at its own reference and the control destroyed.
        ole->SetClientSite(nullptr);
    }
    EXPECT_EQ(site.refs, 1);
    EXPECT_EQ(TestControl::alive, 0);
}

TEST_F(AtlControl, PropertyNotificationsCanRefuseAndFrozenEventsAreNotSent) {
    auto control = quillo::com::MakeObject<TestControl>();
    RecordingPropertySink sink;
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(control->GetUnknown(), &sink, IID_IPropertyNotifySink, &cookie), S_OK);
    CComBSTR first(L"one"), second(L"two");
    EXPECT_EQ(control->put_Text(first), S_OK);
    // The sink is asked before the change and told after it; the number is the dispatch ID of the
    // property.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"OnRequestEdit(1)", "OnChanged(1)"}));

    sink.events.clear();
    sink.refuse = true;
    // A refusal is reported as S_FALSE, which still counts as success for the SUCCEEDED macro. The
    // old text stays and no OnChanged follows.
    EXPECT_EQ(control->put_Text(second), S_FALSE);
    EXPECT_EQ(control->text, L"one");
    EXPECT_EQ(sink.events, (std::vector<std::string>{"OnRequestEdit(1)"}));

    sink.events.clear();
    CComPtr<IOleControl> ole;
    ASSERT_EQ(control.QueryInterface(&ole), S_OK);
    // Freezing is counted: two TRUE and one FALSE leave the count at 1, so events are still
    // frozen.
    ole->FreezeEvents(TRUE);
    ole->FreezeEvents(TRUE);
    ole->FreezeEvents(FALSE);
    // The sink still refuses, but while events are frozen it is not asked, so the change goes
    // through with S_OK and without any notification.
    EXPECT_EQ(control->put_Text(second), S_OK);
    EXPECT_EQ(sink.events, std::vector<std::string>{});
    // The count reaches 0 and the sink is asked again, so its refusal takes effect in the next
    // put_Text.
    ole->FreezeEvents(FALSE);
    EXPECT_EQ(control->put_Text(first), S_FALSE);
    EXPECT_EQ(ole->OnAmbientPropertyChange(DISPID_UNKNOWN), S_OK);
    EXPECT_EQ(ole->GetControlInfo(nullptr), E_NOTIMPL);
    EXPECT_EQ(AtlUnadvise(control->GetUnknown(), IID_IPropertyNotifySink, cookie), S_OK);
    // The ole pointer still holds the control, so the sink's count of 1 is owed to AtlUnadvise and
    // not to the control's destruction.
    control.Release();
    EXPECT_EQ(sink.refs, 1);

    // What the full-control set leaves out answers E_NOINTERFACE.
    auto other = quillo::com::MakeObject<TestControl>();
    IUnknown* unused = nullptr;
    EXPECT_EQ(other->QueryInterface(IID_IStorage, reinterpret_cast<void**>(&unused)), E_NOINTERFACE);
    EXPECT_EQ(other->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&unused)), E_NOINTERFACE);
}

// The two-argument event reaches an ATL sink in its handler's types.
class ClickSink : public IDispEventImpl<1, ClickSink, &DIID_ITestControlEvents> {
public:
    // The source ID 1 must match the first template argument of IDispEventImpl, and the event's
    // interface and dispatch ID must match too, or OnClicked is not called.
    BEGIN_SINK_MAP(ClickSink)
    SINK_ENTRY_EX(1, DIID_ITestControlEvents, 1, &ClickSink::OnClicked)
    END_SINK_MAP()
    void OnClicked(BSTR text, long number) { got = std::wstring(text) + L"/" + std::to_wstring(number); }
    // Text and number of the last event, joined by a slash, so one comparison checks both
    // arguments.
    std::wstring got;
};

TEST_F(AtlControl, TheFinalReleaseTakesTheWindowAndNothingReachesTheControlAfterwards) {
    RecordingSite site(container, position, RecordingSite::Level::Plain);
    ClickSink sink;
    // Kept outside the block because the control, and with it m_hWnd, is gone when the window is
    // checked.
    HWND window = nullptr;
    {
        auto control = quillo::com::MakeObject<TestControl>();
        ASSERT_EQ(sink.DispEventAdvise(control->GetUnknown()), S_OK);
        EXPECT_EQ(control->Fire_Clicked(L"点", 2), S_OK);
        EXPECT_EQ(sink.got, L"点/2");
        // The event connection is ended before the final release; the window and the site are
        // deliberately left attached.
        ASSERT_EQ(sink.DispEventUnadvise(control->GetUnknown()), S_OK);
        control->SetClientSite(site.Site());
        ASSERT_EQ(Verb(control, OLEIVERB_INPLACEACTIVATE), S_OK);
        window = control->m_hWnd;
        ASSERT_TRUE(IsWindow(window));
    }
    // The block ended without Close or InPlaceDeactivate, so releasing the last reference alone
    // had to destroy the window and give back the site reference.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(TestControl::alive, 0);
    EXPECT_EQ(site.refs, 1);
}

}  // namespace
}  // namespace quillo::test
