/*
 * Creates a uniquely named folder on the first call, points the per-user environment variables at
 * subfolders of it and registers its removal at exit. Call it before other threads run, as setenv
 * is not synchronised with readers of the environment.
 */
#include "tests/support/PrivateHome.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace quillo::test {

namespace {
// Kept on the heap so it outlives the exit handler that removes the folder.
const std::string* MakeHome() {
  char pattern[] = "/tmp/quillo-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  auto* root = new std::string(pattern);
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
      {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
      {"TMPDIR", "tmp"},
  };
  for (const auto& [variable, sub] : folders) {
    const std::string path = *root + "/" + sub;
    mkdir(path.c_str(), 0700);
    setenv(variable, path.c_str(), 1);
  }
  std::atexit([] {
    // With an error code a failed removal is ignored; an exception leaving an exit handler would
    // terminate the process.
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
