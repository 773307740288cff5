#pragma once
// The shell link (shortcut) class. On this system a shortcut is a Desktop Entry file: IPersistFile::Save writes
// "[Desktop Entry]" with Type=Application, Name (the description, else the file's stem), Exec (the path, quoted
// as the Desktop Entry rules ask) and Path (the working directory), so a link saved into the autostart folder
// starts its program at login. The class is served in process once RegisterShellLinkClass has run.

#include "objidl.h"

// Objects that save themselves to a file (IPersist is in objidl.h). Only the calls our code makes are declared.
struct IPersistFile : IPersist {
  static constexpr IID uuid = quillo::com::MakeGuid("0000010B-0000-0000-C000-000000000046");
  using base_interface = IPersist;

  // Writes the object to the file; a complete new file replaces an old one. fRemember is accepted and ignored.
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
};
typedef IPersistFile* LPPERSISTFILE;

inline constexpr IID IID_IPersistFile = IPersistFile::uuid;

struct IShellLinkW : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("000214F9-0000-0000-C000-000000000046");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) = 0;
};

inline constexpr IID IID_IShellLinkW = IShellLinkW::uuid;
inline constexpr CLSID CLSID_ShellLink = quillo::com::MakeGuid("00021401-0000-0000-C000-000000000046");

namespace quillo::com {
// Serves CLSID_ShellLink in this process (a stand-in's own call); a program that makes shortcuts calls it once.
void RegisterShellLinkClass();
}  // namespace quillo::com

// The shell's drag-image helper for drop targets (CLSID_DragDropHelper, served in process by platform_ui). No drag
// image is drawn here: the calls are accepted and recorded (qwin32ui.h, DragHelperCalls).
struct IDropTargetHelper : IUnknown {
  static constexpr IID uuid = quillo::com::MakeGuid("4657278B-411B-11D2-839A-00C04FD918D0");
  using base_interface = IUnknown;

  virtual HRESULT STDMETHODCALLTYPE DragEnter(HWND hwndTarget, IDataObject* pDataObject, POINT* ppt,
                                              DWORD dwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE DragLeave() = 0;
  virtual HRESULT STDMETHODCALLTYPE DragOver(POINT* ppt, DWORD dwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE Drop(IDataObject* pDataObject, POINT* ppt, DWORD dwEffect) = 0;
  virtual HRESULT STDMETHODCALLTYPE Show(BOOL fShow) = 0;
};
inline constexpr IID IID_IDropTargetHelper = IDropTargetHelper::uuid;
inline constexpr CLSID CLSID_DragDropHelper = quillo::com::MakeGuid("4657278A-411B-11D2-839A-00C04FD918D0");
