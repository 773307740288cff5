#include "QuilloPAx/biz/Cluster/AdminDeclarationDlg.h"

#include "QuilloPAx/Main/util/HostFolders.h"
#include "QuilloPAx/Main/util/ZQLog.h"

void CAdminDeclarationDlg::Show(const std::wstring& number, const std::wstring& name, uint8_t identity) {
    if (Create(Util::ResolveInstallPath(L"theme"), Util::ResolveInstallPath(L"theme/config/disclaimer.xml")) != 0) {
        ZQLOG_WARNING(L"declaration window not made");
        return;
    }
    SetDeclaration(number, name, identity);
}

void CAdminDeclarationDlg::SetDeclaration(const std::wstring& number, const std::wstring& name, uint8_t identity) {
    if (identity == 1)
        SetText(L"您被指定为群（" + number + L"）" + name + L"的超级管理员！");
    else if (identity == 2)
        SetText(L"您被指定为群（" + number + L"）" + name + L"的管理员！");
    else
        SetText(L"（" + number + L"）" + name);
}
