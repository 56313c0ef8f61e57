// lstr* functions: lengths, copies and ordinal comparison of NUL-terminated UTF-16.
#include <cstring>

#include "platform/text.h"

namespace platform {

size_t StrLen(const WCHAR* s) {
  if (!s) return 0;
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
