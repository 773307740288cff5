// FlashWnd: a movie player hosted as a windowed control in an "AtlAxWin" window. The player's own window is
// subclassed so that the add-in's messageHandlers see its input first; WM_DESTROY of that window unadvises the
// sink, releases the player and puts the old procedure back. OpacityFlashWnd makes the host window a top-level tool
// pop-up and lets the add-in handle that window's messages too (windowHandlers). Owners Close, then delete; a
// delete from inside the window's own handlers takes effect when they return. UI thread only.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include "FlashEvent.h"

class FlashWnd : public DeferredDelete, public FlashEvent, public CWindow {
public:
    FlashWnd();
    ~FlashWnd() override;

    // Creates the host window, the player and the link between them; false (and nothing left) on any failure. The
    // id is not used.
    bool Create(HWND parent, int left, int top, int right, int bottom, UINT id, DWORD style, DWORD exStyle);
    IShockwaveFlash* GetControl() override { return control_; }
    // Releases the player and destroys the host window.
    virtual void Close();

protected:
    // Between creating the player and attaching it: registers the add-in's scenes on it.
    virtual void OnControlCreated(IShockwaveFlash* control);
    // The player window's messages, after the dialog-key translation of memo's build.
    virtual LRESULT ControlWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void DropCallers() override { Close(); }

private:
    static LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    CComPtr<IShockwaveFlash> control_;
    HWND controlWindow_ = nullptr;
    WNDPROC previousControlProc_ = nullptr;
    HMODULE atl_ = nullptr;
};

class OpacityFlashWnd : public FlashWnd {
public:
    ~OpacityFlashWnd() override { Close(); }  // while its host-window procedure can still run

    // A visible, unowned tool pop-up (not layered) at the rectangle.
    virtual bool CreatePopup(int left, int top, int right, int bottom);
    virtual bool CreateHostWindow(HWND parent, const RECT& rect, UINT id, DWORD style, DWORD exStyle);
    // Handlers of the host window's messages; an empty one is kept but never called.
    void AddWindowHandler(UINT message, MessageHandler handler) { windowHandlers[message] = std::move(handler); }
    void RemoveWindowHandler(UINT message) { windowHandlers.erase(message); }

    std::map<UINT, MessageHandler> windowHandlers;

protected:
    virtual LRESULT HostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC previousHostProc_ = nullptr;
};
