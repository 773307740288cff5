// The rich text and portraits module the control shell calls: the image store's life and the core's portrait
// events, handed to the portrait controller. Registered by RegisterUiModules.
#pragma once

#include "QuilloPAx/Main/UiModules.h"

class CRichTextModule : public UiModules::IRichTextModule {
public:
    void CreateImages() override;
    void DeleteImages() override;
    void OnMyPortraitChanged(const _ZqPortraitChangedArgs* args) override;
    void OnContactPortraitChanged(const _ZqPortraitChangedArgs* args) override;
    void OnContactsInfoChanged(int32_t count, const _ZqContactsInfoItem* items) override;
    void OnGroupPortraitChanged(const std::wstring& address, const _ZqPGroupPortraitArgs* args) override;
    void OnGroupPortraitNeeded(int32_t group) override;
    PortraitFile SavePortraitBmp(int32_t contact, const std::wstring& path) override;
};

CRichTextModule& RichTextModule();
