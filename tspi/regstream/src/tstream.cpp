/*
 * Turns values into bytes of a TStream and back. The operators pass their own name down through
 * the helpers to ReadBytes and WriteBytes, where a false from the stream becomes a schema_error
 * with that name. The stream holds no type marks, so values must be read in the order and with the
 * types they were written. Nothing is undone on failure: bytes already read or written before the
 * throw stay so.
 */
#include "tstream.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace tsplib {

// ---- building blocks ----------------------------------------------------------------------------

void ReadBytes(TStream& stream, LPVOID lpBuffer, DWORD dwCount, const char* pszOperator) {
  if (!stream.Read(lpBuffer, dwCount)) throw schema_error(pszOperator);
}

void WriteBytes(TStream& stream, LPCVOID lpBuffer, DWORD dwCount, const char* pszOperator) {
  if (!stream.Write(lpBuffer, dwCount)) throw schema_error(pszOperator);
}

DWORD ReadDWord(TStream& stream, const char* pszOperator) {
  DWORD dwValue = 0;
  ReadBytes(stream, &dwValue, sizeof(dwValue), pszOperator);
  return dwValue;
}

void WriteDWord(TStream& stream, DWORD dwValue, const char* pszOperator) {
  WriteBytes(stream, &dwValue, sizeof(dwValue), pszOperator);
}

std::u16string ReadWideString(TStream& stream, const char* pszOperator) {
  const DWORD cb = ReadDWord(stream, pszOperator);
  // An empty string is its count alone, so only these 4 bytes are consumed.
  if (cb == 0) return {};
  // A damaged count must not decide what is allocated.
  if (cb > stream.Readable()) throw schema_error(pszOperator);
  // Adding 1 rounds an odd count up so that its last byte has room: 5 bytes need 3 characters. The
  // resize below then keeps at most 5 / 2 = 2, dropping the half character.
  std::u16string text((cb + 1) / sizeof(WCHAR), u'\0');
  // All cb bytes are consumed even when a zero comes early, which leaves the stream at the start
  // of the next value.
  ReadBytes(stream, text.data(), cb, pszOperator);
  // Whole characters of the count, up to the first zero.
  text.resize(std::min<size_t>(cb / sizeof(WCHAR), text.find(u'\0')));
  return text;
}

void WriteWideString(TStream& stream, std::u16string_view text, const char* pszOperator) {
  // Empty text is written as count 0, not as a lone terminator with count 2.
  if (text.empty()) {
    WriteDWord(stream, 0, pszOperator);
    return;
  }
  // "ab" gives (2 + 1) * 2 = 6: the count 6, then 4 bytes of text and 2 of terminator. A zero
  // inside the text is written and counted, but ReadWideString will end the text there.
  const size_t cb = (text.size() + 1) * sizeof(WCHAR);
  // Checked before the count goes out, so text that is too long leaves the stream untouched.
  if (cb > 0xFFFFFFFFu) throw schema_error(pszOperator);
  WriteDWord(stream, static_cast<DWORD>(cb), pszOperator);
  WriteBytes(stream, text.data(), static_cast<DWORD>(cb - sizeof(WCHAR)), pszOperator);
  // The view need not be followed by a zero in memory, so the terminator is written from a
  // variable of its own.
  const WCHAR terminator = 0;
  WriteBytes(stream, &terminator, sizeof(terminator), pszOperator);
}

// ---- readers ------------------------------------------------------------------------------------

TStream& operator>>(TStream& stream, DWORD& dwValue) {
  // The assignment comes after the read, so a throw leaves the caller's value as it was.
  dwValue = ReadDWord(stream, "operator>>(unsigned long)");
  return stream;
}

TStream& operator>>(TStream& stream, LONG& lValue) {
  lValue = static_cast<LONG>(ReadDWord(stream, "operator>>(int)"));
  return stream;
}

TStream& operator>>(TStream& stream, UnsignedInt<DWORD> value) {
  // The wrapper is passed by value but holds a reference, so this sets the caller's variable.
  value.value = ReadDWord(stream, "operator>>(unsigned int)");
  return stream;
}

TStream& operator>>(TStream& stream, Long<LONG> value) {
  value.value = static_cast<LONG>(ReadDWord(stream, "operator>>(long)"));
  return stream;
}

TStream& operator>>(TStream& stream, bool& fValue) {
  BYTE b = 0;
  ReadBytes(stream, &b, sizeof(b), "operator>>(bool)");
  fValue = b != 0;
  return stream;
}

TStream& operator>>(TStream& stream, GUID& guid) {
  ReadBytes(stream, &guid, sizeof(guid), "operator>>(GUID)");
  return stream;
}

TStream& operator>>(TStream& stream, std::u16string& text) {
  text = ReadWideString(stream, "operator>>(string)");
  return stream;
}

TStream& operator>>(TStream& stream, std::string& text) {
  // The text is already cut at its first zero when it is converted, so the narrow string holds
  // none of what followed.
  text = platform::WideToAnsi(ReadWideString(stream, "operator>>(CString)"));
  return stream;
}

// ---- writers ------------------------------------------------------------------------------------

TStream& operator<<(TStream& stream, DWORD dwValue) {
  WriteDWord(stream, dwValue, "operator<<(unsigned long)");
  return stream;
}

TStream& operator<<(TStream& stream, LONG lValue) {
  // The cast keeps the bits: -1 goes out as four 0xFF bytes, and the reader's cast back gives -1
  // again.
  WriteDWord(stream, static_cast<DWORD>(lValue), "operator<<(int)");
  return stream;
}

TStream& operator<<(TStream& stream, bool fValue) {
  const BYTE b = fValue ? 1 : 0;
  WriteBytes(stream, &b, sizeof(b), "operator<<(bool)");
  return stream;
}

TStream& operator<<(TStream& stream, const GUID& guid) {
  WriteBytes(stream, &guid, sizeof(guid), "operator<<(GUID)");
  return stream;
}

TStream& operator<<(TStream& stream, std::u16string_view text) {
  WriteWideString(stream, text, "operator<<(wstring)");
  return stream;
}

TStream& operator<<(TStream& stream, LPCWSTR pszText) {
  // A string_view must not be built from a null pointer, hence the test. Null becomes an empty
  // view and is written as count 0 by the overload above.
  return stream << (pszText != nullptr ? std::u16string_view(pszText) : std::u16string_view());
}

TStream& operator<<(TStream& stream, std::string_view text) {
  // Windows-1252 is single-byte: the wide form has one character per byte.
  WriteWideString(stream, platform::AnsiToWide(text), "operator<<(CString)");
  return stream;
}

TStream& operator<<(TStream& stream, LPCSTR pszText) {
  // As for the wide pointer, null has to be replaced before a view is made; errors carry the name
  // used by the view overload.
  return stream << (pszText != nullptr ? std::string_view(pszText) : std::string_view());
}

}  // namespace tsplib
