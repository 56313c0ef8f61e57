// A provider library as TAPI holds it: loaded by path, its TSPI functions found by name.
//
// Names are looked up through the platform's GetProcAddress, so a stdcall-decorated name
// ("_TSPI_lineGetAgentCaps@16", "_GetTraceLevel@0") finds the library's '$' spelling.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tapihost {

class ProviderModule {
 public:
  // nullptr and a reason in *error when the library does not load. From the first load on, the
  // process names itself like TAPI's service process (GetModuleFileName of the program ends in
  // "\TAPISRV.EXE"), as a provider expects of the process that loads it.
  static std::unique_ptr<ProviderModule> Load(const std::string& nativePath, std::string* error);
  ~ProviderModule();
  ProviderModule(const ProviderModule&) = delete;
  ProviderModule& operator=(const ProviderModule&) = delete;

  // The export under that name, typed as Fn (a function type, e.g. decltype(TSPI_lineOpen));
  // nullptr when the library does not export it.
  template <class Fn>
  Fn* Find(const char* name) const {
    return reinterpret_cast<Fn*>(FindAddress(name));
  }

  // The TSPI functions (and the decorated agent and trace functions) the library exports, in
  // the order of TAPI's function list.
  std::vector<std::string> TspiExports() const;

  HMODULE handle() const { return module_; }
  const std::string& path() const { return path_; }

 private:
  ProviderModule(HMODULE module, std::string path) : module_(module), path_(std::move(path)) {}
  void* FindAddress(const char* name) const;

  HMODULE module_;
  std::string path_;
};

// The export named like the prototype `fn` of tspi.h, typed by that prototype, so that name and
// signature cannot disagree: TAPIHOST_EXPORT(module, TSPI_lineHold)(requestId, hdCall).
#define TAPIHOST_EXPORT(module, fn) (module).Find<decltype(fn)>(#fn)

}  // namespace tapihost
