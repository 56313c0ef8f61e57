// Serials: the stack's active objects. A serial runs only when the kernel calls one of its
// handlers, on the level it belongs to; it talks to other serials by events and waits by timers.
#pragma once

#include <cstdint>

class kernel_level;
class module;
struct event;

// Milliseconds of handler time charged to a module (or to idle time, or to the serials that
// belong to no module), and the slot of the kernel's per-tick time table it is charged to.
struct cpu_account {
  uint64_t total_ms = 0;
  uint32_t slot = 0;
};

class serial {
 public:
  // The serial's account is its module's, or the shared one of serials without a module.
  serial(kernel_level* level, const char* name, uint16_t number, bool trace, module* owner);
  // Neither removes queued events nor stops timers: the owner empties its work first.
  virtual ~serial();
  // A serial base frees nothing: classes whose serials are created dynamically release them
  // to their own allocation class.
  static void operator delete(void* memory);

  // The serial's interface of a kind (6 sockets module, 8 command interpreter ...), or none.
  virtual void* get_interface(uint16_t kind);
  virtual void serial_event(serial* from, event* e);
  // A timer of this serial expired; context is the timer's.
  virtual void serial_timeout(uintptr_t context);
  virtual void serial_irq_handler();

  // Called on the sender: delivers or queues the event on the receiver's level.
  void send_event(serial* to, event* e);
  // Binds a user serial when none is bound (true); otherwise changes nothing (false).
  bool set_user(serial* new_user, uint32_t id);
  void clear_user();
  // To the bound user as send_event would; with no user the event is discarded.
  void send_user(event* e);

  const char* get_name() const { return name; }

  serial* next = nullptr;  // link of its level's interrupt list
  const char* name;        // not copied: the text outlives the serial
  kernel_level* level;
  serial* user = nullptr;
  module* owner_module;
  cpu_account* account;
  uint8_t trace;   // trace every event this serial sends or receives
  uint16_t number;  // traces print a serial as name.number
  uint32_t user_id = 0;
};
