/*
 * Holds no state of its own: the portrait events go straight to the shared CPortraitController,
 * and the image calls go to free functions. SavePortraitBmp alone works out a result, asking that
 * controller for a portrait and writing it to disk.
 */
#include "RichTextModule.h"

#include <gdiplus.h>

#include "Images.h"
#include "PaxUiInit.h"
#include "PortraitController.h"

// The :: matters: without it the name would find this method, which would then call itself without
// end.
void CRichTextModule::CreateImages() {
    PaxUi::Init();
    ::CreateImages();
}

void CRichTextModule::DeleteImages() { ::DestroyImages(); }

void CRichTextModule::OnMyPortraitChanged(const _ZqPortraitChangedArgs* args) {
    CPortraitController::Instance().OnMyPortraitChanged(args);
}

void CRichTextModule::OnContactPortraitChanged(const _ZqPortraitChangedArgs* args) {
    CPortraitController::Instance().OnContactPortraitChanged(args);
}

void CRichTextModule::OnContactsInfoChanged(int32_t count, const _ZqContactsInfoItem* items) {
    CPortraitController::Instance().OnContactsInfoChanged(count, items);
}

// The adapter hands on the group's address as the key of its named portrait.
void CRichTextModule::OnGroupPortraitChanged(const std::wstring& address, const _ZqPGroupPortraitArgs*) {
    CPortraitController::Instance().OnGroupPortraitChanged(address);
}

void CRichTextModule::OnGroupPortraitNeeded(int32_t group) { CPortraitController::Instance().OnGroupPortraitNeeded(group); }

// Contact 0 stands for the user, whose portrait counts only when fromCore is set. kNone means
// there was nothing to save and path was not touched; kNotWritten means that Save failed.
CRichTextModule::PortraitFile CRichTextModule::SavePortraitBmp(int32_t contact, const std::wstring& path) {
    CPortraitInfo info;
    if (contact == 0) {
        bool fromCore = false;
        if (!CPortraitController::Instance().GetMyPortrait(&info, &fromCore) || !fromCore) return PortraitFile::kNone;
    } else if (!CPortraitController::Instance().GetContactPortrait(contact, &info)) {
        return PortraitFile::kNone;
    }
    return SUCCEEDED(info.image->Save(path.c_str(), Gdiplus::ImageFormatBMP)) ? PortraitFile::kWritten
                                                                              : PortraitFile::kNotWritten;
}

CRichTextModule& RichTextModule() {
    static CRichTextModule module;
    return module;
}
