// The scheduler part of the stack's kernel: up to 16 priority levels, the tick, interrupts and
// the accounting of handler time.
//
// Single-threaded: everything here runs under the kernel section. In this system the section
// is the kernel Mutex, which the kernel object (with its timer thread) takes around every tick
// and which every other thread takes before it touches the stack; interrupt_disable and
// interrupt_enable only mark the section, as a port with real interrupts would need.
#pragma once

#include <cstdint>
#include <ctime>

#include "kernel_level.h"
#include "module.h"
#include "serial.h"

// A serial named "IDLE" with a module part of the same name. The kernel's first one runs while
// no level does (its account collects idle time); the second one's account is that of every
// serial created without a module.
namespace V323Oreda {
class Mutex;
}

class idle_task : public module, public serial {
 public:
  explicit idle_task(uint32_t slot);
  serial* get_serial() override { return this; }
};

class Kernel {
 public:
  static constexpr unsigned MAX_LEVELS = 16;
  static constexpr unsigned IDLE_SLOT = 16;
  static constexpr unsigned UNOWNED_SLOT = 17;
  static constexpr uint32_t MAX_BUSY_TICKS = 500;

  constexpr Kernel() = default;
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The kernel's view of the platform. The slots keep the order the stack's modules were built
  // against; the reserved ones have no meaning here and answer what they always answered.
  // Text getters put the text's length into *length when it is given.
  virtual void start();
  // Called without the kernel mutex: the modules' reset passes, their stop, then the timer
  // thread and the watchdog end. No tick runs once it has returned.
  virtual void shutdown();
  virtual int32_t random();
  // Eighths of a millisecond (32 bits, wraps).
  virtual uint32_t clock();
  virtual uint32_t reserved_5();
  virtual void reserved_6(uintptr_t, uintptr_t);
  virtual void reserved_7(uintptr_t, uintptr_t);
  virtual int32_t time_of_day();
  virtual void utc_time(std::tm* record);
  virtual void reserved_10(uintptr_t);
  virtual void reserved_11(uintptr_t);
  virtual bool set_timezone(uintptr_t zone);
  virtual uint32_t reserved_13();
  virtual void local_time(std::tm* record);
  virtual void reserved_15(uintptr_t);
  virtual uint32_t reserved_16();
  virtual void reserved_17(uintptr_t);
  virtual uint16_t reserved_18();
  virtual uint32_t reserved_19();
  virtual const char* version(int* length = nullptr);
  virtual const char* short_version(int* length = nullptr);
  virtual uint32_t reserved_22();
  virtual uint32_t reserved_23();
  virtual const char* reserved_24(int* length = nullptr);
  virtual uint16_t reserved_25();
  virtual const char* product(int* length = nullptr);
  virtual const char* vendor_name(int* length = nullptr);
  virtual const char* vendor_url(int* length = nullptr);
  virtual const char* reserved_29(int* length = nullptr);
  virtual const char* reserved_30(int* length = nullptr);
  virtual const char* vendor_id(int* length = nullptr);
  virtual const char* copyright(int* length = nullptr);
  virtual const char* language(int* length = nullptr);
  virtual bool reserved_34(uintptr_t, uintptr_t);
  virtual bool reserved_35(uintptr_t, uintptr_t);
  virtual void on_release();
  virtual const char* mac_text(int* length = nullptr);
  virtual const char* mac_text_upper(int* length = nullptr);
  virtual bool reset_source(uintptr_t source);
  virtual void create_guid(uint8_t guid[16]);
  [[noreturn]] virtual void halt();
  virtual ~Kernel();

  // Runs every level once, delivering what was sent before; from now on sends to a level of
  // higher priority than the running one are delivered at once.
  void init();

  // The kernel mutex "kernel": every thread holds it while it is inside the stack.
  V323Oreda::Mutex& mutex();
  // One tick of the timer thread: under the kernel mutex, tick (unless stopping), idle and the
  // clearing of the level times. The test host's accelerated clock calls it too.
  void timer_tick(bool stopping);

  // " " and up to 14 characters behind the long and short version texts.
  void set_product(const char* text);
  // " (" up to 18 characters ")" behind the product text.
  void set_build(const char* text);
  void set_vendor_name(const char* text) { set_text(vendor_name_text, text); }
  void set_vendor_url(const char* text) { set_text(vendor_url_text, text); }
  void set_product_name(const char* text);
  void set_vendor_id(const char* text) { set_text(vendor_id_text, text); }
  void set_mac_text(const char* text) { set_text(mac_lower_text, text); }
  void set_mac_text_upper(const char* text) { set_text(mac_upper_text, text); }

  // Registers a level (at most 16) and returns its index.
  unsigned add_level(kernel_level* level, uint32_t mask);
  // A registered level; any other index is a fatal assertion.
  kernel_level* level(unsigned index) const;
  // The level a module's start line names by its level word: level 0 for a missing word or one
  // that is no number; none, with a report, for a level that is not registered (a start line
  // is configuration: it refuses the module rather than end the process).
  kernel_level* configured_level(const char* word) const;
  unsigned levels_registered() const { return level_count; }

  // The three steps of one tick, in this order.
  void tick();
  void idle();
  void clear_level_times();

  void run_levels(unsigned first, unsigned end);
  void irq(uint32_t mask);
  // For a serial destroyed while events to or from it may still be queued (its module went
  // first): those events are discarded on every level, so none reaches the destroyed serial
  // and no receiver hears from it. When it is the serial running (a module deleting itself in
  // its own handler), the rest of the handler's time is charged to nobody: its account may be
  // gone with it.
  void forget_serial(const serial* gone);

  serial* running_serial() const { return current_serial[mark]; }
  // The running serial's name, or "NULL" when none.
  const char* running_name() const {
    const serial* running = running_serial();
    return running != nullptr ? running->name : "NULL";
  }

  void interrupt_disable() {}
  void interrupt_enable() {}

  bool bounded_inc(int32_t& counter, int32_t bound);
  bool bounded_dec(int32_t& counter, int32_t bound);
  int32_t guarded_read(const int32_t& counter);
  void hold();
  void release_hold();
  void check_hold();

  void set_mark(unsigned index) { mark = index; }
  void account_begin(unsigned level_index, serial* s, uint32_t code);
  void account_end(unsigned level_index);
  void account_switch(unsigned level_index);
  // Milliseconds of the platform's tick count since the previous call; 0 on the first.
  uint32_t elapsed_ms();
  // The module manager's serial, which init puts on level 0.
  void set_manager(serial* manager_serial) { manager = manager_serial; }

  uint32_t level_ms(unsigned slot) const { return level_time[slot]; }
  // The level's time in this tick including the handler that has just returned, which no
  // accounting step has charged yet.
  uint32_t level_ms_charged(unsigned level_index);
  uint32_t ticks() const { return tick_count; }
  uint32_t busy() const { return busy_ticks; }
  unsigned running_level() const { return mark; }
  unsigned budget_stopped_level() const { return pending_level; }
  // A level stopped for its budget: the first one is run again when the kernel is next idle.
  void note_budget_stop(unsigned level_index) {
    if (pending_level == MAX_LEVELS) pending_level = level_index;
  }
  bool starting() const { return starting_flag != 0; }

 private:
  // Charges the time since the last step to the current account.
  void charge();
  void reset_after_idle();

  int32_t interrupt_disable_count = 1;
  int32_t irq_save = 0;
  unsigned mark = 0;
  unsigned level_count = 0;
  uint32_t cumulative_masks[MAX_LEVELS + 1] = {};
  uint32_t masks[MAX_LEVELS] = {};
  kernel_level* levels[MAX_LEVELS] = {};
  serial* current_serial[MAX_LEVELS + 1] = {};
  uint32_t current_code[MAX_LEVELS + 1] = {};
  uint32_t level_time[MAX_LEVELS + 2] = {};
  unsigned pending_level = MAX_LEVELS;
  cpu_account* current_account = nullptr;
  uint32_t tick_count = 0;
  int32_t hold_count = 0;
  uint32_t busy_ticks = 0;
  uint8_t starting_flag = 1;

  serial* manager = nullptr;
  uint32_t last_ms = 0;
  bool clock_started = false;

  // ---- the kernel object's texts ----
  static void set_text(char*& slot, const char* text);
  const char* mac_form(char* configured, bool upper, int* length);

  char* vendor_name_text = nullptr;
  char* vendor_url_text = nullptr;
  char* product_name_text = nullptr;
  char* vendor_id_text = nullptr;
  char* mac_lower_text = nullptr;
  char* mac_upper_text = nullptr;
  char product_field[16] = "";
  // A text is rebuilt while its length is 0; every setter that feeds it sets it to 0 again.
  int32_t long_version_length = 0;
  int32_t short_version_length = 0;
  char build_suffix[22] = "";
  int32_t product_length = 0;
};

// The process's one kernel. Constant-initialised, so that it is there for every static
// initialiser of the stack, and reached without a guard on the packet and pool paths.
extern constinit Kernel the_kernel;
inline Kernel& kernel() { return the_kernel; }
// The two idle tasks: [0] runs while no level does, [1] owns the serials without a module.
idle_task& idle_task_of(int which);

// The kernel section for the length of a scope.
class KernelSection {
 public:
  KernelSection() { kernel().interrupt_disable(); }
  ~KernelSection() { kernel().interrupt_enable(); }
  KernelSection(const KernelSection&) = delete;
  KernelSection& operator=(const KernelSection&) = delete;
};
