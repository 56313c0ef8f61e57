/*
 * Swaps two environment variables for the life of an object; they belong to the whole process, so
 * objects that overlap must go in reverse order of creation.
 */
#include "brenmoor_testing/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace brenmoor_testing {

namespace {
// The result tells an unset variable from one set to an empty text, which must be restored
// differently.
bool readEnv(const char* name, std::string& out) {
  const char* v = std::getenv(name);
  if (!v) return false;
  out = v;
  return true;
}
void restoreEnv(const char* name, bool had, const std::string& value) {
  if (had)
    ::setenv(name, value.c_str(), 1);
  else
    ::unsetenv(name);
}
}  // namespace

TempRoot::TempRoot() {
  std::string templ = (std::filesystem::temp_directory_path() / "brenmoor-test-XXXXXX").string();
  // Replaces the X's in place, so templ then holds the real path.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  hadRoot_ = readEnv("BRENMOOR_ROOT", previousRoot_);
  hadRegistry_ = readEnv("BRENMOOR_REGISTRY", previousRegistry_);
  ::setenv("BRENMOOR_ROOT", path_.c_str(), 1);
  ::unsetenv("BRENMOOR_REGISTRY");
}

TempRoot::~TempRoot() {
  restoreEnv("BRENMOOR_ROOT", hadRoot_, previousRoot_);
  restoreEnv("BRENMOOR_REGISTRY", hadRegistry_, previousRegistry_);
  // With an error code, remove_all reports a failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace brenmoor_testing
