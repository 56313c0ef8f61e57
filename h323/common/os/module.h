// A module: one instance of a kind of module the module manager starts by a start line. The
// kernel needs of it only the account its serials' time is charged to and its name; the module
// manager builds the rest on this base.
#pragma once

#include <cstdint>

#include "serial.h"

class module;
class packet;

// A kind of module: a factory registered by name with the module manager when it is built (one
// static object per kind), newest first.
class module_class {
 public:
  explicit module_class(const char* class_name);
  virtual ~module_class();
  module_class(const module_class&) = delete;
  module_class& operator=(const module_class&) = delete;

  // A module from the words behind the class name: argv[0] is the instance name, then the
  // class's options (by convention first the kernel level). None when it could not be made;
  // the class reports why.
  // Definitions out of the class take a trailing return type (`auto x::create(...) -> module*`):
  // clang reads a line that starts with `module` as a module declaration.
  virtual module* create(int argc, char** argv) = 0;
  // Applies option words to a running module; false: the class cannot.
  virtual bool update(int argc, char** argv, module* target);

  module_class* next = nullptr;
  const char* name;  // not copied
};

class module {
 public:
  static constexpr int MAX_NAME = 15;

  // The name is cut to 15 characters.
  module(module_class* kind, const char* instance_name);
  virtual ~module();

  // The serial that receives the module's events.
  virtual serial* get_serial() = 0;
  // A "cmd" line for the module; false when it handles none.
  virtual bool command(int argc, char** argv);
  // Applies a configuration text: its "start" lines through the class's update, its "cmd"
  // lines through command, other lines are ignored. Deletes the packet. True when a line
  // failed.
  virtual bool configure(packet* text);

  module_class* kind;
  module* next = nullptr;
  module* previous = nullptr;
  char name[MAX_NAME + 1];
  serial* reset_notify = nullptr;
  cpu_account account;
};
