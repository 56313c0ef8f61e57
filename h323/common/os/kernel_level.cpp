#include "kernel_level.h"

#include <cstring>

#include "bufman.h"
#include "event.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "serial.h"
#include "timer.h"

kernel_level::kernel_level(uint32_t mask, uint32_t budget_ms) : budget(budget_ms) {
  index = kernel().add_level(this, mask);
}

void kernel_level::send(serial* to, serial* from, event* e) {
  Kernel& k = kernel();
  KernelSection section;
  if (index >= k.running_level()) {
    queue_copy(to, from, e);
    return;
  }
  // A level of higher priority than the running one (or than none): a nested call with the
  // sender's own record, then the levels from here down to the interrupted one get their turn.
  const unsigned interrupted = k.running_level();
  k.set_mark(index);
  if ((from != nullptr && from->trace) || to->trace) trace_event(from, to, e);
  k.account_begin(index, to, e->code);
  k.interrupt_enable();
  to->serial_event(from, e);
  k.interrupt_disable();
  k.account_end(index);
  k.run_levels(index, interrupted);
  k.account_switch(interrupted);
}

void kernel_level::append(event* copy) {
  copy->next = nullptr;
  if (queue_tail != nullptr) {
    queue_tail->next = copy;
  } else {
    queue_head = copy;
  }
  queue_tail = copy;
}

void kernel_level::queue_copy(serial* to, serial* from, const event* e) {
  // A plain byte copy of the record, which event_of makes sound for every event class.
  void* bytes = buffer_manager.alloc(static_cast<int>(e->size));
  std::memcpy(bytes, static_cast<const void*>(e), e->size);
  auto* copy = static_cast<event*>(bytes);
  copy->from = from;
  copy->to = to;
  append(copy);
}

void kernel_level::run() {
  run_timers();
  run_events();
  kernel().account_end(index);
}

void kernel_level::run_timers() {
  Kernel& k = kernel();
  while (pending_ticks > 0) {
    if (timers == nullptr) {
      pending_ticks = 0;
      break;
    }
    const uint32_t step = pending_ticks < timers->delta ? pending_ticks : timers->delta;
    pending_ticks -= step;
    timers->delta -= step;
    while (timers != nullptr && timers->delta == 0) {
      timer* expired = timers;
      timers = expired->next;
      expired->next = nullptr;
      expired->running = 0;
      k.account_begin(index, expired->owner, 0);
      k.interrupt_enable();
      expired->owner->serial_timeout(expired->context);
      k.interrupt_disable();
    }
  }
}

void kernel_level::run_events() {
  Kernel& k = kernel();
  while (queue_head != nullptr) {
    if (k.level_ms_charged(index) >= budget) {
      k.note_budget_stop(index);
      return;
    }
    event* copy = queue_head;
    queue_head = copy->next;
    if (queue_head == nullptr) queue_tail = nullptr;
    serial* to = copy->to;
    serial* from = copy->from;
    if ((from != nullptr && from->trace) || to->trace) trace_event(from, to, copy);
    k.account_begin(index, to, copy->code);
    k.interrupt_enable();
    to->serial_event(from, copy);
    k.interrupt_disable();
    // What the payload still owns is the receiver's business; the record's bytes go back.
    buffer_manager.release(copy);
  }
}

void kernel_level::forget_serial(const serial* gone) {
  KernelSection section;
  event* kept_tail = nullptr;
  event** link = &queue_head;
  while (event* e = *link) {
    if (e->to != gone && e->from != gone) {
      kept_tail = e;
      link = &e->next;
      continue;
    }
    *link = e->next;
    e->discard();  // what the payload owns (a packet) goes back with it
    buffer_manager.release(e);
  }
  queue_tail = kept_tail;
}

void kernel_level::irq(uint32_t mask) {
  Kernel& k = kernel();
  irq_mask = mask;
  for (serial* s = irq_list; s != nullptr; s = s->next) {
    k.account_begin(index, s, 0);
    k.interrupt_enable();
    s->serial_irq_handler();
    k.interrupt_disable();
  }
  k.account_end(index);
}

void kernel_level::timer_insert(timer* t, uint32_t ticks) {
  KernelSection section;
  if (t->running) timer_remove(t);
  // The head's delta does not yet include the ticks pending on this level.
  uint32_t n = ticks + pending_ticks;
  timer* previous = nullptr;
  timer* at = timers;
  // In front of the first timer that expires no earlier: of timers due on the same tick, the
  // one started last expires first.
  while (at != nullptr && n > at->delta) {
    n -= at->delta;
    previous = at;
    at = at->next;
  }
  t->delta = n;
  t->next = at;
  if (at != nullptr) at->delta -= n;
  if (previous != nullptr) {
    previous->next = t;
  } else {
    timers = t;
  }
  t->start_tick = kernel().ticks();
  t->running = 1;
}

uint32_t kernel_level::timer_remove(timer* t) {
  KernelSection section;
  timer* previous = nullptr;
  for (timer* at = timers; at != nullptr; previous = at, at = at->next) {
    if (at != t) continue;
    if (previous != nullptr) {
      previous->next = t->next;
    } else {
      timers = t->next;
    }
    if (t->next != nullptr) t->next->delta += t->delta;
    t->next = nullptr;
    break;
  }
  t->running = 0;
  return kernel().ticks() - t->start_tick;
}

uint32_t kernel_level::ticks_left(const timer* t) const {
  uint32_t sum = 0;
  for (const timer* at = timers; at != nullptr; at = at->next) {
    sum += at->delta;
    if (at == t) break;
  }
  return sum > pending_ticks ? sum - pending_ticks : 0;
}

void kernel_level::add_irq_serial(serial* s) {
  KernelSection section;
  s->next = irq_list;
  irq_list = s;
}

void kernel_level::move_serial(serial* s, module* new_module) {
  Kernel& k = kernel();
  KernelSection section;
  kernel_level* old = s->level;
  if (old == this) {
    s->owner_module = new_module;
    return;
  }

  // Its queued events follow it, in their order; the others keep theirs.
  event* kept_head = nullptr;
  event* kept_tail = nullptr;
  for (event* e = old->queue_head; e != nullptr;) {
    event* following = e->next;
    if (e->to == s) {
      append(e);
    } else {
      e->next = nullptr;
      if (kept_tail != nullptr) {
        kept_tail->next = e;
      } else {
        kept_head = e;
      }
      kept_tail = e;
    }
    e = following;
  }
  old->queue_head = kept_head;
  old->queue_tail = kept_tail;

  // Its timers are taken out and restarted by the serial itself on this level, for the ticks
  // they had left, so that each expires when it would have.
  for (timer* t = old->timers; t != nullptr;) {
    timer* following = t->next;
    if (t->owner == s) {
      const uint32_t left = old->ticks_left(t);
      old->timer_remove(t);
      SERIAL_RESTART_TIMER restart(t, left);
      queue_copy(s, s, &restart);
    }
    t = following;
  }

  s->level = this;
  s->owner_module = new_module;
  k.run_levels(index, k.running_level());
  k.account_switch(k.running_level());
}
