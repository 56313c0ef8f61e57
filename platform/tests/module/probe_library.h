// The test library (testlib/probe.cpp) as the module tests use it: its path, its exports, and
// copies of it under names and folders of a test's own.
#pragma once

#include <filesystem>
#include <string>

#include "platform/module.h"

namespace module_test {

inline const std::string kProbePath = BRENMOOR_MODULE_PROBE;
inline const std::string kLoadHostPath = BRENMOOR_MODULE_LOAD_HOST;

using ProbeValueFn = int (*)();
using ProbeMultiplyFn = int (*)(int, int);
using ProbeOwnModuleFn = HMODULE (*)();
using ProbeLoadLibraryFn = HMODULE (*)(LPCWSTR);

// A copy of the probe library at folder/name (the folder is created); its native path.
inline std::string CopyProbe(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  std::filesystem::path target = folder / name;
  std::filesystem::copy_file(kProbePath, target, std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace module_test
