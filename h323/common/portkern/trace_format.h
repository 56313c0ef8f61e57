// The stack's own printf-style formatter for trace text, event names, report lines and
// protocol texts. Besides i, u, x, X, p, c and s it knows:
//   d, D  a date from a calendar record (std::tm*): "07.03.2011-14:05:09", "20110307-140509"
//   a     an IPv4 address (32-bit value in network order)     m  a MAC address (6 bytes)
//   I     a four-character identifier (32-bit value)           t  that many blanks (int)
//   n     a Q.931 party number (length-prefixed octets)        o  an object identifier
//   H     bytes in hex (#H: one 69-character dump line)        S, N  a 16-bit text (char16_t*)
//   U     a 16-bit text URL-encoded   E  a text URL-encoded   e  a text URL-decoded
// d is not an integer: integers are i (signed) and u; "l" changes nothing (32 bits), "ll"
// means 64 bits, "h" 16 bits; "#" also takes u, x and X as signed. There is no floating
// point. The argument types are not checked against the directives (d takes a pointer), so
// compilers cannot check calls as they check printf's.
//
// Output is bounded: a piece (a literal run, a fill, a sign or prefix, a field) that does not
// fit whole ends the formatting; S, N, U, E and e are cut to the room instead.
#pragma once

#include <cstdarg>

// Writes at most limit characters (no terminator) and answers the number written.
int trace_format(char* out, int limit, const char* format, va_list args);

// Within size, terminator included; answer the length of the text. Text from outside (peers,
// start lines) goes through these with the buffer's real size.
int str_vnprintf(char* buffer, int size, const char* format, va_list args);
int str_nprintf(char* buffer, int size, const char* format, ...);

// Up to 32767 characters into a caller's buffer that is known to be large enough: terminated
// (str_printf) or not (str_vformat).
constexpr int STR_PRINTF_LIMIT = 32767;
int str_printf(char* buffer, const char* format, ...);
int str_vformat(char* buffer, const char* format, va_list args);
