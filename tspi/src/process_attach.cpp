// The module's process-attach hook: it runs before any static object of the module is built,
// stores the module's handle and loads the optional trace library.
#include "platform/module.h"
#include "provider.h"

namespace {

HINSTANCE g_hInstance = nullptr;
volatile LONG g_lAttachCount = 0;

using INITIALIZEDEBUGLAYER = void (*)(HINSTANCE);

// Priority 101 is the first the toolchain leaves to programs: ahead of every static object of
// the module, as the loader's process-attach call is on the original platform.
__attribute__((constructor(101))) void DllProcessAttach() {
  if (InterlockedIncrement(&g_lAttachCount) != 1) return;
  // The platform here is always the NT family, so the refusal for other families never fires.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&DllProcessAttach), &g_hInstance);
  // A bare name is looked up only beside this module, never on a search path, so no other
  // folder can slip a library of that name in. Its absence is normal; it stays loaded.
  if (HMODULE hTrace = LoadLibraryW(u"QXTSPTRC.DLL")) {
    if (auto pfnInit = reinterpret_cast<INITIALIZEDEBUGLAYER>(GetProcAddress(hTrace, "InitializeDebugLayer")))
      pfnInit(g_hInstance);
  }
}

}  // namespace

HINSTANCE CServiceProvider::GetResourceInstance() { return g_hInstance; }
