// CAdminDeclarationDlg: the declaration shown when the user has been made owner or administrator of a group: the
// new role and the group service agreement. The group root keeps the last one and shows it unasked. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "QuilloPAx/UI/disclaimer_page.h"

class CAdminDeclarationDlg : public disclaimer_page {
public:
    // Builds the window (not shown) with the declaration of the identity (1 owner, 2 administrator).
    void Show(const std::wstring& number, const std::wstring& name, uint8_t identity);
    void SetDeclaration(const std::wstring& number, const std::wstring& name, uint8_t identity);
};
