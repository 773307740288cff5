// OLE initialisation, containment and drawing over the COM run time.
#include "ole2.h"

HRESULT OleInitialize(LPVOID) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void OleUninitialize() { CoUninitialize(); }

HRESULT OleSetContainedObject(LPUNKNOWN pUnknown, BOOL) { return pUnknown ? S_OK : E_INVALIDARG; }

HRESULT OleDraw(LPUNKNOWN pUnknown, DWORD dwAspect, HDC hdcDraw, LPCRECT lprcBounds) {
  if (!pUnknown || !lprcBounds) return E_INVALIDARG;
  IViewObject* view = nullptr;
  const HRESULT hr = pUnknown->QueryInterface(&view);
  if (FAILED(hr) || !view) return FAILED(hr) ? hr : E_NOINTERFACE;
  const RECTL bounds{lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom};
  const HRESULT drawn = view->Draw(dwAspect, -1, nullptr, nullptr, nullptr, hdcDraw, &bounds, nullptr, nullptr, 0);
  view->Release();
  return drawn;
}
