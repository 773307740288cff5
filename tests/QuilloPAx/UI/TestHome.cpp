// Every test of this executable runs with a private home: the base data folder, the log and the registry are its
// own.
#include <gtest/gtest.h>

#include "tests/support/PrivateHome.h"

namespace {

class PrivateHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { quillo::test::UsePrivateHome(); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

}  // namespace
