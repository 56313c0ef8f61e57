// The library the module loader's tests load. It exports a plain name, a stdcall-decorated one
// in the platform's spelling ('$' for '@'), and the calls through which a library finds itself
// and loads its own helpers.
#include "platform/module.h"

extern "C" {

int ProbeValue() { return 42; }

// "_ProbeMultiply@8" as the platform's libraries export it.
int ProbeMultiply(int a, int b) __asm__("_ProbeMultiply$8");
int ProbeMultiply(int a, int b) { return a * b; }

// The library's own handle, found from an address inside it.
HMODULE ProbeOwnModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ProbeOwnModule), &self);
  return self;
}

// Loads a library by name as this library: a bare name is looked up in this library's folder.
HMODULE ProbeLoadLibrary(LPCWSTR fileName) { return LoadLibraryW(fileName); }

}  // extern "C"
