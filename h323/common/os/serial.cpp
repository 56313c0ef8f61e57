/*
 * Gives serials default handlers that merely trace the call, and hands their events to the
 * receiver's level.
 */
#include "serial.h"

#include "event.h"
#include "kernel.h"
#include "kernel_level.h"
#include "kernel_trace.h"
#include "module.h"

serial::serial(kernel_level* level_, const char* name_, uint16_t number_, bool trace_,
               module* owner)
    : name(name_),
      level(level_),
      owner_module(owner),
      account(owner != nullptr ? &owner->account : &idle_task_of(1).module::account),
      trace(trace_ ? 1 : 0),
      number(number_) {}

serial::~serial() = default;

void serial::operator delete(void* memory) { trace_printf("serial::delete(%p)", memory); }

void* serial::get_interface(uint16_t kind) { return nullptr; }

void serial::serial_event(serial* from, event* e) {
  trace_printf("%s default(%p): serial_event(%x)", name, static_cast<void*>(this), e->code);
}

void serial::serial_timeout(uintptr_t context) {
  trace_printf("%s default(%p): serial_timeout", name, static_cast<void*>(this));
}

void serial::serial_irq_handler() {
  trace_printf("%s default(%p): serial_irq_handler", name, static_cast<void*>(this));
}

void serial::send_event(serial* to, event* e) { to->level->send(to, this, e); }

bool serial::set_user(serial* new_user, uint32_t id) {
  // The first binding wins; clear_user must run before another serial can be bound.
  if (user != nullptr) return false;
  user = new_user;
  user_id = id;
  return true;
}

void serial::clear_user() { user = nullptr; }

void serial::send_user(event* e) {
  if (user != nullptr) {
    user->level->send(user, this, e);
  } else {
    // Nobody will receive the event, so it is discarded here to give back what it carries.
    e->discard();
  }
}
