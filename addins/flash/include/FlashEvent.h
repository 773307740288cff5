// FlashEvent: the event sink and ExternalInterface bridge of one movie player, for an add-in's window. The player's
// four events reach the handlers the add-in sets; CallFunction and SetReturnValue carry the add-in's calls to the
// movie and its answers to the movie's calls; messageHandlers hold the add-in's handlers for the window that takes
// the player's input. Texts are in the ANSI code page and cross to the player as UTF-16. Requests from the player
// are read within the player's bounds (256 KiB, 16 levels, 64 strings). UI thread only.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DeferredDelete.h"
#include "flash.h"

// A handler of one window message; setting handled to TRUE consumes the message and its result is returned.
using MessageHandler = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled)>;

// What an add-in gives its hosting windows: its error hook (ShowError) and the registration of the scenes compiled
// into it, called with every player the library makes before it is attached or activated.
struct FlashAddinHooks {
    std::function<void(const std::string& text)> showError;
    std::function<void(IUnknown* player)> registerScenes;
};
void SetFlashAddinHooks(FlashAddinHooks hooks);
const FlashAddinHooks& FlashHooks();

// The text with " & ' < > replaced by their entities; every other byte copied.
std::string EscapeXml(const std::string& text);

class FlashEvent : public IDispEventImpl<1, FlashEvent, &DIID__IShockwaveFlashEvents> {
public:
    // lifetime: the object whose deletion waits while an event call runs or the player holds this sink.
    explicit FlashEvent(DeferredDelete* lifetime) : lifetime_(lifetime) {}
    ~FlashEvent() override;

    std::function<void(const std::string& name, const std::vector<std::string>& arguments)> flashCallHandler;
    std::function<void(const std::string& command, const std::string& arguments)> fsCommandHandler;
    std::function<void(long percentDone)> progressHandler;
    std::function<void(long newState)> readyStateHandler;
    std::map<UINT, MessageHandler> messageHandlers;

    BEGIN_SINK_MAP(FlashEvent)
        SINK_ENTRY_EX(1, DIID__IShockwaveFlashEvents, DISPID_FLASH_FSCOMMAND, &FlashEvent::OnFSCommand)
        SINK_ENTRY_EX(1, DIID__IShockwaveFlashEvents, DISPID_FLASH_FLASHCALL, &FlashEvent::OnFlashCall)
        SINK_ENTRY_EX(1, DIID__IShockwaveFlashEvents, DISPID_FLASH_ONPROGRESS, &FlashEvent::OnProgress)
        SINK_ENTRY_EX(1, DIID__IShockwaveFlashEvents, DISPID_FLASH_READYSTATECHANGE, &FlashEvent::OnReadyStateChange)
    END_SINK_MAP()

    void OnFSCommand(BSTR command, BSTR arguments);
    void OnFlashCall(BSTR request);
    void OnProgress(long percentDone);
    void OnReadyStateChange(long newState);

    // Calls the movie's function; its answer's text, or "" (and ShowError with the request) when the call fails.
    virtual std::string CallFunction(const std::string& name, const std::vector<int>& arguments, bool asStrings);
    virtual std::string CallFunction(const std::string& name, const std::vector<std::string>& arguments, bool escape);
    virtual std::string CallFunction(const std::string& name, int argument, bool asStrings);
    virtual std::string CallFunction(const std::string& name, const std::string& argument, bool escape);
    // Answers the movie's call that the running flashCallHandler handles; a refused answer is ignored.
    virtual void SetReturnValue(int value, bool asString);
    virtual void SetReturnValue(const std::string& value, bool escape);
    // The text of an answer's first child; "" for none, an empty answer or one that is not XML.
    virtual std::string ParseReturnValue(BSTR answer);
    virtual IShockwaveFlash* GetControl() = 0;

    void AddMessageHandler(UINT message, MessageHandler handler) { messageHandlers[message] = std::move(handler); }
    void RemoveMessageHandler(UINT message) { messageHandlers.erase(message); }
    // Runs the handler bound for the message (through a copy, so that it may replace or clear the map). WM_DESTROY
    // then clears the map and the four event handlers; a right-button press is always consumed.
    LRESULT DispatchWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);

    // The player's references to the sink and its calls keep the owner from being destroyed under them.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

private:
    std::string Send(const std::string& request);

    DeferredDelete* lifetime_;
};
