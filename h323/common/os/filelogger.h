// The trace file logger module: class "filelogger", started by a line such as
// "start filelogger FLOGGER0 4 /off /filename h323-trace.text". Its object is a FileLogger, a
// module, the debug object's tracer and a serial at once.
#pragma once

#include "file_logger.h"
#include "module.h"
#include "serial.h"
#include "tracer.h"

class filelogger_entity : public FileLogger, public module, public tracer, public serial {
 public:
  filelogger_entity(module_class* kind, const char* instance, kernel_level* level, bool trace,
                    const char* file_name, uint32_t line_limit, uint32_t file_limit, bool append,
                    bool on);
  // Leaves the debug object's tracers first.
  ~filelogger_entity() override;
  // From the memman class "filelogger_entity".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  serial* get_serial() override { return this; }
  void trace(uint32_t time, const char* text, int length, bool continuation) override;
  void set_trace(bool on) override { FileLogger::set_trace(on); }
  // Every event is ignored.
  void serial_event(serial* from, event* e) override {}
};

class filelogger_class : public module_class {
 public:
  filelogger_class() : module_class("filelogger") {}
  // argv: instance name, kernel level, then /trace, /filename <name>, /line_limit <n>,
  // /file_limit <n>, /append, /off, /on.
  module* create(int argc, char** argv) override;
  bool update(int argc, char** argv, module* target) override;

  filelogger_entity* last_created = nullptr;
};

// Called by the programs that start the stack, so that the class is registered with it.
void filelogger_anchor();
