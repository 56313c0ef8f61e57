// A temporary $BRENMOOR_ROOT for one test: created empty, set in the environment, removed with
// everything in it when the object goes. BRENMOOR_REGISTRY is cleared so that the registry store
// lives in the temporary root too.
#pragma once

#include <string>

namespace brenmoor_testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previousRoot_;
  std::string previousRegistry_;
  bool hadRoot_ = false;
  bool hadRegistry_ = false;
};

}  // namespace brenmoor_testing
