#include "tests/support/PrivateHome.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace quillo::test {

namespace {
// Kept on the heap so it outlives the exit handler that removes the folder.
const std::string* MakeHome() {
  char pattern[] = "/tmp/quillo-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  auto* root = new std::string(pattern);
  for (const char* sub : {"config", "data", "runtime"}) mkdir((*root + "/" + sub).c_str(), 0700);
  setenv("XDG_CONFIG_HOME", (*root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (*root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (*root + "/runtime").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(UsePrivateHome(), ec);
  });
  return root;
}
}  // namespace

const std::string& UsePrivateHome() {
  static const std::string* home = MakeHome();
  return *home;
}

}  // namespace quillo::test
