// The GUID record. <guiddef.h> of the COM stand-in builds on it, and code that does not link the stand-in
// (zqlib) includes it alone, so a program sees one GUID type.
#pragma once

#include <cstdint>

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
