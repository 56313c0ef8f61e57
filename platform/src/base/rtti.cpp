// g++ gives mangled names in type_info::name(); the ABI's demangler spells them out.
#include "platform/rtti.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::string RuntimeClassName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return std::string("class ") + (status == 0 && demangled ? demangled.get() : type.name());
}

}  // namespace platform
