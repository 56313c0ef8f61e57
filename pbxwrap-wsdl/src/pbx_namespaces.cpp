#include "pbx_namespaces.h"

#include <mutex>

namespace pbxsoap {

namespace {
std::mutex g_lock;
Namespaces& Stored() {
  static Namespaces namespaces;
  return namespaces;
}
}  // namespace

Namespaces CurrentNamespaces() {
  std::lock_guard<std::mutex> guard(g_lock);
  return Stored();
}

void SetNamespaces(Namespaces namespaces) {
  std::lock_guard<std::mutex> guard(g_lock);
  Stored() = std::move(namespaces);
}

}  // namespace pbxsoap
