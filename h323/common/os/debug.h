// The debug object: every trace line, event trace and data dump of the stack goes through it.
// Its base keeps them in a trace_buffer for later reading; pkernel_debug hands texts and
// events to its tracers instead and keeps only the dumps.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "serial.h"
#include "trace_buffer.h"

class packet;

class debug : public serial {
 public:
  static constexpr int TEXT_LIMIT = 1000;
  static constexpr int DATA_LIMIT = 4096;
  // Flags of trace_data.
  static constexpr uint32_t DATA_ADDRESSES = 1;  // offsets from the source address
  static constexpr uint32_t DATA_WORDS = 2;      // 32-bit words and characters
  static constexpr uint32_t DATA_GAP = 4;        // an empty line behind the dump

  // A serial "DEBUG" (level 0, number 0, traced, no module) over size bytes of memory.
  debug(void* memory, int size, bool reset);
  ~debug() override;

  void serial_event(serial* from, event* e) override;

  // True: the record goes into the trace buffer.
  virtual bool accept_text(uint32_t time, const char* text, int length, bool continuation);
  virtual bool accept_data(uint32_t time, const void* data, int length, uint32_t flags);
  virtual bool accept_event(uint32_t time, const char* from_name, const char* to_name, serial* from,
                            serial* to, event* e);
  // One trace line in the stack's format directives.
  virtual void vprintf(const char* format, va_list args);
  virtual void trace_event(serial* from, serial* to, event* e);

  // A dump of up to 4096 bytes into the trace buffer.
  void trace_data(const void* data, int length, uint32_t flags);
  void start_buffer();
  void stop_buffer() { tracing = 0; }
  bool is_tracing() const { return tracing != 0; }
  // The oldest record as text (a new packet), or none when the buffer is empty.
  packet* get_record();
  // "h:ssss:mmm:e - " of a kernel time in eighths of a millisecond; its length.
  static int time_prefix(uint32_t time, char* buffer);

  trace_buffer& buffer() { return ring; }

 private:
  void store_text(uint32_t time, const char* text, int length);
  void store_event(uint32_t time, serial* from, serial* to, event* e);
  static void drop_record(const uint32_t* record, void* self);

  trace_buffer ring;
  uint8_t tracing;
  uint8_t data_valid = 0;
};

// One trace line through that debug object (the stack passes the global one).
void trace_printf(debug* target, const char* format, ...);
