// Loads one library by name and tells how that went, for tests that need a process of their
// own (the linker reads LD_LIBRARY_PATH only when a process starts).
//
//   module_load_host NAME           LoadLibraryA(NAME)
//   module_load_host --dlopen NAME  the linker's own search, to show that NAME is findable there
//
// Exit code 0: loaded; 2: not loaded (the last error, or the linker's message, on stdout);
// 1: usage.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/module.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dlopen") == 0) {
    if (::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) != nullptr) return 0;
    std::printf("%s\n", ::dlerror());
    return 2;
  }
  if (argc != 2) return 1;
  if (LoadLibraryA(argv[1]) != nullptr) return 0;
  std::printf("%u\n", static_cast<unsigned>(GetLastError()));
  return 2;
}
