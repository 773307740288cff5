/*
 * Ties COM references and BSTR allocations to the lifetime of C++ objects. Copying takes a second
 * reference or string, while moving hands over the existing one and leaves the source null. Attach
 * and Detach pass ownership in and out without AddRef or a copy. Null is a valid state of both
 * holders.
 */
#pragma once
// Owning holders for interface pointers and BSTRs.

#include "oleauto.h"

#include <memory>
#include <string>
#include <utility>

// Holds one reference to an interface; copies AddRef, destruction releases.
template <class T>
class CComPtr {
 public:
  CComPtr() noexcept = default;
  // The caller keeps its own reference; one that should be handed over goes through Attach.
  CComPtr(T* lp) noexcept : p(lp) {  // NOLINT: implicit as in the platform's holder
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* lp) noexcept {
    // AddRef comes first for self-assignment: a count of 1 goes to 2 and back, where releasing
    // first would destroy the object.
    if (lp) lp->AddRef();
    Release();
    p = lp;
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    // addressof is needed because the overloaded & yields the address of p.
    if (this != std::addressof(other)) {
      Release();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }

  T* operator->() const noexcept { return p; }
  operator T*() const noexcept { return p; }  // NOLINT
  // Address of the raw pointer, for out parameters; the holder must be empty.
  T** operator&() noexcept { return &p; }

  void Release() noexcept {
    // p is null before the call, so code run by the object's destruction does not find the old
    // pointer here.
    if (T* old = std::exchange(p, nullptr)) old->Release();
  }
  void Attach(T* lp) noexcept {
    Release();
    p = lp;
  }
  T* Detach() noexcept { return std::exchange(p, nullptr); }
  // The caller must release what it gets; an empty holder gives null and S_OK.
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** out) const noexcept {
    // An empty holder fails here without writing out.
    if (!p) return E_POINTER;
    return p->QueryInterface(Q::uuid, reinterpret_cast<void**>(out));
  }

  T* p = nullptr;
};

// Owns one BSTR; a null one reads as the empty text.
class CComBSTR {
 public:
  CComBSTR() noexcept = default;
  CComBSTR(const OLECHAR* text) : m_str(text ? SysAllocString(text) : nullptr) {}  // NOLINT
  // The explicit length keeps embedded nulls, which the constructor above stops at.
  CComBSTR(const std::wstring& text) : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}  // NOLINT
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const CComBSTR& other) {
    // Without this test the text would be freed before being copied.
    if (this != std::addressof(other)) {
      SysFreeString(m_str);
      m_str = other.Copy();
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) {
      SysFreeString(m_str);
      m_str = std::exchange(other.m_str, nullptr);
    }
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }  // NOLINT
  // Does not free the present string, so call Empty before using it for an out parameter.
  BSTR* operator&() noexcept { return &m_str; }
  UINT Length() const noexcept { return SysStringLen(m_str); }
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
  BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
  void Attach(BSTR s) noexcept {
    SysFreeString(m_str);
    m_str = s;
  }
  void Empty() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  std::wstring str() const { return m_str ? std::wstring(m_str, SysStringLen(m_str)) : std::wstring(); }

  BSTR m_str = nullptr;
};
