// FileLogger: writes trace lines to a text file with a thread column and a time prefix, opens
// it with the first line, and cuts it into numbered older files (name.0 the newest) after a
// number of lines. "-" or an empty name writes to standard error, which is never cut.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "plmutex.h"
#include "plthread.h"

class FileLogger {
 public:
  FileLogger(const char* name, uint32_t line_limit, uint32_t file_limit, bool append, bool on,
             bool with_mutex = false, bool echo_errors = false, bool echo_marked = false);
  virtual ~FileLogger();
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  // One trace line; time is the kernel clock in eighths of a millisecond. Lines starting "@@"
  // (error reports) or "@#" (marked) lose the marker and may also go to standard error.
  void write_line(uint32_t time, const char* text, bool continuation);
  void set_trace(bool on);

  uint32_t lines = 0;
  uint32_t line_limit;
  uint32_t rotated = 0;
  uint32_t file_limit;

 private:
  void open();
  void close();
  void cut();
  bool is_stderr() const { return file == stderr; }
  // The name of the older file of that number: "<name>.<number>".
  std::string numbered(uint32_t number) const;
  // rename and remove with their reports; false when they failed.
  static bool move_file(const char* from, const char* to);
  static void remove_file(const char* path);
  static constexpr int HEAD_SIZE = 64;
  // The thread column ("main  " or the thread's id in five characters and two blanks) and the
  // time prefix of the line being written; its length.
  int format_head(uint32_t time, char* head) const;

  plMutex* mutex = nullptr;
  plThreadId main_thread;
  char* name;
  FILE* file = nullptr;
  uint8_t append;
  uint8_t on;
  uint8_t echo_errors;
  uint8_t echo_marked;
  // Set when the current file could not be moved aside: the next open keeps its content.
  bool keep_current = false;
};
