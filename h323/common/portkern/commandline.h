// Maintenance commands: a module that offers commands derives from commandline as well, and the
// command interpreter offers every line it does not know itself to the registered objects.
//
// The registry is changed and walked only with the kernel Mutex held.
#pragma once

#include "set.h"

class packet;

class commandline {
 public:
  // Registers the object; destroying it removes it again.
  commandline();
  virtual ~commandline();
  commandline(const commandline&) = delete;
  commandline& operator=(const commandline&) = delete;

  // The words of one line (argv[0] is the command word): appends the output to `out` and
  // answers true, or answers false for a line that is not its own.
  virtual bool command(int argc, char** argv, packet* out);

  // The registered objects, not owned; made on first use and kept for the process's life.
  static Set<commandline>& registry();
  static void do_register(commandline* object);
  static void do_unregister(commandline* object);
  // Offers the line to the registered objects (the first registered first, then the others
  // from the latest backwards) until one handles it; false when none did.
  static bool dispatch(int argc, char** argv, packet* out);
};
