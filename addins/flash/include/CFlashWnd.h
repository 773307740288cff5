// CFlashWnd: the movie player run windowless in a layered "MyOleControl" container, for per-pixel transparent
// windows. The player is set up transparent, fitted (showAll) and embedded; flashEvent carries its events, calls
// and the handlers of the container window's messages. The add-in's scenes are registered on the player before it is
// activated. Owners Destroy, then delete. TransFlashWnd is the class the add-ins create.
#pragma once

#include "FlashEvent.h"
#include "OleContainerWnd.h"

class CFlashWnd : public COleContainerWnd<IShockwaveFlash> {
public:
    CFlashWnd() : flashEvent(this) {}
    ~CFlashWnd() override;

    // A visible, unowned layered tool pop-up at the rectangle.
    bool CreatePopup(int left, int top, int right, int bottom);
    // The container (always layered) with the player in it, and the sink advised.
    virtual bool Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle);
    virtual void Destroy();
    BOOL PostToWindow(UINT message, WPARAM wParam, LPARAM lParam);
    void BringToTop();

    class Sink : public FlashEvent {
    public:
        explicit Sink(CFlashWnd* owner) : FlashEvent(owner), owner_(owner) {}
        IShockwaveFlash* GetControl() override { return owner_->GetControl(); }

    private:
        CFlashWnd* owner_;
    };
    Sink flashEvent;

protected:
    bool OnBeforeActivate() override;
    bool OnAfterActivate() override;
    LRESULT MessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    void DropCallers() override;
};

class TransFlashWnd : public CFlashWnd {};
