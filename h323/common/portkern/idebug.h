// Error reports, assertions, debug prints, the 512-character description buffers and the hex
// dump of the H.323 stack.
//
// Reports and descriptions are formatted with the C library's printf rules, not with the
// stack's own trace directives: they must work before anything else of the stack exists and
// from any thread.
#pragma once

#include <cstdint>

// Where one report comes from; made on the caller's stack for that report.
struct error_location {
  uint32_t line;
  const char* file;      // the base name of the source path
  uint8_t add_os_error;  // append the system's last error and its text
  uint8_t fatal;         // the report of a failed assertion
  uint32_t os_error;     // taken at construction when add_os_error is set

  error_location(const char* path, uint32_t line, bool add_os_error, bool fatal);
};

// Writes a report: to the trace (when the debug object traces), to the error hook (when one is
// set) and to the debug output. Texts longer than the report's buffers are cut.
void error_print(const error_location& where, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The application's view of every report: file, line, fatal flag, the report's text.
using error_hook = void (*)(const char* file, uint32_t line, bool fatal, const char* text);
// Installs the hook (none removes it) and returns the one it replaces.
error_hook set_error_hook(error_hook hook);

// Where reports and debug prints reach the stack's trace: the debug object installs this when
// it starts tracing (none stops it). The text is one finished trace line.
using error_trace_sink = void (*)(const char* text);
error_trace_sink set_error_trace_sink(error_trace_sink sink);

// A failed assertion: the fatal report "assertion <condition> failed: label" naming the
// source file and line, then the end of the process. Consistency failures of the kernel, the
// pools and the containers have no recovery.
[[noreturn]] void assertion_failed(const char* path, uint32_t line, const char* condition,
                                   const char* label);

#define SDK_ASSERT(condition, label) \
  ((condition) ? static_cast<void>(0) : assertion_failed(__FILE__, __LINE__, #condition, (label)))
// An assertion whose condition is the fixed text "false".
#define SDK_FAIL(label) assertion_failed(__FILE__, __LINE__, "false", (label))

// A debug line of at most 2045 characters: traced as "dbg: <text>", then written to the debug
// output with a line feed.
void dbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Like dbg_printf, traced as "dbg <text>", written without a line feed.
void dbg_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The description buffers: every stack object that describes itself writes into a caller's
// buffer of this many characters (the last one for the terminator).
constexpr int FORMAT_BUFFER_SIZE = 512;

// Formats into a caller's 512-character buffer (terminated, at most 511 characters) and
// returns it.
char* format_buffer(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends behind the text in a 512-character buffer as far as it has room; nothing when full.
void format_buffer_append(char* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "[unknown]": the default description.
const char* unknown_text(char* buffer);

// A 512-character description returned by value (thread and mutex print forms, version texts,
// string dumps).
struct printBuffer {
  char buffer[FORMAT_BUFFER_SIZE] = {};
  const char* text() const { return buffer; }
};

// Writes the text to the platform's debug output.
void debug_output(const char* text);

// Bytes 33 to 126 as they are; blank, control bytes and bytes above 126 as ".".
char printable_char(uint8_t byte);

// The indent of every hexdump line (fifteen blanks at start).
extern const char* hexdump_indent;
// Writes lines of up to 8 bytes in hex and as characters to standard output.
void hexdump(const void* data, int length);
