// Small text and argument helpers that the module manager, the command interpreter, the
// modules' option parsers, the kernel and the media engine share. None allocates and none
// locks.
#pragma once

#include <cstdint>

class packet;

// Compares the keyword with the start of the text; a lower-case letter of the keyword also
// matches its upper-case form in the text (an upper-case one only itself), so options written
// in lower case are matched in either case. Without rest the text must end with the keyword;
// with rest a prefix match suffices and rest receives the position behind it.
bool str_match(const char* keyword, const char* text, const char** rest = nullptr);

// A start-line number with base prefix ("0x" hexadecimal, a leading 0 octal, else decimal): the
// value only when the whole word is one and fits 32 bits (true); otherwise the value is left as
// it was. A word with a blank or a sign in front is no number.
bool parse_whole_number(const char* word, uint32_t& value);
// A port word: its value when the whole word is a number up to 65535 (as parse_whole_number),
// otherwise 0.
uint16_t port_of(const char* word);

// Four decimal numbers, each stored as one byte in memory order (so the value is in network
// order); a "." after each of the first three is skipped when present. end, when given,
// receives the position behind the fourth number. None gives 0. Nothing is validated: numbers
// above 255 keep their low 8 bits.
uint32_t ip_parse(const char* text, const char** end = nullptr);

// Splits the line in buffer (size characters; the buffer holds one more for the terminator)
// into words at blanks, tabs and carriage returns, up to a line feed or the end. count holds
// argv's capacity on entry and the number of words on return. With quotes, a '"' inside a word
// keeps blanks up to the next '"' in it; with brackets, the words from one that opens a "[" or
// "{" group up to the one that closes it are dropped (groups nest). Separators and the line
// feed become NUL; answers the characters consumed, the line feed (or the terminator) included.
int split_args(char* buffer, int size, int& count, char** argv, bool brackets, bool quotes);
// The same for a line at the front of a packet: up to size - 1 bytes are copied into buffer
// (which holds size) and split there; the packet keeps them. Without a packet the text is
// already in buffer and size is its length.
int split_args(packet* line, char* buffer, int size, int& count, char** argv, bool brackets,
               bool quotes);
// A new packet holding the arguments separated by one blank each.
packet* args_to_packet(int argc, char** argv);

// Copies (length + 3) / 4 32-bit words: an event's size counts bytes, its copy whole words.
void copy_words(void* destination, const void* source, int length);

// Writes every source byte with its bit order reversed, four bytes at a time: the length is
// rounded up to a multiple of 4, and both buffers must hold that many bytes.
void reverse_bits(uint8_t* destination, const uint8_t* source, int length);
