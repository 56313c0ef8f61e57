// URL coding of texts, as the trace directives E, e and U and the remote log's queries use it.
// Every function writes within the room it is given and answers the number of bytes written;
// none writes a terminator unless it says so.
#pragma once

// At most n input characters, stopping at NUL or when the room m is used up: letters, digits
// and "*-._" stay, a blank becomes "+", every other byte "%XX" (stopping where fewer than three
// bytes of room remain).
int url_encode_text(const char* text, int n, char* out, int m);
// The same on 16-bit characters; a character at or above 128 is written as "%XX" of its low 8
// bits.
int url_encode_wide(const char16_t* text, int n, char* out, int m);
// At most n input characters, stopping at NUL: "+" becomes a blank, "%" and two hex digits
// (when the input allows two more characters) that byte, any other "%" stays; a decoded byte 0
// is dropped. At most m bytes are written.
int url_decode_text(const char* text, int n, char* out, int m);

// 0 to 15 for a hex digit of either case, -1 for any other character.
int hex_value(char c);

// Decodes a NUL-terminated text into out (which may be the text itself): "+" becomes a blank,
// "%" and two hex digits that byte (0 too), a "%" without them is dropped. out is terminated;
// answers the position of its terminator.
char* url_decode(const char* text, char* out);
// Escapes a NUL-terminated text as report packets carry it: line feed, carriage return and
// "%+<>{}" as "%xx" (lower case), a blank as "+", every other byte as it is. Only whole escapes
// are written within size (terminator included); answers the length written.
int url_escape(const char* text, char* out, int size);
