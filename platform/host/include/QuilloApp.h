#pragma once
// The client executable's application object, as the add-ins and the link handler call it. Every interface is
// dual: its methods are also reachable through IDispatch::Invoke by the DISPID given with each method (the
// method's slot), which is how calls from other processes travel. Out parameters travel as by-reference
// arguments in the order of the method's parameters.

#include <objbase.h>

inline constexpr CLSID CLSID_QuilloApplication = quillo::com::MakeGuid("C5C1A453-DFBA-44F9-8416-CF9573547437");

struct IQuilloAppViews;
struct IQuilloConversations;

struct eQuilloApp : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("60D32793-CAE3-48D0-9762-5A62AF21F795");
  using base_interface = IDispatch;
  enum : DISPID {
    DISPID_GetViews = 7,
    DISPID_GetService = 8,
    DISPID_ExecuteCommand = 16,
    DISPID_GetUserInfo = 17,
    DISPID_GetDataFolder = 19,
    DISPID_WaitReady = 20,
  };
  virtual HRESULT STDMETHODCALLTYPE GetViews(IQuilloAppViews** views) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetService(IQuilloConversations** conversations) = 0;
  // "AddinUnloadSelf" with the add-in's identity as context unloads that add-in; "GetSSO" answers the
  // single-sign-on text in the first out value.
  virtual HRESULT STDMETHODCALLTYPE ExecuteCommand(VARIANT command, VARIANT context, VARIANT* out1,
                                                   VARIANT* out2) = 0;
  // XML whose document element carries the signed-in user's id in the attribute QuilloID.
  virtual HRESULT STDMETHODCALLTYPE GetUserInfo(LONG which, BSTR* info) = 0;
  // The folder (no trailing separator) where an add-in keeps its files.
  virtual HRESULT STDMETHODCALLTYPE GetDataFolder(BSTR addinIdentity, BSTR* folder) = 0;
  // Nonzero once the client can serve requests.
  virtual HRESULT STDMETHODCALLTYPE WaitReady(VARIANT_BOOL wait, VARIANT_BOOL* ready) = 0;
};

struct IQuilloAppViews : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("654CAF85-8A57-4F68-A309-97234DAC90AB");
  using base_interface = IDispatch;
  enum : DISPID {
    DISPID_OpenUserView = 8,
    DISPID_GetSendButtonState = 13,
  };
  virtual HRESULT STDMETHODCALLTYPE OpenUserView(BSTR userId, VARIANT_BOOL show) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSendButtonState(BSTR userId, VARIANT_BOOL* shown) = 0;
};

struct IQuilloConversations : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("B2121EAB-DD9A-4E98-9F3D-916EA37CD1B6");
  using base_interface = IDispatch;
  enum : DISPID {
    DISPID_OpenConversation = 16,
  };
  virtual HRESULT STDMETHODCALLTYPE OpenConversation(BSTR id, BSTR text, LONG a, LONG b, LONG c, BSTR kind) = 0;
};

// What every add-in object offers its host. The host calls Load once with its application object and the add-in's
// identity, Activate to raise the add-in's main window, and Unload before it releases the add-in (also when the
// add-in asks for it with "AddinUnloadSelf"). The LONG and the last VARIANT arguments carry nothing the add-ins read.
struct IEQuilloAddinModule : IDispatch {
  static constexpr IID uuid = quillo::com::MakeGuid("7A1E4AA7-5037-44A5-B642-AA12EB818E7A");
  using base_interface = IDispatch;
  enum : DISPID {
    DISPID_Load = 7,
    DISPID_Unload = 8,
    DISPID_Activate = 9,
    DISPID_Notify = 10,
  };
  virtual HRESULT STDMETHODCALLTYPE Load(IUnknown* host, LONG flags, VARIANT identity, VARIANT reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unload(LONG flags, VARIANT reserved1, VARIANT reserved2) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG code) = 0;
};

inline constexpr IID IID_eQuilloApp = eQuilloApp::uuid;
inline constexpr IID IID_IEQuilloAddinModule = IEQuilloAddinModule::uuid;
inline constexpr IID IID_IQuilloAppViews = IQuilloAppViews::uuid;
inline constexpr IID IID_IQuilloConversations = IQuilloConversations::uuid;
