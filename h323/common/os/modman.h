// The module manager "MODMAN": makes modules from start lines, keeps them in start order,
// finds them by instance name, sends them events and reports their cpu time.
//
// Everything here runs with the kernel mutex held.
#pragma once

#include <cstdint>

#include "serial.h"

class module;
class module_class;
class packet;
struct event;

class modman : public serial {
 public:
  static constexpr int MAX_LISTENERS = 32;

  // The process's manager, made on first use (the module classes' static factories register
  // with it before anything else of the stack runs).
  static modman& instance();

  void add_class(module_class* kind);
  // argv[0] is the class name, argv[1] the instance name, then the class's options.
  void start_module(int argc, char** argv);
  // The serial of the first module of exactly that instance name, or none.
  serial* find_module(const char* name);
  // argv[0] names the module; the rest is its command.
  void module_command(int argc, char** argv);
  void stop_module(const char* name);
  // The same record to every module, in start order or, with forward false, last started
  // first.
  void broadcast(event* e, bool forward);
  // MODULE_RESET_NOTIFY(pass) to the modules that asked for it, in start order.
  void reset_notify(uint16_t pass);
  // A new packet with the cpu report of every module since the last reset_cpu.
  packet* print_modules();
  void reset_cpu();

  void serial_event(serial* from, event* e) override;

  // Modules leave the list when they are destroyed (the client deletes them after shutdown).
  void forget(module* gone);

 private:
  modman();
  module_class* find_class(const char* name) const;
  module* find(const char* name) const;

  module_class* classes = nullptr;
  module* first = nullptr;
  module* last = nullptr;
  int listener_count = 0;
  serial* listeners[MAX_LISTENERS] = {};
  uint32_t report_stamp = 0;
  // The class whose create is running, so that a module failing in it can be named.
  module_class* starting = nullptr;
};
