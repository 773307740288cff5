/*
 * Answers the service's demand for a verification code during logon. SetRequest copies the demand,
 * then ShowCodeDialog runs a modal dialog whose picture arrives later through GetPicCodeCallback,
 * and the outcome goes back through OnOk or as a cancellation. The request, the picture and the
 * pointer to the running dialog are kept in the singleton, because the callback and the refresh
 * handler carry no context of their own.
 */
#include "QuilloPAx/Main/CertiCode.h"

#include <gdiplus.h>

#include "QuilloPAx/Main/Login.h"
#include "QuilloPAx/Main/QuilloMain.h"
#include "QuilloPAx/Main/util/ZQLog.h"
#include "QuilloPAx/UI/MsgBox.h"
#include "QuilloPAx/UI/UiUtil.h"

namespace {

std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// A bitmap of the decoded picture; null when the bytes are no picture.
HBITMAP DecodePicture(const uint8_t* bytes, int32_t size) {
    if (bytes == nullptr || size <= 0) return nullptr;
    std::shared_ptr<Gdiplus::Image> image = Util::LoadImageFromMemory(bytes, static_cast<size_t>(size));
    if (!image || image->GetWidth() == 0 || image->GetHeight() == 0) return nullptr;
    Gdiplus::Bitmap bitmap(static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
    {
        // The inner scope destroys the Graphics, and so completes its drawing, before the bitmap
        // is converted.
        Gdiplus::Graphics graphics(&bitmap);
        graphics.DrawImage(image.get(), 0, 0, static_cast<INT>(image->GetWidth()),
                           static_cast<INT>(image->GetHeight()));
    }
    HBITMAP handle = nullptr;
    // Transparent parts are blended onto white. The handle is a new GDI object that the caller has
    // to delete.
    if (bitmap.GetHBITMAP(Gdiplus::Color(255, 255, 255), &handle) != Gdiplus::Ok) return nullptr;
    return handle;
}

}  // namespace

CertiCode::~CertiCode() {
    if (m_picture) DeleteObject(m_picture);
}

void CertiCode::SetRequest(const _ZqCertificateCodeArgs* request) {
    m_requestId = request->requestId;
    m_kind = request->kind;
    m_algorithm = Text(request->algorithm);
    m_text = Text(request->text);
    m_tips = Text(request->tips);
    m_retry = request->retry;
    m_referUrl = Text(request->referUrl);
}

void CertiCode::ShowCodeDialog() {
    if (m_dialog) {
        // One dialog over one edit: a new request while it runs gives it the new prompt, tip and picture.
        m_dialog->set_prompt(m_text);
        m_dialog->set_tip(m_tips);
        GetPicCode();
        return;
    }
    checkbox_dlg dialog;
    // The dialog lives on this stack frame, so the pointer must be cleared before returning. While
    // run_modal pumps messages, a second request can re-enter this method and takes the branch
    // above.
    m_dialog = &dialog;
    dialog.create(CQuilloMain::Instance().GetMainWnd());
    dialog.set_prompt(m_text);
    dialog.set_tip(m_tips);
    checkbox_dlg::set_refresh_handler([] { CertiCode::Instance().GetPicCode(); });
    GetPicCode();
    const int result = dialog.run_modal();
    checkbox_dlg::set_refresh_handler(nullptr);
    m_dialog = nullptr;
    if (result == 1) {
        OnOk(dialog.get_text());
    } else {
        // Reads the request id after the dialog has closed, so if a newer request replaced the
        // first one meanwhile, the newer one is answered.
        ZqCancelCertificateCode(Login::Instance().GetAgent(), m_requestId);
    }
}

int32_t CertiCode::GetPicCode() {
    ZQLOG_TRACE(L"GetPicCode");
    _ZqAsyncArgs args{Login::Instance().GetAgent(), 0, 0};
    return ZqNavGetPicCode(args, m_algorithm.c_str(), &CertiCode::GetPicCodeCallback);
}

void CertiCode::GetPicCodeCallback(_ZqAsyncArgs args, _ZqPicCode code) {
    if (args.result != 0) {
        ZQLOG_WARNING(L"Get Picture Error!");
        return;
    }
    CertiCode::Instance().SetPicture(DecodePicture(code.picture, code.size), Text(code.id));
}

void CertiCode::SetPicture(HBITMAP picture, const std::wstring& id) {
    m_pictureId = id;
    if (picture == nullptr) return;
    // The dialog gets the new bitmap before the old one is deleted, so it isn't left with a dead
    // handle.
    if (m_dialog && m_dialog->get_window() && IsWindow(m_dialog->get_window()->get_hwnd()))
        m_dialog->set_picture(picture);
    if (m_picture) DeleteObject(m_picture);
    m_picture = picture;
}

void CertiCode::OnOk(const std::wstring& code) {
    // The typed code is a secret of the logon: it is sent, never logged.
    ZQLOG_MESSAGE(L"Input Certificate Code.");
    // Only the low byte of the kind is sent: 0x0102 would go out as 2.
    ZqInputCertificateCode(Login::Instance().GetAgent(), m_requestId, m_kind & 0xFF, m_algorithm.c_str(),
                           m_pictureId.c_str(), code.c_str());
}
