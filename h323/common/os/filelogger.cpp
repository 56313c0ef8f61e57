/*
 * Turns a start line into a running trace file: create reads the options, finds the kernel level
 * and builds a filelogger_entity, which adds itself to the debug object's tracers and leaves them
 * when destroyed. As a tracer it passes lines on to its FileLogger part, which does the writing.
 * Entities live in memory from one memman class, shared by new, delete and the serial's number.
 */
#include "filelogger.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "idebug.h"
#include "kernel.h"
#include "memman.h"
#include "pkernel_debug.h"
#include "text_helpers.h"

namespace {

memman_class& EntityClass() {
  static memman_class* const c =
      memory_manager.add_class("filelogger_entity", sizeof(filelogger_entity), nullptr);
  return *c;
}

filelogger_class the_class;

}  // namespace

void filelogger_anchor() {}

// module stands before serial in the base list, so module::name is already set when the serial's
// initialiser reads it. The qualifier is needed because FileLogger and serial have a name as well.
filelogger_entity::filelogger_entity(module_class* kind, const char* instance, kernel_level* level,
                                     bool trace, const char* file_name, uint32_t line_limit,
                                     uint32_t file_limit, bool append, bool on)
    : FileLogger(file_name, line_limit, file_limit, append, on),
      module(kind, instance),
      serial(level, module::name, EntityClass().index_of(this), trace, this) {
  if (pkernel_debug* d = pkernel_debug::global()) d->add_tracer(this);
}

filelogger_entity::~filelogger_entity() {
  if (pkernel_debug* d = pkernel_debug::global()) d->remove_tracer(this);
}

void* filelogger_entity::operator new(size_t size) {
  return EntityClass().alloc(static_cast<int>(size));
}

void filelogger_entity::operator delete(void* memory) { EntityClass().free(memory); }

void filelogger_entity::trace(uint32_t time, const char* text, int, bool continuation) {
  write_line(time, text, continuation);
}

// Trailing return type: clang takes a line that starts with `module` for a module declaration.
auto filelogger_class::create(int argc, char** argv) -> module* {
  if (argc < 2) return nullptr;
  bool trace = false;
  bool append = false;
  bool on = true;
  const char* file_name = "trace.txt";
  uint32_t line_limit = 0;
  uint32_t file_limit = 0;
  // For "/off /filename h323-trace.text", i = 2 clears on and i = 3 takes argv[4] as the name. A
  // repeated option overwrites the earlier one.
  for (int i = 2; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (str_match("/trace", argv[i])) trace = true;
    if (str_match("/append", argv[i])) append = true;
    if (str_match("/off", argv[i])) on = false;
    if (str_match("/on", argv[i])) on = true;
    // The options below read argv[i + 1]; as the last word they are skipped and the default stays.
    if (!has_value) continue;
    if (str_match("/filename", argv[i])) file_name = argv[i + 1];
    if (str_match("/line_limit", argv[i])) parse_whole_number(argv[i + 1], line_limit);
    if (str_match("/file_limit", argv[i])) parse_whole_number(argv[i + 1], file_limit);
  }
  kernel_level* level = kernel().configured_level(argv[1]);
  if (level == nullptr) return nullptr;
  last_created = new filelogger_entity(this, argv[0], level, trace, file_name, line_limit,
                                       file_limit, append, on);
  return last_created;
}

bool filelogger_class::update(int, char**, module*) {
  error_print(error_location(__FILE__, __LINE__, false, false),
              "filelogger: update command not implemented");
  return false;
}
