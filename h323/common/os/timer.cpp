/*
 * Starts and stops a timer through its owner's level, inside a KernelSection; starting or stopping
 * one therefore needs an owner, which the destructor checks first.
 */
#include "timer.h"

#include "kernel.h"
#include "serial.h"

timer::~timer() {
  if (owner != nullptr) stop();
}

void timer::start(uint32_t ticks) {
  KernelSection section;
  owner->level->timer_insert(this, ticks);
}

void timer::start(uint32_t ticks, uintptr_t new_context) {
  KernelSection section;
  context = new_context;
  owner->level->timer_insert(this, ticks);
}

uint32_t timer::stop() {
  KernelSection section;
  return owner->level->timer_remove(this);
}
