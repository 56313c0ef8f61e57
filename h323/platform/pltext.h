// Text helpers over bytes taken as Latin-1 (ISO 8859-1) codes: collated and case-blind
// comparisons, upper-case folding, dotted IPv4 and hex parsing, bounded copying. Comparison
// results are negative, 0 or positive like the C library's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Weights of the case-sensitive collation (a permutation of 0..255: digits, then letters with
// each lower-case letter before its upper-case partner and accented forms after their base,
// then control codes, punctuation and the other signs), of the case-blind collation (a
// lower-case letter weighs as its partner) and the upper-case fold.
extern const std::array<uint8_t, 256> pl_collation;
extern const std::array<uint8_t, 256> pl_collation_nocase;
extern const std::array<uint8_t, 256> pl_upper;

// n characters by weight, the first difference deciding (stops early where both texts end).
int pl_collate_n(const char* a, const char* b, size_t n);
// Over the shorter length; equal there, the shorter text sorts first.
int pl_collate(const char* a, const char* b);
int pl_collate_nocase_n(const char* a, const char* b, size_t n);
int pl_collate_nocase(const char* a, const char* b);
// By the codes after upper-case folding.
int pl_compare_nocase_n(const char* a, const char* b, size_t n);
int pl_compare_nocase(const char* a, const char* b);

// Case-blind: without `rest`, whether a and b are equal; with `rest`, whether a is a prefix of b,
// and rest := the position in b behind it.
bool pl_match_nocase(const char* a, const char* b, const char** rest);
// n characters folded to upper case; no terminator is added.
void pl_upper_copy(char* destination, const char* source, size_t n);

// Four decimal numbers, one optional "." after each of the first three; each number's low 8
// bits make one byte, the first number first. end := behind the fourth number. No range or
// separator checks.
std::array<uint8_t, 4> pl_parse_ipv4(const char* text, const char** end);
// 0-15 for a hex digit, 255 for anything else.
uint8_t pl_hex_value(char c);
// Pairs of hex digits into at most n bytes, stopping at the first character that is not a hex
// digit (a single digit before it is dropped); the rest of the n bytes become 0. end := where
// it stopped. Returns the bytes converted.
int pl_parse_hex(const char* text, const char** end, uint8_t* destination, int n);
// min(length, capacity - 1) characters and a terminator (nothing at capacity 0); none copies an
// empty text. Returns the characters copied.
size_t pl_copy_text(const char* text, char* destination, size_t capacity);
