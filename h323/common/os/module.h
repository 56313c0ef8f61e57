// A module: one instance of a kind of module the module manager starts by a start line. The
// kernel needs of it only the account its serials' time is charged to and its name; the module
// manager builds the rest on this base.
#pragma once

#include <cstdint>

#include "serial.h"

class module_class;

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

  module_class* kind;
  module* next = nullptr;
  module* previous = nullptr;
  char name[MAX_NAME + 1];
  serial* reset_notify = nullptr;
  cpu_account account;
};
