// One of the kernel's priority levels (index 0 is the highest): its queue of event copies, its
// timer delta list, its interrupt list and its budget of handler time per tick.
#pragma once

#include <cstdint>

class module;
class serial;
class timer;
struct event;

class kernel_level {
 public:
  // Registers the level with the kernel, which gives it the next index.
  kernel_level(uint32_t mask, uint32_t budget_ms);
  kernel_level(const kernel_level&) = delete;
  kernel_level& operator=(const kernel_level&) = delete;

  // Delivers the event at once when this level has a higher priority than the running one (or
  // none runs), else queues a copy of it.
  void send(serial* to, serial* from, event* e);
  // The level's turn: expired timers first, then queued events within the budget.
  void run();
  // Raises the mask on this level: each serial of its interrupt list gets its irq handler.
  void irq(uint32_t mask);
  void timer_insert(timer* t, uint32_t ticks);
  // Takes the timer out of the list (if it is in it); returns the ticks since its start.
  uint32_t timer_remove(timer* t);
  void add_irq_serial(serial* s);
  // Moves a serial onto this level with its queued events and (restarted) timers.
  void move_serial(serial* s, module* new_module);
  // Discards the queued events to or from a serial that is being destroyed.
  void forget_serial(const serial* gone);

  unsigned index;
  uint32_t budget;  // milliseconds of handler time per tick
  serial* irq_list = nullptr;
  event* queue_head = nullptr;
  event* queue_tail = nullptr;
  uint32_t pending_ticks = 0;  // ticks passed but not yet applied to the timers
  timer* timers = nullptr;
  uint32_t irq_mask = 0;

 private:
  void append(event* copy);
  // A copy of the event from the buffer manager, queued here.
  void queue_copy(serial* to, serial* from, const event* e);
  void run_timers();
  void run_events();
  // The ticks left until the timer expires, counted from now.
  uint32_t ticks_left(const timer* t) const;
};
