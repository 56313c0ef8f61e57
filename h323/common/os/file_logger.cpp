#include "file_logger.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug.h"
#include "idebug.h"
#include "plkernel.h"
#include "plthread.h"

namespace {

// The width of the thread column and a typical time prefix: continuation lines line up with
// the text of the line they belong to.
constexpr const char* CONTINUATION_INDENT = "                     ";
constexpr int CONTINUATION_WIDTH = 21;
// A trace line of the debug object (its scratch of 1000 characters) and some room.
constexpr size_t LINE_SIZE = 1024;

void report(bool os_error, const char* format, const char* a, const char* b = "") {
  error_print(error_location(__FILE__, __LINE__, os_error, false), format, a, b);
}

}  // namespace

FileLogger::FileLogger(const char* file_name, uint32_t line_limit_, uint32_t file_limit_,
                       bool append_, bool on_, bool with_mutex, bool echo_errors_,
                       bool echo_marked_)
    : line_limit(line_limit_),
      file_limit(file_limit_),
      main_thread(plThreadId::current()),
      name(strdup(file_name != nullptr ? file_name : "")),
      append(append_),
      on(on_),
      echo_errors(echo_errors_),
      echo_marked(echo_marked_) {
  if (with_mutex) mutex = new plMutex("FileLogger");
}

FileLogger::~FileLogger() {
  if (file != nullptr && !is_stderr()) std::fclose(file);
  delete mutex;
  std::free(name);
}

void FileLogger::open() {
  lines = 0;
  if (name[0] == '\0' || std::strcmp(name, "-") == 0) {
    file = stderr;
  } else {
    file = std::fopen(name, append != 0 || keep_current ? "a+" : "w");
    keep_current = false;
  }
  if (file != nullptr) {
    std::fputs("----- new trace\n", file);
    std::fflush(file);
    return;
  }
  file = stderr;
  report(true, "cannot create file \"%s\" - logging to stderr", name);
}

void FileLogger::close() {
  FILE* closing = file;
  file = nullptr;
  if (closing != nullptr && closing != stderr && std::fclose(closing) != 0) {
    error_print(error_location(__FILE__, __LINE__, true, false),
                "could not close stream at FileLogger::close()");
  }
}

void FileLogger::set_trace(bool now_on) {
  const bool was_on = on != 0;
  on = now_on ? 1 : 0;
  if (now_on && file == nullptr) open();
  if (file != nullptr && was_on != now_on) {
    std::fprintf(file, "----- trace switched %s\n", now_on ? "on" : "off");
    std::fflush(file);
  }
}

int FileLogger::format_head(uint32_t time, char* head) const {
  const plThreadId me = plThreadId::current();
  int n = 0;
  if (me == main_thread) {
    std::memcpy(head, "main  ", 6);
    n = 6;
  } else {
    char id[FORMAT_BUFFER_SIZE];
    n = std::snprintf(head, HEAD_SIZE, "%5.5s  ", me.print(id));
  }
  return n + debug::time_prefix(time, head + n);
}

void FileLogger::write_line(uint32_t time, const char* text, bool continuation) {
  if (on == 0) return;
  if (file == nullptr) open();
  if (mutex != nullptr) mutex->enter(PL_INFINITE);
  bool echo = false;
  if (text[0] == '@' && text[1] == '@') {
    echo = echo_errors != 0;
    text += 2;
  }
  if (text[0] == '@' && text[1] == '#') {
    echo = echo || echo_marked != 0;
    text += 2;
  }
  // The head, the text and the line end go to the stream in one piece (it is flushed per
  // line); a text longer than a trace line goes on by itself.
  char line[HEAD_SIZE + LINE_SIZE + 2];
  int used = 0;
  if (continuation) {
    std::memcpy(line, CONTINUATION_INDENT, CONTINUATION_WIDTH);
    used = CONTINUATION_WIDTH;
  } else {
    used = format_head(time, line);
  }
  const size_t length = std::strlen(text);
  if (length <= LINE_SIZE) {
    std::memcpy(line + used, text, length);
    used += static_cast<int>(length);
    line[used++] = '\n';
    std::fwrite(line, 1, static_cast<size_t>(used), file);
  } else {
    std::fwrite(line, 1, static_cast<size_t>(used), file);
    std::fwrite(text, 1, length, file);
    std::fputc('\n', file);
  }
  if (echo && !is_stderr()) std::fprintf(stderr, "%s\n", text);
  std::fflush(file);
  ++lines;
  if (line_limit != 0 && !continuation && lines > line_limit && !is_stderr()) cut();
  if (mutex != nullptr) mutex->leave();
}

std::string FileLogger::numbered(uint32_t number) const {
  return std::string(name) + "." + std::to_string(number);
}

bool FileLogger::move_file(const char* from, const char* to) {
  if (pl_rename(from, to) == 0) return true;
  report(true, "could not move file %s to %s", from, to);
  return false;
}

void FileLogger::remove_file(const char* path) {
  // An older file that is not there yet needs no removing.
  if (pl_remove(path) != 0 && pl_last_error() != ENOENT) {
    report(true, "could not remove file %s", path);
  }
}

void FileLogger::cut() {
  std::fputs("----- mark (cut)\n", file);
  std::fflush(file);
  for (uint32_t k = rotated; k >= 1; --k) {
    const std::string older = numbered(k);
    remove_file(older.c_str());
    move_file(numbered(k - 1).c_str(), older.c_str());
  }
  rotated = file_limit != 0 && rotated + 1 > file_limit ? file_limit : rotated + 1;
  close();
  const std::string newest = numbered(0);
  remove_file(newest.c_str());
  // A file that could not be moved aside is continued, never truncated: its lines are the
  // only copy.
  keep_current = !move_file(name, newest.c_str());
  open();
}
