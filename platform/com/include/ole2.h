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
// Draws the object through its IViewObject into the DC within the bounds (E_NOINTERFACE without a view, and
// E_INVALIDARG for no object or no bounds).
HRESULT OleDraw(LPUNKNOWN pUnknown, DWORD dwAspect, HDC hdcDraw, LPCRECT lprcBounds);

// The clipboard and drag and drop (platform_ui).
HRESULT OleSetClipboard(LPDATAOBJECT pDataObj);
HRESULT OleGetClipboard(LPDATAOBJECT* ppDataObj);
HRESULT OleFlushClipboard();
HRESULT OleIsCurrentClipboard(LPDATAOBJECT pDataObj);
HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
HRESULT RevokeDragDrop(HWND hwnd);
HRESULT DoDragDrop(LPDATAOBJECT pDataObj, LPDROPSOURCE pDropSource, DWORD dwOKEffects, LPDWORD pdwEffect);
void ReleaseStgMedium(LPSTGMEDIUM pmedium);
HANDLE OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT uiFlags);
