// Events: the only way serials talk to each other.
//
// An event's code is its class (block) times 256 plus its number. Events are built as local
// objects of the sender; the kernel delivers the sender's own record when the receiver runs at
// once, and otherwise queues a byte copy of it (see event_of).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class serial;
class packet;
class timer;

constexpr uint32_t event_code(uint32_t event_class, uint32_t number) {
  return event_class * 256 + number;
}
constexpr uint32_t event_class_of(uint32_t code) { return code / 256; }

// The classes (blocks) of event codes that have a printed name.
enum : uint32_t {
  EVENT_CLASS_SERIAL = 0x01,
  EVENT_CLASS_MODULE = 0x02,
  EVENT_CLASS_PHYS = 0x03,
  EVENT_CLASS_LINK = 0x04,
  EVENT_CLASS_SIGNAL = 0x05,
  EVENT_CLASS_RAS = 0x06,
  EVENT_CLASS_SOCKET = 0x07,
  EVENT_CLASS_CHANNEL = 0x08,
  EVENT_CLASS_H323DEBUG = 0x09,
  EVENT_CLASS_IP = 0x0A,
  EVENT_CLASS_CMD = 0x0B,
  EVENT_CLASS_LOG = 0x0C,
  EVENT_CLASS_MIB = 0x0D,
  EVENT_CLASS_PHONE = 0x0E,
  EVENT_CLASS_FTY = 0x0F,
};

// The printed name of a code's class: "SERIAL" ... "FTY", or "unknown".
const char* event_class_name(uint32_t code);

// One entry of an event family's table of printed names.
struct event_code_name {
  uint32_t code;
  const char* name;
};
// The name the table gives the code, "(?)" for one the family does not use.
template <size_t N>
const char* name_of_code(const event_code_name (&table)[N], uint32_t code) {
  for (const event_code_name& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return "(?)";
}

// What a print_name that writes a fixed name does: the name into buffer (terminated, within
// size); returns the length written.
int print_event_name(char* buffer, int size, const char* name);

// The largest event the kernel can queue: one buffer of the buffer manager.
constexpr uint32_t MAX_EVENT_SIZE = 2048;

// Base of every event class.
struct event {
  event* next;   // link of a level's queue, while a copy is queued
  serial* to;    // set when a copy is queued
  serial* from;  // set when a copy is queued
  uint32_t size;  // bytes of the whole record, base and payload
  uint32_t code;  // class * 256 + number

  // Sets nothing: each class's constructor sets size, code and its payload.
  event() {}

  // Writes the printed name into buffer (terminated, within size) and returns its length.
  virtual int print_name(char* buffer, int size);
  // Where the event keeps its packet, or none.
  virtual packet** packet_ref();
  // Releases what the payload still owns. A receiver calls it when it has finished with the
  // event, after setting to none any member it took over.
  virtual void discard();

 protected:
  // Events are never destroyed through the base: a queued copy is just given back as bytes.
  ~event() = default;
};

// An event class whose fields are the plain record Fields, placed behind the base part.
//
// Why a queued byte copy is sound: the kernel copies exactly `size` bytes of the sender's record
// into a buffer and later calls the copy's virtual operations and gives the buffer back without
// running a destructor. That is only correct for a record that owns nothing that must be copied
// deeply or destroyed: its fields are trivially copyable (plain values and references to
// packets, buffers and timers, which travel with the event and are released by `discard`), the
// class adds no fields of its own beside Fields and keeps the base's trivial destructor, and the
// record fits into one buffer of the buffer manager. The copy of the base part carries the
// record's dynamic type with it, so the copy answers print_name, packet_ref and discard as the
// original would. The checks below hold every event class to that, at compile time.
template <class Self, class Fields>
struct event_of : event, Fields {
  static_assert(std::is_trivially_copyable_v<Fields>, "an event's fields are copied as bytes");

  explicit event_of(uint32_t event_code, const Fields& fields = Fields()) : Fields(fields) {
    static_assert(sizeof(Self) == sizeof(event_of), "an event class keeps its fields in Fields");
    static_assert(sizeof(Self) <= MAX_EVENT_SIZE, "a queued event fits one buffer");
    static_assert(std::is_trivially_destructible_v<Fields>);
    next = nullptr;
    to = nullptr;
    from = nullptr;
    size = sizeof(Self);
    code = event_code;
  }

  const Fields& fields() const { return *this; }
};

// ---- block SERIAL -----------------------------------------------------------------------
constexpr uint32_t SERIAL_CLOSE_CODE = 0x100;
constexpr uint32_t SERIAL_RESTART_TIMER_CODE = 0x101;

struct serial_close_fields {
  void* reference;
  uint32_t value;
};

// A serial that closes tells its owner.
struct SERIAL_CLOSE : event_of<SERIAL_CLOSE, serial_close_fields> {
  SERIAL_CLOSE(void* reference, uint32_t value)
      : event_of(SERIAL_CLOSE_CODE, serial_close_fields{reference, value}) {}
  int print_name(char* buffer, int size) override;
};

struct serial_restart_timer_fields {
  timer* moved;
  uint32_t ticks;  // the ticks the timer had left when its serial moved
};

// Sent by a level to a serial moved onto it, once per timer the serial had running: the serial
// starts the timer again for the ticks it had left, so that it expires when it would have.
struct SERIAL_RESTART_TIMER : event_of<SERIAL_RESTART_TIMER, serial_restart_timer_fields> {
  SERIAL_RESTART_TIMER(timer* moved, uint32_t ticks)
      : event_of(SERIAL_RESTART_TIMER_CODE, serial_restart_timer_fields{moved, ticks}) {}
  int print_name(char* buffer, int size) override;
  // What the receiver does with it: the timer runs again for the ticks it had left.
  void restart() const;
};
