// The base of the ATL stand-in: the module object (_AtlBaseModule) whose instance is the module the code is linked
// into, the assertion and trace macros, and the COM smart pointers. ATL names live in namespace ATL and are usable
// unqualified, as in the original library.
#pragma once

#include <cassert>

#include <atlcomcli.h>
#include <windows.h>

#include "qatl.h"

#ifndef ATLASSERT
#define ATLASSERT(expr) assert(expr)
#endif
#define ATLVERIFY(expr) ((void)(expr))
#define ATLTRACE(...) ((void)0)
#define ATLTRACE2(...) ((void)0)
#define ATL_NO_VTABLE

namespace ATL {

// The module of the code that uses it: the program, or the shared library this header was compiled into. Dialog
// templates and resources are registered under this module.
class CAtlBaseModule {
public:
    explicit CAtlBaseModule(const void* anchor) noexcept : anchor_(anchor) {}
    HINSTANCE GetModuleInstance() const { return Instance(); }
    HINSTANCE GetResourceInstance() const { return Instance(); }

private:
    HINSTANCE Instance() const {
        if (!module_) module_ = qatl::ModuleOfAddress(anchor_);
        return module_;
    }
    const void* anchor_;
    mutable HINSTANCE module_ = nullptr;
};

// One per translation unit, each naming its own module by an address of internal linkage.
namespace {
[[maybe_unused]] const char qatlModuleAnchor = 0;
[[maybe_unused]] CAtlBaseModule _AtlBaseModule(&qatlModuleAnchor);
}  // namespace

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
