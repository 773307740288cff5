/*
 * Translates between the player's XML calls in UTF-16 and the add-in's ANSI strings. Events enter
 * through Invoke, which keeps the owner alive for the length of the call, and end in the handler
 * set for them. Calls to the movie are built as an invoke request and pass through Send, which
 * reads the answer with ParseReturnValue. References and running calls are both counted in
 * lifetime_, so a handler may delete the window it was called from.
 */
#include "FlashEvent.h"

#include <qflashcall.h>
#include <qflashxml.h>

#include "FlashText.h"

namespace {

// Built on first use, so the hooks can be set even during static initialization. Until then both
// functions are empty, which is why callers test them before calling.
FlashAddinHooks& Hooks() {
    static FlashAddinHooks hooks;
    return hooks;
}

// The text of an element's first child: its own text when it has any (taken from the element), else its first
// element's text content.
std::string FirstChildText(qflash::XmlElement& element) {
    if (!element.text.empty()) return std::move(element.text);
    if (element.children.empty()) return std::string();
    std::string text;
    std::function<void(const qflash::XmlElement&)> collect = [&](const qflash::XmlElement& e) {
        text += e.text;
        for (const auto& child : e.children) collect(child);
    };
    collect(element.children.front());
    return text;
}

// Every "string" element below the element, in document order; false when there are more than a request may hold.
bool CollectStrings(qflash::XmlElement& element, std::vector<std::string>* out) {
    for (auto& child : element.children) {
        if (child.name == "string") {
            // The list is shared by the whole recursion, so the bound covers the request and not
            // one level; the string past kMaxArguments makes every level return false.
            if (out->size() >= static_cast<size_t>(qflash::kMaxArguments)) return false;
            out->push_back(addins_flash::TakeAnsiOfUtf8(FirstChildText(child)));
        }
        // Also descends into a "string" element itself, after its own text was added, so an outer
        // string comes before those nested in it.
        if (!CollectStrings(child, out)) return false;
    }
    return true;
}

bool ReadXml(BSTR text, qflash::XmlElement* root) {
    const std::wstring_view wide = addins_flash::View(text);
    // Checked before converting: UTF-8 never takes fewer bytes than the text has UTF-16 units, so
    // a text with more units than the byte limit could not fit.
    if (wide.empty() || wide.size() > qflash::XmlLimits{}.bytes) return false;
    std::string error;
    return qflash::ParseXml(addins_flash::Narrow(CP_UTF8, wide), qflash::XmlLimits{}, root, &error);
}

// The caller owns the result. The callers here Attach it to a CComBSTR, which frees it without
// making another copy.
BSTR BstrOf(const std::string& ansi) {
    const std::wstring wide = addins_flash::Widen(CP_ACP, ansi);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The value goes in as it is; escaping is up to the caller.
std::string Element(const char* name, const std::string& value) {
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

}  // namespace

void SetFlashAddinHooks(FlashAddinHooks hooks) { Hooks() = std::move(hooks); }
const FlashAddinHooks& FlashHooks() { return Hooks(); }

std::string EscapeXml(const std::string& text) { return qflash::EscapeXmlText(text); }

FlashEvent::~FlashEvent() { DispEventUnadvise(nullptr); }

HRESULT FlashEvent::QueryInterface(REFIID riid, void** ppv) {
    const HRESULT hr = IDispEventImpl::QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) AddRef();  // counted, as the player releases what it queried
    return hr;
}

// The returned 1 is a constant. The real count is in lifetime_, so a held sink delays the deletion
// of the whole owner and not just of this object.
ULONG FlashEvent::AddRef() {
    lifetime_->HoldReference();
    return 1;
}

ULONG FlashEvent::Release() {
    lifetime_->DropReference();  // may destroy the owner, and this with it
    return 1;
}

HRESULT FlashEvent::Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argumentError) {
    // Covers the handler and the return path below: a delete made by the handler is carried out
    // when this frame ends, after the last use of the object here.
    DeferredDelete::Frame frame(lifetime_);
    // A movie's call is read where it lies instead of from a copy: a request may be hundreds of KiB (a note's text).
    if (member == DISPID_FLASH_FLASHCALL && params && params->cArgs == 1 && params->cNamedArgs == 0 &&
        params->rgvarg[0].vt == VT_BSTR) {
        OnFlashCall(params->rgvarg[0].bstrVal);
        return S_OK;
    }
    // The other events, and a flash call whose parameters have another shape, take the usual way
    // through the sink map.
    return IDispEventImpl::Invoke(member, riid, lcid, flags, params, result, exception, argumentError);
}

void FlashEvent::OnFSCommand(BSTR command, BSTR arguments) {
    auto handler = fsCommandHandler;  // the handler may replace itself
    if (handler) handler(addins_flash::Ansi(command), addins_flash::Ansi(arguments));
}

void FlashEvent::OnFlashCall(BSTR request) {
    std::string name;
    std::vector<std::string> arguments;
    {
        qflash::XmlElement root;  // gone before the handler runs: its texts have moved into the arguments
        if (ReadXml(request, &root)) {
            if (const std::string* attribute = root.Attribute("name")) name = addins_flash::AnsiOfUtf8(*attribute);
            // With too many strings the name is dropped as well, so the handler never gets a call
            // with part of its arguments.
            if (!CollectStrings(root, &arguments)) {
                name.clear();
                arguments.clear();
            }
        }
    }
    auto handler = flashCallHandler;
    // Runs even for a request that could not be read; the handler then gets an empty name and no
    // arguments.
    if (handler) handler(name, arguments);
}

void FlashEvent::OnProgress(long percentDone) {
    auto handler = progressHandler;
    if (handler) handler(percentDone);
}

void FlashEvent::OnReadyStateChange(long newState) {
    auto handler = readyStateHandler;
    if (handler) handler(newState);
}

std::string FlashEvent::CallFunction(const std::string& name, const std::vector<std::string>& arguments, bool escape) {
    std::string request = "<invoke name=\"" + name + "\"  returntype=\"xml\"><arguments>";
    // Without escape the argument becomes part of the XML as written, so it must be well-formed
    // there. With it, a&b is sent as a, the entity for the ampersand, then b.
    for (const std::string& argument : arguments) request += Element("string", escape ? EscapeXml(argument) : argument);
    request += "</arguments></invoke>";
    return Send(request);
}

std::string FlashEvent::CallFunction(const std::string& name, const std::vector<int>& arguments, bool asStrings) {
    std::string request = "<invoke name=\"" + name + "\"  returntype=\"xml\"><arguments>";
    // For {1, 2} this adds two elements, "number" ones holding 1 and 2, or "string" ones when
    // asStrings is set.
    for (int argument : arguments) request += Element(asStrings ? "string" : "number", std::to_string(argument));
    request += "</arguments></invoke>";
    return Send(request);
}

std::string FlashEvent::CallFunction(const std::string& name, int argument, bool asStrings) {
    return CallFunction(name, std::vector<int>{argument}, asStrings);
}

std::string FlashEvent::CallFunction(const std::string& name, const std::string& argument, bool escape) {
    return CallFunction(name, std::vector<std::string>{argument}, escape);
}

std::string FlashEvent::Send(const std::string& request) {
    DeferredDelete::Frame frame(lifetime_);  // the movie may call back, and a handler delete the window
    IShockwaveFlash* control = GetControl();
    // Starts as a failure, so a missing control is reported through showError just like a call the
    // player refuses.
    HRESULT hr = E_FAIL;
    BSTR answer = nullptr;
    if (control) {
        CComBSTR text;
        text.Attach(BstrOf(request));
        hr = control->CallFunction(text, &answer);
    }
    if (FAILED(hr)) {
        SysFreeString(answer);
        auto showError = FlashHooks().showError;
        if (showError) showError(addins_flash::AnsiOfUtf8("调用flash方法失败:") + request);
        return std::string();
    }
    // Parsed before the answer is freed, as the BSTR belongs to this method and is read in place.
    std::string result = ParseReturnValue(answer);
    SysFreeString(answer);
    return result;
}

void FlashEvent::SetReturnValue(const std::string& value, bool escape) {
    IShockwaveFlash* control = GetControl();
    // Without a player there is no call to answer, so the value is dropped with no error shown.
    if (!control) return;
    CComBSTR text;
    text.Attach(BstrOf(Element("string", escape ? EscapeXml(value) : value)));
    control->SetReturnValue(text);
}

void FlashEvent::SetReturnValue(int value, bool asString) {
    IShockwaveFlash* control = GetControl();
    if (!control) return;
    CComBSTR text;
    text.Attach(BstrOf(Element(asString ? "string" : "number", std::to_string(value))));
    control->SetReturnValue(text);
}

std::string FlashEvent::ParseReturnValue(BSTR answer) {
    qflash::XmlElement root;
    if (!ReadXml(answer, &root)) return std::string();
    return addins_flash::TakeAnsiOfUtf8(FirstChildText(root));
}

LRESULT FlashEvent::DispatchWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    LRESULT result = 0;
    auto it = messageHandlers.find(message);
    if (it != messageHandlers.end() && it->second) {
        // The copy also keeps a running handler's captured state alive if it removes its own
        // entry.
        MessageHandler handler = it->second;
        result = handler(window, message, wParam, lParam, handled);
    }
    // Clearing comes after the lookup, so a WM_DESTROY handler still gets its turn. Later events
    // find empty handlers, and whatever the handlers had captured is released with them.
    if (message == WM_DESTROY) {
        messageHandlers.clear();
        flashCallHandler = nullptr;
        fsCommandHandler = nullptr;
        progressHandler = nullptr;
        readyStateHandler = nullptr;
    }
    if (message == WM_RBUTTONDOWN) handled = TRUE;  // the movie never sees a right-button press
    return result;
}
