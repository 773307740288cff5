// CertiCode shows the verification-code dialog when the service asks for a picture code during logon: it fetches
// the picture, shows it with the service's prompt and tip, and sends the typed code or cancels the request. A
// request that arrives while the dialog runs updates that dialog. UI thread.
#pragma once

#include <windows.h>

#include <zqlib/zqlib.h>

#include <cstdint>
#include <string>

#include "QuilloPAx/Main/util/Singleton.h"

class checkbox_dlg;

class CertiCode : public Singleton<CertiCode> {
public:
    ~CertiCode() override;

    // Keeps the request (slot 13's record, copied).
    void SetRequest(const _ZqCertificateCodeArgs* request);
    // Runs the dialog for the kept request, or updates the one running. Posted by the core callback adapter.
    void ShowCodeDialog();
    int32_t GetPicCode();
    static void GetPicCodeCallback(_ZqAsyncArgs args, _ZqPicCode code);
    // Takes the bitmap (freed when replaced or at exit) and shows it when the dialog is up.
    void SetPicture(HBITMAP picture, const std::wstring& id);
    void OnOk(const std::wstring& code);

    bool IsDialogShown() const { return m_dialog != nullptr; }
    int32_t GetRequestId() const { return m_requestId; }

private:
    friend class Singleton<CertiCode>;
    CertiCode() = default;

    checkbox_dlg* m_dialog = nullptr;
    std::wstring m_pictureId;
    int32_t m_requestId = 0;
    int32_t m_kind = 0;
    std::wstring m_algorithm;
    std::wstring m_text;
    std::wstring m_tips;
    int32_t m_retry = 0;
    std::wstring m_referUrl;
    HBITMAP m_picture = nullptr;
};
