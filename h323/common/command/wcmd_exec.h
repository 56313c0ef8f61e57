// One command session of the interpreter: runs the lines its client sends and hands the output
// back in pieces of the size each CMD_READ asks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial.h"

class lcommand;
class packet;

class wcmd_exec : public serial {
 public:
  // Longest command line read; the rest of a longer line is not seen.
  static constexpr int MAX_LINE = 2048;
  static constexpr int MAX_WORDS = 256;

  // From the memory manager's class "wcmd_exec"; none when the class has no memory.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory);

  wcmd_exec(lcommand* owner, const char* session_name, bool trace_on);
  ~wcmd_exec() override;

  void serial_event(serial* from, event* e) override;

  lcommand* module;
  int32_t read_size = 0;  // count of the pending CMD_READ, 0 while none is pending
  packet* output;         // not yet delivered
  uint8_t complete = 0;   // the current command has produced all of its output
  uint16_t log_state = 0;  // 1 while "log" streams the trace buffer

 private:
  void execute(packet* line);
  void run(int argc, char** argv);
  void log();
  void log_continue();
  void flush();
  void cmd_mem(int argc, char** argv);
  void cmd_buf(int argc, char** argv);
  void cmd_mod(int argc);
  void append(const char* text);
  void reply_ok();
  void reply_error();
};
