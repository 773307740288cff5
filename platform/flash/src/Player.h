// The movie player control: plays the scenes registered on it, windowed or windowless, and carries the
// ExternalInterface calls and the four events between its host and the scene.
#pragma once

#include <atlcom.h>
#include <atlctl.h>
#include <qcom.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "flash.h"
#include "qflash.h"

namespace qflash {

class Player;
class PlayerTextEditor;

// The hidden window whose timers and posted messages drive the scene.
class PlayerPump : public CWindowImpl<PlayerPump, CWindow, CNullTraits> {
public:
    explicit PlayerPump(Player* player) : player_(player) {}
    BEGIN_MSG_MAP(PlayerPump)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_APP, OnWork)
    END_MSG_MAP()
    LRESULT OnTimer(UINT, WPARAM id, LPARAM, BOOL&);
    LRESULT OnWork(UINT, WPARAM, LPARAM, BOOL&);

private:
    Player* player_;
};

class Player
    : public quillo::com::DispatchObject<IShockwaveFlash, IQuilloFlashScenes, IOleObjectImpl<Player>,
                                         IOleInPlaceObjectWindowlessImpl<Player>, IOleInPlaceActiveObjectImpl<Player>,
                                         IViewObjectExImpl<Player>, IOleControlImpl<Player>,
                                         IPersistStreamInitImpl<Player>, IConnectionPointContainerImpl<Player>>,
      public CComControl<Player>,
      public IConnectionPointImpl<Player, &DIID__IShockwaveFlashEvents> {
public:
    Player();
    ~Player() override;

    static const CLSID& GetObjectCLSID() { return CLSID_ShockwaveFlash; }
    DECLARE_VIEW_STATUS(0)

    BEGIN_CONNECTION_POINT_MAP(Player)
    CONNECTION_POINT_ENTRY(DIID__IShockwaveFlashEvents)
    END_CONNECTION_POINT_MAP()

    BEGIN_MSG_MAP(Player)
        MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouse)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
        MESSAGE_HANDLER(WM_KEYUP, OnKey)
        MESSAGE_HANDLER(WM_CHAR, OnKey)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        CHAIN_MSG_MAP(CComControl<Player>)
    END_MSG_MAP()

    // IShockwaveFlash
    HRESULT STDMETHODCALLTYPE get_ReadyState(long* state) override;
    HRESULT STDMETHODCALLTYPE get_WMode(BSTR* mode) override;
    HRESULT STDMETHODCALLTYPE put_WMode(BSTR mode) override;
    HRESULT STDMETHODCALLTYPE get_Scale(BSTR* scale) override;
    HRESULT STDMETHODCALLTYPE put_Scale(BSTR scale) override;
    HRESULT STDMETHODCALLTYPE get_BackgroundColor(long* color) override;
    HRESULT STDMETHODCALLTYPE put_BackgroundColor(long color) override;
    HRESULT STDMETHODCALLTYPE get_EmbedMovie(VARIANT_BOOL* embed) override;
    HRESULT STDMETHODCALLTYPE put_EmbedMovie(VARIANT_BOOL embed) override;
    HRESULT STDMETHODCALLTYPE get_Movie(BSTR* path) override;
    HRESULT STDMETHODCALLTYPE put_Movie(BSTR path) override;
    HRESULT STDMETHODCALLTYPE LoadMovie(int layer, BSTR url) override;
    HRESULT STDMETHODCALLTYPE Play() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE CallFunction(BSTR request, BSTR* response) override;
    HRESULT STDMETHODCALLTYPE SetReturnValue(BSTR returnValue) override;

    // IQuilloFlashScenes
    HRESULT STDMETHODCALLTYPE RegisterScene(LPCWSTR name, ISceneFactory* factory) override;

    // The scene stops before the sites go, so that it may still call its host.
    HRESULT STDMETHODCALLTYPE Close(DWORD dwSaveOption) override;
    HRESULT DeactivateInPlace();
    HRESULT STDMETHODCALLTYPE QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint,
                                            DWORD* hitResult) override;
    HRESULT OnDraw(ATL_DRAWINFO& di) override;

    LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnKey(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnSetCursor(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

    // From the pump.
    void TimerDue(UINT_PTR id);
    void RunWork();

    // For its text editors: runs code of the scene of that generation (nothing once it has stopped), and places a
    // movie rectangle in the player's window.
    void CallScene(uint64_t generation, const std::function<void()>& run);
    RECT WindowRect(const RECT& movieRect) const;
    double MovieScale() const;

    static long Alive();
    bool Destroying() const { return destroying_; }

protected:
    std::span<const quillo::com::DispMember> Members() const override;
    HRESULT InvokeMember(DISPID member, WORD flags, const quillo::com::DispArgs& args, VARIANT* result) override;

private:
    class Site;
    friend class Site;
    friend class PlayerTextEditor;
    struct Timer {
        uint64_t generation;
        std::function<void()> tick;
    };
    struct Work {
        uint64_t generation;
        std::function<void()> run;
    };

    void StopScene();
    void Refuse(const std::wstring& url, const std::string& reason);
    HWND Pump();
    void PostWork(uint64_t generation, std::function<void()> run);
    void Invalidate(uint64_t generation);
    bool CallOut(const std::string& name, const std::vector<Value>& arguments, Value* answer);
    void FireEvent(DISPID id, std::vector<VARIANT>& args);
    void PaintFrame();
    // The rectangle the movie takes in bounds (aspect kept, centred), and the movie point of a point.
    RECT Fitted(const RECT& bounds) const;
    bool MoviePoint(POINT in, POINT* out) const;
    RECT Area() const;

    std::map<std::string, CComPtr<ISceneFactory>> factories_;
    CComPtr<ISceneFactory> sceneFactory_;
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<Site> site_;
    std::vector<std::shared_ptr<void>> retired_;  // scenes and sites stopped inside one of their own calls
    Movie movie_;
    bool started_ = false;
    uint64_t generation_ = 0;
    int sceneCalls_ = 0;  // scene methods running now
    int callDepth_ = 0;
    std::vector<Value> answers_;  // one per call out running, innermost last

    std::vector<PlayerTextEditor*> editors_;  // the scene's live editors, dropped when it stops
    std::unique_ptr<PlayerPump> pump_;
    std::map<UINT_PTR, Timer> timers_;
    UINT_PTR nextTimer_ = 1;
    std::mutex workMutex_;
    std::deque<Work> work_;
    bool invalidatePending_ = false;

    std::unique_ptr<Gdiplus::Bitmap> frame_;
    bool frameDirty_ = true;
    HCURSOR cursor_ = nullptr;

    std::wstring wmode_ = L"window";
    std::wstring scale_ = L"showAll";
    long backgroundColor_ = -1;
    bool embedMovie_ = false;
    std::wstring moviePath_;
    long readyState_ = 0;
    bool destroying_ = false;  // in the final release: nothing may take a reference or reach a host
};

}  // namespace qflash
