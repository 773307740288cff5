#pragma once
// Carrying IDispatch calls to class objects published by other processes of the same user (internal to the
// run time; CoRegisterClassObject and CoGetClassObject use it).

#include <objbase.h>
#include <qcom.h>

#include <memory>
#include <string>

namespace quillo::com::remote {

// A class object offered to other processes while this lives: a listening socket in the user's private
// endpoint folder and a thread per client connection. Calls from other processes run on those threads, one at
// a time per publication.
class Publication {
 public:
  virtual ~Publication() = default;
};

HRESULT PublishClassObject(REFCLSID clsid, IClassFactory* factory, std::unique_ptr<Publication>* out);
// REGDB_E_CLASSNOTREG when no process of this user publishes the class.
HRESULT GetRemoteClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Text conversions for paths and the wire.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace quillo::com::remote
