// The one QApplication and Qt backend of the settings store's test program.
#include "tests/support/QtUiEnvironment.h"

namespace {
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new quillo::test::QtUiEnvironment);
}  // namespace
