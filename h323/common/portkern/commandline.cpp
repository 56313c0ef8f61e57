/*
 * Keeps the command objects in one process-wide set: construction adds an object, destruction
 * removes it, and dispatch walks the set until one answers true. The set is made on first use, so
 * static command objects can register in whatever order they are initialised.
 */
#include "commandline.h"

commandline::commandline() { do_register(this); }

commandline::~commandline() { do_unregister(this); }

bool commandline::command(int, char**, packet*) { return false; }

Set<commandline>& commandline::registry() {
  // Never destroyed: command objects of static modules may unregister after exit begins.
  static Set<commandline>* const objects = new Set<commandline>;
  return *objects;
}

void commandline::do_register(commandline* cm) {
  SDK_ASSERT(cm, "commandline::do_register");
  registry().add(cm);
}

void commandline::do_unregister(commandline* cm) {
  SDK_ASSERT(cm, "commandline::do_unregister");
  registry().remove(cm);
}

bool commandline::dispatch(int argc, char** argv, packet* out) {
  for (commandline* object : registry()) {
    if (object->command(argc, argv, out)) return true;
  }
  return false;
}
