#pragma once
// Identity of the scene test server's class and of the interface through which it registers its scene, named
// "server.scene", on a player it is handed.

#include <unknwn.h>

inline constexpr CLSID CLSID_SceneInstaller = quillo::com::MakeGuid("5B7D2E40-1C3A-4F8E-A6B9-3D0E7F1C2A51");

struct ISceneInstaller : IUnknown {
    static constexpr IID uuid = quillo::com::MakeGuid("5B7D2E41-1C3A-4F8E-A6B9-3D0E7F1C2A51");
    using base_interface = IUnknown;
    virtual HRESULT STDMETHODCALLTYPE Install(IUnknown* player) = 0;
};
