/*
 * Keeps the process-wide SOAP namespaces behind one mutex and hands out copies, so a running
 * request is unaffected when another thread sets new ones.
 */
#include "pbx_namespaces.h"

#include <mutex>

namespace pbxsoap {

namespace {
std::mutex g_lock;
Namespaces& Stored() {
  static Namespaces namespaces;
  return namespaces;
}
constexpr size_t kMaxNamespaceChars = 255;
}  // namespace

bool IsUsableNamespace(std::string_view uri) {
  if (uri.empty() || uri.size() > kMaxNamespaceChars) return false;
  // A double quote would end the quoted SOAPAction header early.
  for (const unsigned char c : uri)
    if (c <= ' ' || c > '~' || c == '"') return false;
  return true;
}

Namespaces CurrentNamespaces() {
  std::lock_guard<std::mutex> guard(g_lock);
  return Stored();
}

void SetNamespaces(Namespaces namespaces) {
  std::lock_guard<std::mutex> guard(g_lock);
  Stored() = std::move(namespaces);
}

}  // namespace pbxsoap
