#pragma once
// What the in-process servers of the application (the client control, gifview, the add-ins) write into HKCR
// besides the class and its ProgIDs, as servers made with ATL's wizards do: an apartment-threaded class, a named
// AppID that the module's file name points at, and the class's AppID value, Programmable mark and TypeLib key.

#include "qcom.h"

#include <string>

namespace quillo::com {

// An apartment-threaded class served by the shared library that holds `moduleAddress`.
ServerRegistration ApartmentServer(REFCLSID clsid, std::wstring progId, std::wstring versionIndependentProgId,
                                   std::wstring description, const void* moduleAddress);

// HKCR\AppID\{appId} named `appName`, HKCR\AppID\<appName>.DLL whose value AppID names it, and under
// HKCR\CLSID\{clsid} the value AppID, the empty key Programmable and the key TypeLib holding the LIBID.
bool WriteAppIdKeys(REFCLSID clsid, REFGUID appId, const std::wstring& appName, REFGUID libId);

}  // namespace quillo::com
