// The main of every test executable: the process gets its own home, configuration, data, cache, runtime and
// temporary folders before the first test runs, so a test never touches the user's folders, a client that is
// running or another test run on the same machine. The programs a test starts inherit them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/PrivateHome.h"

int main(int argc, char** argv) {
    quillo::test::UsePrivateHome();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
