/*
 * Gives the priority levels their turns and books handler time. mark holds the running level's
 * index, or level_count when none runs; kernel_level::send compares against it to deliver at once
 * or to queue. tick and irq run levels from high priority to low, then put mark back. Accounting
 * steps first charge the time since the previous step to current_account, and the levels check the
 * resulting level times against their budgets.
 */
#include "kernel.h"

#include "idebug.h"
#include "kernel_trace.h"
#include "plkernel.h"
#include "text_helpers.h"

idle_task::idle_task(uint32_t slot)
    : module(nullptr, "IDLE"), serial(nullptr, "IDLE", 0, false, this) {
  // Slots 16 and 17 lie behind the sixteen level entries of level_time, so time charged there is
  // apart from the levels' budgets.
  module::account.slot = slot;
}

constinit Kernel the_kernel;

idle_task& idle_task_of(int which) {
  static idle_task tasks[2] = {idle_task(Kernel::IDLE_SLOT), idle_task(Kernel::UNOWNED_SLOT)};
  return tasks[which];
}


// Before this, mark is 0, so every send is queued; the final run delivers those events. Register
// all levels first, since idle's entry sits at the level_count of this moment.
void Kernel::init() {
  trace_printf("interrupt_disable_count = %i", interrupt_disable_count);
  KernelSection section;
  mark = level_count;
  if (manager != nullptr) manager->level = level(0);
  idle_task& idle = idle_task_of(0);
  current_serial[level_count] = &idle;
  current_code[level_count] = 0;
  current_account = &idle.module::account;
  current_account->slot = IDLE_SLOT;
  idle_task_of(1).module::account.slot = UNOWNED_SLOT;
  starting_flag = 0;
  run_levels(0, level_count);
}

unsigned Kernel::add_level(kernel_level* new_level, uint32_t mask) {
  KernelSection section;
  SDK_ASSERT(level_count<MAX_LEVELS, "Kernel::add_level");
  levels[level_count] = new_level;
  masks[level_count] = mask;
  cumulative_masks[level_count + 1] = cumulative_masks[level_count] | mask;
  return level_count++;
}

kernel_level* Kernel::level(unsigned index) const {
  SDK_ASSERT(index<level_count, "Kernel::level");
  return levels[index];
}

kernel_level* Kernel::configured_level(const char* word) const {
  uint32_t index = 0;
  if (word != nullptr) parse_whole_number(word, index);
  if (index >= level_count) {
    error_print(error_location(__FILE__, __LINE__, false, false), "level %s not registered",
                word);
    return nullptr;
  }
  return levels[index];
}

void Kernel::tick() {
  KernelSection section;
  ++tick_count;
  // Every level gets the tick before any runs, because timer_insert adds pending_ticks: a 5-tick
  // timer started from level 0 on an empty level 2 is stored as 6 and loses 1 when level 2 runs.
  for (unsigned i = 0; i < level_count; ++i) ++levels[i]->pending_ticks;
  run_levels(0, mark);
  // Back to the account of what runs now (idle, between ticks), as after a nested delivery:
  // otherwise the time until the next tick would be charged to the last handler's module.
  account_switch(mark);
  // A kernel that has not been idle for 10 s is stuck in a handler loop: end it where the
  // report says so rather than serve nobody.
  if (busy_ticks < MAX_BUSY_TICKS) {
    ++busy_ticks;
  } else {
    SDK_FAIL("MAX_BUSY_TICKS");
  }
}

void Kernel::idle() {
  KernelSection section;
  busy_ticks = 0;
}

void Kernel::clear_level_times() {
  KernelSection section;
  for (unsigned i = 0; i < level_count; ++i) level_time[i] = 0;
}

void Kernel::forget_serial(const serial* gone) {
  KernelSection section;
  for (unsigned i = 0; i < level_count; ++i) levels[i]->forget_serial(gone);
  charge();
  for (serial*& running : current_serial) {
    if (running != gone) continue;
    running = nullptr;
    current_account = nullptr;
  }
}

void Kernel::run_levels(unsigned first, unsigned end) {
  for (unsigned index = first; index < end; ++index) {
    set_mark(index);
    levels[index]->run();
  }
  set_mark(end);
}

void Kernel::reset_after_idle() {
  busy_ticks = 0;
  for (unsigned i = 0; i < level_count; ++i) level_time[i] = 0;
}

void Kernel::irq(uint32_t mask) {
  KernelSection section;
  const int32_t saved = irq_save;
  irq_save = interrupt_disable_count;
  const unsigned interrupted = mark;
  // With masks 1, 2, 4, 8, an idle kernel and mask 2, first becomes 1: level 1 gets its irq and
  // runs, then levels 2 and 3 run.
  unsigned first = 0;
  while (first < interrupted && (masks[first] & mask) == 0) ++first;
  for (unsigned index = first; index < interrupted; ++index) {
    set_mark(index);
    if ((masks[index] & mask) != 0) levels[index]->irq(mask);
    levels[index]->run();
  }
  set_mark(interrupted);
  account_switch(interrupted);
  if (interrupted == level_count) {
    reset_after_idle();
    while (pending_level != MAX_LEVELS) {
      const unsigned stopped = pending_level;
      // Cleared before the run so that a level stopping for its budget again can note itself,
      // which repeats the loop. The reset before each run matters too: with the old times the
      // level would stop at once.
      pending_level = MAX_LEVELS;
      run_levels(stopped, interrupted);
      reset_after_idle();
    }
  }
  irq_save = saved;
}

bool Kernel::bounded_inc(int32_t& counter, int32_t bound) {
  KernelSection section;
  if (counter >= bound) return false;
  ++counter;
  return true;
}

bool Kernel::bounded_dec(int32_t& counter, int32_t bound) {
  KernelSection section;
  if (counter <= bound) return false;
  --counter;
  return true;
}

int32_t Kernel::guarded_read(const int32_t& counter) {
  KernelSection section;
  return counter;
}

void Kernel::hold() {
  KernelSection section;
  ++hold_count;
}

void Kernel::release_hold() {
  KernelSection section;
  if (--hold_count == 0) on_release();
}

void Kernel::check_hold() {
  KernelSection section;
  if (hold_count == 0) on_release();
}

uint32_t Kernel::elapsed_ms() {
  const uint32_t now = pl_tick_count();
  // Unsigned subtraction holds across a wrap: from 0xFFFFFFF0 to 0x10 gives 32.
  const uint32_t elapsed = clock_started ? now - last_ms : 0;
  last_ms = now;
  clock_started = true;
  return elapsed;
}

void Kernel::charge() {
  // Read even without an account, so that unowned time is discarded and not billed to the next
  // one.
  const uint32_t ms = elapsed_ms();
  if (current_account == nullptr) return;
  current_account->total_ms += ms;
  level_time[current_account->slot] += ms;
}

uint32_t Kernel::level_ms_charged(unsigned level_index) {
  charge();
  return level_time[level_index];
}

void Kernel::account_begin(unsigned level_index, serial* s, uint32_t code) {
  // Must precede the change of account, or the previous handler's time would go to s.
  charge();
  current_serial[level_index] = s;
  current_code[level_index] = code;
  current_account = s->account;
  current_account->slot = level_index;
}

// current_account stays, so time goes on to the last handler until the next begin or switch.
void Kernel::account_end(unsigned level_index) {
  charge();
  current_serial[level_index] = nullptr;
  current_code[level_index] = 0;
}

void Kernel::account_switch(unsigned level_index) {
  charge();
  if (const serial* s = current_serial[level_index]) current_account = s->account;
}
