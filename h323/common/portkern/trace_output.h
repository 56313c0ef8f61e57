// The formatter's pieces: the bounded output, one parsed directive and its argument list.
#pragma once

#include <cstdarg>
#include <cstdint>

// The formatter's output: each piece is written whole or not at all (cut pieces are asked for
// by cut()), and once one did not fit, the formatting is over.
class trace_output {
 public:
  trace_output(char* out, int limit) : out_(out), limit_(limit > 0 ? limit : 0) {}

  int used() const { return used_; }
  int room() const { return limit_ - used_; }

  bool put(const char* text, int n);
  bool fill(char c, int n);
  // Room for n characters written by the caller, or none when they do not fit.
  char* reserve(int n);
  // At most n characters from text, as many as fit.
  void cut(const char* text, int n);
  // For the pieces that are cut to the room: write up to room() characters at cursor(), then
  // advance() by the number written.
  char* cursor() { return out_ + used_; }
  void advance(int n) { used_ += n; }

 private:
  char* out_;
  int limit_;
  int used_ = 0;
};

// The argument list of one formatting, passed on by reference to every directive.
struct trace_args {
  va_list list;
};

struct trace_directive {
  char letter = 0;
  char sign = 0;  // ' ' or '+'; '+' wins
  bool left = false;
  bool zero = false;
  bool alternate = false;  // '#'
  bool is_signed = false;  // 'i' and '#'
  int width = 0;
  int precision = -1;  // none
  int length = 32;     // 16 ('h'), 32, 64 ("ll")

  bool has_precision() const { return precision >= 0; }
};

// Writes sign or prefix, precision zeros and text as one field of the directive's width.
bool put_field(trace_output& out, const trace_directive& d, const char* prefix, int prefix_size,
               int zeros, const char* text, int size);

// The stack's own directives: d, D, a, m, I, n, o, t, H, S, N, U, E and e.
bool is_special(char letter);
// Formats one of them; false when the formatting ends there.
bool format_special(trace_output& out, const trace_directive& d, trace_args& args);
