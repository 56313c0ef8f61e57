// A stand-in for the optional trace library: it records how it was initialised, so a test can
// tell whether the provider loaded it.
#include "platform/types.h"

namespace {
HINSTANCE g_hInitModule = nullptr;
int g_nInitCount = 0;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void InitializeDebugLayer(HINSTANCE hModule) {
  g_hInitModule = hModule;
  ++g_nInitCount;
}
__attribute__((visibility("default"))) int TestTrace_InitCount() { return g_nInitCount; }
__attribute__((visibility("default"))) HINSTANCE TestTrace_InitModule() { return g_hInitModule; }
}
