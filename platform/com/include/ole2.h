#pragma once
// OLE's functions: initialisation, embedding helpers and drawing (library platform_com), and the clipboard and
// drag-and-drop functions (implemented by platform_ui, which owns the clipboard and the input).

#include "objbase.h"
#include "oleidl.h"

// OleInitialize initialises COM for the thread as a single-threaded apartment (S_FALSE when it already was);
// each successful call is paired with OleUninitialize.
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();
// Marks an embedded object as contained in its container. Objects here never run as separate servers, so there
// is nothing to change: S_OK for any object, E_INVALIDARG for none.
HRESULT OleSetContainedObject(LPUNKNOWN pUnknown, BOOL fContained);
// Creates an in-process object of the class for embedding: REGDB_E_CLASSNOTREG when the class is unknown. The
// client site is set (first when the object asks for it through OLEMISC_SETCLIENTSITEFIRST), and the object is
// initialised through IPersistStreamInit::InitNew when it offers it. The storage is not used.
HRESULT OleCreate(REFCLSID rclsid, REFIID riid, DWORD renderopt, LPFORMATETC pFormatEtc, LPOLECLIENTSITE pClientSite,
                  LPSTORAGE pStg, LPVOID* ppvObj);
// Draws the object through its IViewObject into the DC within the bounds (E_NOINTERFACE without a view, and
// E_INVALIDARG for no object or no bounds).
HRESULT OleDraw(LPUNKNOWN pUnknown, DWORD dwAspect, HDC hdcDraw, LPCRECT lprcBounds);
// The OLEMISC_ bits a class registers for an aspect: HKCR\CLSID\{clsid}\MiscStatus\<aspect>, else the MiscStatus
// key's default value, else 0. REGDB_E_CLASSNOTREG (and 0) for a class without a key.
HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD dwAspect, DWORD* pdwStatus);

// The clipboard and drag and drop (platform_ui). OleSetClipboard renders every format the object offers onto the
// clipboard at once and keeps the object (with a reference) for OleGetClipboard and OleIsCurrentClipboard until the
// clipboard changes or OleFlushClipboard; null empties the clipboard. OleGetClipboard otherwise hands out a data
// object over the clipboard's content. RegisterDragDrop keeps a reference to the target until RevokeDragDrop or the
// window's destruction. DoDragDrop runs the drag in this process: the target under the pointer is the nearest
// window, or ancestor, with a registered target; the effect the source gets is within dwOKEffects.
#define DV_E_TYMED (static_cast<HRESULT>(0x80040069L))
#define DV_E_CLIPFORMAT (static_cast<HRESULT>(0x8004006AL))
#define DATA_S_SAMEFORMATETC (static_cast<HRESULT>(0x00040130L))
#define CLIPBRD_E_CANT_OPEN (static_cast<HRESULT>(0x800401D0L))
#define CLIPBRD_E_CANT_EMPTY (static_cast<HRESULT>(0x800401D1L))
#define CLIPBRD_E_CANT_SET (static_cast<HRESULT>(0x800401D2L))
#define CLIPBRD_E_BAD_DATA (static_cast<HRESULT>(0x800401D3L))
#define CLIPBRD_E_CANT_CLOSE (static_cast<HRESULT>(0x800401D4L))
HRESULT OleSetClipboard(LPDATAOBJECT pDataObj);
HRESULT OleGetClipboard(LPDATAOBJECT* ppDataObj);
HRESULT OleFlushClipboard();
HRESULT OleIsCurrentClipboard(LPDATAOBJECT pDataObj);
HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
HRESULT RevokeDragDrop(HWND hwnd);
HRESULT DoDragDrop(LPDATAOBJECT pDataObj, LPDROPSOURCE pDropSource, DWORD dwOKEffects, LPDWORD pdwEffect);
void ReleaseStgMedium(LPSTGMEDIUM pmedium);
HANDLE OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT uiFlags);
