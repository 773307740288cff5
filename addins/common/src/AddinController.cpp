/*
 * Connects an add-in to its host and converts text between the host's UTF-16 and the narrow code
 * pages used elsewhere. Start works through a fixed sequence: keep the identity, obtain the
 * application interface, read the user's id, derive the settings path, then make the window. Each
 * step uses what the earlier ones stored in the public members, and the window code of the derived
 * class can rely on all of them. GetSso and RequestUnload later send commands to the host through
 * the same interface and identity.
 */
#include "AddinController.h"

#include <qwin32names.h>
#include <tinyxml.h>

#include <filesystem>

#include "AddinModule.h"

namespace addins {

namespace {

// User information past this size is not read.
constexpr size_t kMaxUserInfo = 64 * 1024;

// Converts in two passes: the first call only measures, the second fills a buffer of that size.
// Passing the length explicitly keeps embedded nulls and adds no terminator to the result. Empty
// input returns early because the API rejects a length of zero, and a failed measurement gives an
// empty string.
std::string Narrow(UINT codePage, const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Widen(UINT codePage, const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// A null BSTR is a valid empty string in COM, and SysStringLen keeps text beyond an embedded null.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A VARIANT cleared when it goes.
struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    explicit Variant(const wchar_t* text) {
        VariantInit(this);
        vt = VT_BSTR;
        bstrVal = SysAllocString(text);
    }
    ~Variant() { VariantClear(this); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// The value as text; empty when it has none.
std::wstring VariantText(const VARIANT& value) {
    // The conversion goes into a separate variant, so the caller's value keeps its type; the text
    // is copied out before that variant is cleared.
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return {};
    return Text(text.bstrVal);
}

}  // namespace

std::string Ansi(const std::wstring& text) { return Narrow(CP_ACP, text); }
std::wstring WideOfAnsi(const std::string& text) { return Widen(CP_ACP, text); }
std::string Utf8(const std::wstring& text) { return Narrow(CP_UTF8, text); }
std::wstring WideOfUtf8(const std::string& text) { return Widen(CP_UTF8, text); }

bool IsSafeBaseName(const std::wstring& name) { return qwin32::IsPlainName(name); }

// The identity must be a valid empty variant from the start, since both Start and the destructor
// clear it.
AddinController::AddinController(Settings settings) : settings_(settings) { VariantInit(&addinId); }

AddinController::~AddinController() { VariantClear(&addinId); }

void AddinController::ShowError(const std::string&) {}
void AddinController::ReportError(const std::string&, const std::string&) {}

HRESULT AddinController::Start(IUnknown* host, const VARIANT& identity) {
    VariantClear(&addinId);
    VariantCopy(&addinId, &identity);
    // The address of a function linked into the add-in leads to the add-in's own file; the
    // process's main module would be the host's.
    const std::wstring module = quillo::com::ModulePathOf(reinterpret_cast<const void*>(&IsSafeBaseName));
    moduleFolder = Ansi(std::filesystem::path(module).parent_path().wstring());
    if (!host || FAILED(host->QueryInterface(IID_eQuilloApp, reinterpret_cast<void**>(&app))) || !app) {
        app.Release();
        ReportError("Query eQuilloApp Interface Failed.", "");
        return E_NOINTERFACE;
    }
    // The id has to be known before the settings path is built, because per-user settings use it
    // as a folder name.
    ReadUserId();

    CComBSTR identityText(VariantText(addinId).c_str());
    CComBSTR folder;
    if (SUCCEEDED(app->GetDataFolder(identityText, &folder)) && folder.Length() > 0) {
        std::filesystem::path path(Text(folder));
        if (settings_ == Settings::PerUser) {
            // The user id becomes a folder name: only a plain one, so that users never share a file and no id
            // reaches outside the data folder.
            if (!IsSafeBaseName(userId)) return E_FAIL;
            path /= userId;
            // The result is not tested, as the call also fails when the folder is there from an
            // earlier start.
            CreateDirectoryA(Ansi(path.wstring()).c_str(), nullptr);
        }
        // For user id "1001" the path ends in "1001\config.ini" below the data folder; shared
        // settings put config.ini directly in it.
        configPath = Ansi((path / L"config.ini").wstring());
    } else if (settings_ == Settings::PerUser) {
        // Without a data folder, per-user settings stop the start, while shared settings go on
        // with an empty configPath.
        return E_FAIL;
    }
    if (!CreateMainWindow()) return E_FAIL;
    if (HWND main = MainWindow()) BringWindowToTop(main);
    return S_OK;
}

// Both ids are cleared first, so every early return leaves them empty. A refused request ends
// silently; text that is too long or doesn't parse leaves root null and shows the error.
void AddinController::ReadUserId() {
    userId.clear();
    userIdA.clear();
    CComBSTR info;
    if (FAILED(app->GetUserInfo(-1, &info))) return;
    const std::string xml = Narrow(CP_UTF8, Text(info));
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
    // The limit counts UTF-8 bytes, not characters: exactly 65536 bytes are still parsed.
    if (xml.size() <= kMaxUserInfo) {
        document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (!document.Error()) root = document.RootElement();
    }
    if (!root) {
        ShowError("\xBC\xD3\xD4\xD8\xD3\xC3\xBB\xA7\xD0\xC5\xCF\xA2\xD7\xD6\xB7\xFB\xB4\xAE\xCA\xA7\xB0\xDC.");  // 加载用户信息字符串失败.
        return;
    }
    if (const char* id = root->Attribute("QuilloID")) {
        userId = Widen(CP_UTF8, id);
        userIdA = Ansi(userId);
    }
}

std::string AddinController::GetSso() {
    if (!app) return {};
    Variant command(L"GetSSO");
    Variant answer(L"");
    Variant second(L"");
    if (FAILED(app->ExecuteCommand(command, addinId, &answer, &second))) return {};
    return Ansi(VariantText(answer));
}

void AddinController::RequestUnload() {
    // The host may unload the add-in and free unused modules within this call: the module stays until it returns.
    ModuleHold hold;
    // The host may destroy this controller during the command, and app and addinId with it, so the
    // call works on a local reference and a local copy. Locals go in reverse order: the variants
    // and the reference are released while the hold declared above still counts.
    CComPtr<eQuilloApp> host = app;
    if (!host) return;
    Variant identity;
    VariantCopy(&identity, &addinId);
    Variant command(L"AddinUnloadSelf");
    Variant out1, out2;
    host->ExecuteCommand(command, identity, &out1, &out2);
}

}  // namespace addins
