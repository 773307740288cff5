#pragma once
// Identity of the test server's class and event interface.

#include <guiddef.h>

inline constexpr CLSID CLSID_TestCalculator = quillo::com::MakeGuid("3D0B5E8A-2C41-4F6B-9E8D-5A7C1B2E4F60");
inline constexpr IID DIID_ICalculatorEvents = quillo::com::MakeGuid("3D0B5E8B-2C41-4F6B-9E8D-5A7C1B2E4F60");
