// GUID for code that does not link the COM stand-in (zqlib): the same record as <guiddef.h>, which is used
// instead wherever the COM stand-in's headers are on the include path, so a program sees one GUID type.
#pragma once

#if __has_include(<guiddef.h>)
#include <guiddef.h>
#else
#include <cstdint>

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
#endif
