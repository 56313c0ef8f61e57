// The byte stream in which devices store themselves (TStream), its exception and the value
// readers and writers. The layout is shared by the provider and the configuration UI, byte for
// byte, all little-endian:
// - 32-bit values: 4 bytes;
// - flag: 1 byte, 1 for true;
// - GUID: 16 bytes as held in memory;
// - wide string: an unsigned 32-bit byte count N, then N bytes of UTF-16 that include the
//   terminating zero (N = 2 x (characters + 1)); N = 0 is the empty string, followed by nothing.
//   A narrow (Windows-1252) string is stored in its wide form; the ANSI code page is single-byte,
//   so N = 2 x (bytes + 1) holds for it too.
// Every reader throws schema_error naming itself when the stream holds fewer bytes than the value
// needs; a stored length is checked against the bytes really there before anything is allocated.
#pragma once

#include <bit>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/types.h"

namespace tsplib {

static_assert(std::endian::native == std::endian::little, "the stream's values are copied as held in memory");

// Thrown by the readers and writers; what() names the operator that failed (for example
// "operator>>(unsigned long)"), or "out of memory" when a stream cannot grow.
class schema_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  virtual bool Open() { return true; }
  virtual void Close() {}
  virtual bool Read(LPVOID lpBuffer, DWORD dwCount) = 0;
  // Steps the read position back over bytes already read; a stream that cannot answers false.
  virtual bool Rewind(DWORD /*dwCount*/) { return false; }
  virtual bool Write(LPCVOID lpBuffer, DWORD dwCount) = 0;
  // The most bytes one Read can still deliver. Readers check a stored length against it before
  // they allocate for it.
  virtual size_t Readable() const = 0;
};

// ---- building blocks (for readers and writers named after another type) --------------------
void ReadBytes(TStream& stream, LPVOID lpBuffer, DWORD dwCount, const char* pszOperator);
void WriteBytes(TStream& stream, LPCVOID lpBuffer, DWORD dwCount, const char* pszOperator);
DWORD ReadDWord(TStream& stream, const char* pszOperator);
void WriteDWord(TStream& stream, DWORD dwValue, const char* pszOperator);
std::u16string ReadWideString(TStream& stream, const char* pszOperator);
void WriteWideString(TStream& stream, std::u16string_view text, const char* pszOperator);

// ---- 32-bit spellings -----------------------------------------------------------------------
// The Windows build has four 32-bit types the errors name ('unsigned long', 'unsigned int',
// 'long', 'int'); here DWORD and unsigned int are one type, and LONG and int another. DWORD
// and LONG values go by 'unsigned long' and 'int'; the other two spellings are chosen with these
// wrappers: `stream >> UnsignedInt(port)`, `stream << Long(value)`.
template <typename T>
struct UnsignedInt {
  static_assert(std::is_same_v<std::remove_const_t<T>, DWORD>);
  explicit UnsignedInt(T& v) : value(v) {}
  T& value;
};
template <typename T>
UnsignedInt(T&) -> UnsignedInt<T>;

template <typename T>
struct Long {
  static_assert(std::is_same_v<std::remove_const_t<T>, LONG>);
  explicit Long(T& v) : value(v) {}
  T& value;
};
template <typename T>
Long(T&) -> Long<T>;

// ---- readers ----------------------------------------------------------------------------------
TStream& operator>>(TStream& stream, DWORD& dwValue);          // "operator>>(unsigned long)"
TStream& operator>>(TStream& stream, LONG& lValue);            // "operator>>(int)"
TStream& operator>>(TStream& stream, UnsignedInt<DWORD> value);  // "operator>>(unsigned int)"
TStream& operator>>(TStream& stream, Long<LONG> value);          // "operator>>(long)"
TStream& operator>>(TStream& stream, bool& fValue);            // "operator>>(bool)": non-zero is true
TStream& operator>>(TStream& stream, GUID& guid);              // "operator>>(GUID)"
// Up to the first zero character, never beyond the stored count.
TStream& operator>>(TStream& stream, std::u16string& text);    // "operator>>(string)"
TStream& operator>>(TStream& stream, std::string& text);       // "operator>>(CString)": Windows-1252

// ---- writers ----------------------------------------------------------------------------------
TStream& operator<<(TStream& stream, DWORD dwValue);  // "operator<<(unsigned long)"
TStream& operator<<(TStream& stream, LONG lValue);    // "operator<<(int)"
template <typename T>
TStream& operator<<(TStream& stream, UnsignedInt<T> value) {  // "operator<<(unsigned int)"
  WriteDWord(stream, value.value, "operator<<(unsigned int)");
  return stream;
}
template <typename T>
TStream& operator<<(TStream& stream, Long<T> value) {  // "operator<<(long)"
  WriteDWord(stream, static_cast<DWORD>(value.value), "operator<<(long)");
  return stream;
}
// A Win32 BOOL is a LONG and would go out as 4 bytes: convert flags to bool first.
TStream& operator<<(TStream& stream, bool fValue);                 // "operator<<(bool)"
TStream& operator<<(TStream& stream, const GUID& guid);            // "operator<<(GUID)"
TStream& operator<<(TStream& stream, std::u16string_view text);    // "operator<<(wstring)"
TStream& operator<<(TStream& stream, LPCWSTR pszText);             // the same; null is empty
TStream& operator<<(TStream& stream, std::string_view text);       // "operator<<(CString)"
TStream& operator<<(TStream& stream, LPCSTR pszText);              // the same; null is empty

// Any other number or pointer would slip into one of the overloads above by a silent conversion
// (a WORD into the 'int' writer, a pointer into the flag writer): say which one is meant.
template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, DWORD> && !std::is_same_v<T, LONG> &&
           !std::is_same_v<T, bool>)
TStream& operator<<(TStream& stream, T value) = delete;
template <typename T>
TStream& operator<<(TStream& stream, const T* pointer) = delete;

}  // namespace tsplib
