#pragma once
// Base types and result codes of the COM stand-in (library platform_com). Integer types, handles and HRESULT
// come from the Windows stand-in; this header adds what only COM and Automation use.

#include <windef.h>
#include <winerror.h>

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE

// Records in the form the OLE interfaces spell them (32-bit fields on every platform).
typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;
typedef struct _RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *PRECTL, *LPRECTL;
typedef const RECTL* LPCRECTL;
typedef SIZE SIZEL, *PSIZEL, *LPSIZEL;

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
#define OLESTR(s) L##s

// Automation text: a length-prefixed wide string from SysAllocString; a null BSTR is the empty text.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef LONG SCODE;
typedef double DATE;
typedef uint16_t VARTYPE;

// Server contexts of CoCreateInstance and CoRegisterClassObject.
enum tagCLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum tagREGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
};

enum tagCOINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
};

// Result codes that only COM and Automation report.
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0L))
#define CO_E_CLASSSTRING (static_cast<HRESULT>(0x800401F3L))
#define CO_E_DLLNOTFOUND (static_cast<HRESULT>(0x800401F8L))
#define CO_E_ERRORINDLL (static_cast<HRESULT>(0x800401F9L))
#define CO_E_OBJNOTCONNECTED (static_cast<HRESULT>(0x800401FDL))
#define CO_E_SERVER_EXEC_FAILURE (static_cast<HRESULT>(0x80080005L))
#define MK_E_UNAVAILABLE (static_cast<HRESULT>(0x800401E3L))
#define RPC_E_SERVERFAULT (static_cast<HRESULT>(0x80010105L))
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106L))
#define RPC_E_DISCONNECTED (static_cast<HRESULT>(0x80010108L))
#define REGDB_E_READREGDB (static_cast<HRESULT>(0x80040150L))
#define REGDB_E_WRITEREGDB (static_cast<HRESULT>(0x80040151L))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154L))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110L))
#define CLASS_E_CLASSNOTAVAILABLE (static_cast<HRESULT>(0x80040111L))
#define CONNECT_E_NOCONNECTION (static_cast<HRESULT>(0x80040200L))
#define CONNECT_E_ADVISELIMIT (static_cast<HRESULT>(0x80040201L))
#define CONNECT_E_CANNOTCONNECT (static_cast<HRESULT>(0x80040202L))
#define SELFREG_E_TYPELIB (static_cast<HRESULT>(0x80040200L))
#define SELFREG_E_CLASS (static_cast<HRESULT>(0x80040201L))
#define DISP_E_UNKNOWNINTERFACE (static_cast<HRESULT>(0x80020001L))
#define DISP_E_MEMBERNOTFOUND (static_cast<HRESULT>(0x80020003L))
#define DISP_E_PARAMNOTFOUND (static_cast<HRESULT>(0x80020004L))
#define DISP_E_TYPEMISMATCH (static_cast<HRESULT>(0x80020005L))
#define DISP_E_UNKNOWNNAME (static_cast<HRESULT>(0x80020006L))
#define DISP_E_NONAMEDARGS (static_cast<HRESULT>(0x80020007L))
#define DISP_E_BADVARTYPE (static_cast<HRESULT>(0x80020008L))
#define DISP_E_EXCEPTION (static_cast<HRESULT>(0x80020009L))
#define DISP_E_OVERFLOW (static_cast<HRESULT>(0x8002000AL))
#define DISP_E_BADINDEX (static_cast<HRESULT>(0x8002000BL))
#define DISP_E_BADPARAMCOUNT (static_cast<HRESULT>(0x8002000EL))
#define DISP_E_PARAMNOTOPTIONAL (static_cast<HRESULT>(0x8002000FL))
#define TYPE_E_ELEMENTNOTFOUND (static_cast<HRESULT>(0x8002802BL))
