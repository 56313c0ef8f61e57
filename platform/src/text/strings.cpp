// lstr* functions: lengths, copies and ordinal comparison of NUL-terminated UTF-16.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

namespace platform {

namespace {

#if defined(__SSE2__)
// Two bits a unit of the aligned block: the bytes of the zero units. The block may reach a few
// units before the text or after its end (never into another page): harmless, but outside the
// text for the sanitizers, which are told so.
__attribute__((no_sanitize("address", "thread"))) inline unsigned ZeroUnits(const __m128i* block) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), _mm_setzero_si128())));
}
#endif

}  // namespace

// Eight units a compare: every trace line is measured on its way to the trace file, and a text
// argument given as a C string by the formatter, a few kilobytes a line at start-up. The loads
// are aligned to 16 bytes, so none reaches into a page the text does not.
size_t StrLen(const WCHAR* s) {
  if (!s) return 0;
#if defined(__SSE2__)
  const uintptr_t address = reinterpret_cast<uintptr_t>(s);
  if ((address & 1) == 0) {  // units lie where the block's lanes do
    const auto* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
    unsigned found = ZeroUnits(block) & (~0u << (address & 15));  // the units before s do not count
    while (found == 0) found = ZeroUnits(++block);
    return static_cast<size_t>(reinterpret_cast<const char*>(block) + __builtin_ctz(found) -
                               reinterpret_cast<const char*>(s)) / sizeof(WCHAR);
  }
#endif
  const WCHAR* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

int lstrlenW(LPCWSTR s) { return static_cast<int>(StrLen(s)); }

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  std::memmove(dst, src, (StrLen(src) + 1) * sizeof(WCHAR));
  return dst;
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int cchMax) {
  if (!dst || cchMax <= 0) return dst;
  int i = 0;
  if (src)
    for (; i < cchMax - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + StrLen(dst), src);
  return dst;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // A null string sorts before every other, as on Windows.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

}  // namespace platform
