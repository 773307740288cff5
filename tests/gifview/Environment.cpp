// The one QGuiApplication of gifview's test program (the images are decoded and drawn by the GDI+ stand-in).
#include "tests/support/QtGuiEnvironment.h"

namespace {
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new quillo::test::QtGuiEnvironment);
}  // namespace
