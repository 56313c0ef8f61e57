// The command interpreter: module class "lcommand" (started by a line such as
// "start lcommand CMD0 0 /user admin,secret"). It has no network side: a client serial (the
// telnet server) opens a session per connection through the command_server interface (kind 8),
// has it check the login and then sends it command lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module.h"
#include "serial.h"

constexpr uint16_t COMMAND_INTERFACE = 8;

// What a client finds under the interpreter's instance name.
class command_server : public serial {
 public:
  using serial::serial;

  void* get_interface(uint16_t kind) override;
  // A new session whose answers go to `user` with `id`, or none when there is no memory for
  // one. The session's serial is named `name` (not copied) and traced when `trace` is set or
  // the interpreter traces.
  virtual serial* open_session(serial* user, uint32_t id, const char* name, bool trace) = 0;
};

class lcommand : public module, public command_server {
 public:
  static constexpr int MAX_CREDENTIAL = 15;

  // From the memory manager's class "lcommand".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  lcommand(module_class* kind, const char* instance, kernel_level* level, const char* user_name,
           const char* user_password, bool trace);

  serial* get_serial() override { return this; }
  serial* open_session(serial* user, uint32_t id, const char* name, bool trace) override;
  // SERIAL_CLOSE carrying a session deletes it; nothing else is handled.
  void serial_event(serial* from, event* e) override;

  // The user name keeps the maintenance match (a typed capital matches a configured lower-case
  // letter); the password must be exactly the configured one and is compared in constant time.
  // No configured user name or an empty configured password refuses everything.
  bool accepts(const char* typed_user, const char* typed_password) const;

  char user[MAX_CREDENTIAL + 1] = "";
  char password[MAX_CREDENTIAL + 1] = "";
};

class lcommand_class : public module_class {
 public:
  lcommand_class() : module_class("lcommand") {}
  // argv: instance name, kernel level, then /trace, /user <name>[,<password>], /name <word>.
  module* create(int argc, char** argv) override;
};

// The user word of "/user": the name up to the first comma (at most 15 characters); when the
// comma directly follows them the password is the rest (at most 15), otherwise it is empty.
void split_user_word(const char* word, char* user_name, char* user_password);

// Called by the programs that start the stack, so that the class is registered with it.
void lcommand_anchor();
