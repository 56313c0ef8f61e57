/*
 * Builds test modules from the words of a start line; a module owns one recording serial, placed
 * on the given kernel level, and can name that serial for reset notification.
 */
#include "recording_module.h"

#include <cstdlib>
#include <cstring>

#include "kernel.h"
#include "text_helpers.h"

namespace sdk_testing {

RecordingModule::RecordingModule(module_class* kind, const char* name, kernel_level* level)
    : module(kind, name), serial_(level, module::name, 0, false, this) {}

bool RecordingModule::command(int argc, char** argv) {
  return argc == 1 && std::strcmp(argv[0], "ok") == 0;
}

RecordingModuleClass& RecordingModuleClass::instance() {
  static RecordingModuleClass kind;
  return kind;
}

auto RecordingModuleClass::create(int argc, char** argv) -> module* {
  if (argc < 2) return nullptr;
  // Base 0 lets the level be written in decimal, hex or octal: "16" and "0x10" give the same
  // number.
  auto* made =
      new RecordingModule(this, argv[0], kernel().level(std::strtoul(argv[1], nullptr, 0)));
  for (int i = 2; i < argc; ++i) {
    if (str_match("/notify", argv[i])) made->reset_notify = made->get_serial();
  }
  return made;
}

}  // namespace sdk_testing
