// The one QApplication of gifview's UI test program, with the Qt backend attached.
#include "tests/support/QtUiEnvironment.h"

namespace {
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new quillo::test::QtUiEnvironment);
}  // namespace
