// String<N,sized>: the stack's string value of fixed capacity N held inside the object (never
// on the heap), either a terminated text (sized 0) or a length octet with octets (sized 1,
// always followed by a zero octet so short texts can be read from it too).
//
// Besides a value a String is undefined (never set) or null (set to nothing). A value longer
// than the capacity is never cut: the String becomes null and the debug output says so.
#pragma once

#include <cstdint>
#include <cstring>

#include "idebug.h"

// The operations every instance offers, for code that handles Strings of any capacity.
// Strings live as members or locals and are never destroyed through this base.
class baseString {
 public:
  baseString() = default;
  baseString(const baseString&) = default;
  baseString& operator=(const baseString&) = default;

  // Makes room for len characters or octets (the caller writes them) and returns where they
  // go; none, changing nothing, when len exceeds the capacity.
  virtual char* prepare(unsigned len) = 0;
  virtual int dim() const = 0;
  // The text or data; none for a null String. Reading an undefined String is reported and
  // gives it the value "<undef>" (null when that does not fit).
  virtual char* data() = 0;
  virtual const char* cdata() = 0;
  // True only while holding a value; undefined() is its negation.
  virtual bool defined() const = 0;
  virtual bool undefined() const = 0;
  // By content only (an undefined or null String equals ""). Against another String, that
  // String's kind decides how the two are compared.
  virtual bool equals(const baseString& other) const = 0;
  virtual bool equals(const unsigned char* octets) const = 0;  // length octet first
  virtual bool equals(const char* text) const = 0;
  virtual bool differs(const baseString& other) const = 0;
  virtual bool differs(const unsigned char* octets) const = 0;
  virtual bool differs(const char* text) const = 0;
  // 0 (the only integer allowed) makes it null.
  virtual baseString& assign(int zero) = 0;
  virtual baseString& assign(const unsigned char* octets) = 0;
  virtual baseString& assign(const char* text) = 0;
  // Appends as far as the capacity allows (the rest is dropped); an undefined or null String
  // starts from "". Returns the position of the new terminating zero.
  virtual char* append(baseString& other) = 0;
  virtual char* append(const char* text) = 0;
  virtual char* append(const unsigned char* octets) = 0;
  virtual char* append(char c) = 0;
  // "C-string[dim=32,len=2](ab)", "sized-string[dim=3,len=2](80.|41A)".
  virtual printBuffer dump() const = 0;

 protected:
  ~baseString() = default;

  uint8_t defined_flag = 0;
  uint8_t null_flag = 1;
};

template <int N, int sized>
class String : public baseString {
  static_assert(N > 0 && (sized == 0 || N <= 255), "a sized String counts its octets in one octet");

 public:
  String() { buffer[0] = 0; }
  String(const char* text);
  String(const unsigned char* octets);
  String(int zero);
  String(const String&) = default;
  String& operator=(const String&) = default;

  char* prepare(unsigned len) override;
  int dim() const override { return N; }
  char* data() override { return access(); }
  const char* cdata() override { return access(); }
  bool defined() const override { return defined_flag != 0 && null_flag == 0; }
  bool undefined() const override { return !defined(); }
  bool equals(const baseString& other) const override;
  bool equals(const unsigned char* octets) const override;
  bool equals(const char* text) const override;
  bool differs(const baseString& other) const override { return !equals(other); }
  bool differs(const unsigned char* octets) const override { return !equals(octets); }
  bool differs(const char* text) const override { return !equals(text); }
  baseString& assign(int zero) override { return take(String(zero)); }
  baseString& assign(const unsigned char* octets) override { return take(String(octets)); }
  baseString& assign(const char* text) override { return take(String(text)); }
  char* append(baseString& other) override { return append(other.data()); }
  char* append(const char* text) override;
  char* append(const unsigned char* octets) override;
  char* append(char c) override;
  printBuffer dump() const override;

 private:
  // The content starts behind the length octet in the sized kind.
  static constexpr int kStart = sized ? 1 : 0;

  unsigned length() const { return sized ? static_cast<uint8_t>(buffer[0]) : std::strlen(buffer); }
  char* content() { return buffer + kStart; }
  const char* content() const { return buffer + kStart; }
  // Makes it a value of `len` characters or octets copied from `from`, zero behind.
  void set(const char* from, unsigned len);
  void set_null();
  void too_long();
  char* access();
  String& take(const String& from) { return *this = from; }

  char buffer[N + 1 + kStart];
};

template <int N, int sized>
void String<N, sized>::set(const char* from, unsigned len) {
  defined_flag = 1;
  null_flag = 0;
  if (sized) buffer[0] = static_cast<char>(len);
  std::memcpy(content(), from, len);
  content()[len] = '\0';
}

template <int N, int sized>
void String<N, sized>::set_null() {
  defined_flag = 1;
  null_flag = 1;
  buffer[0] = 0;
  if (sized) buffer[1] = 0;
}

template <int N, int sized>
String<N, sized>::String(int zero) {
  if (zero != 0) assertion_failed(__FILE__, __LINE__, "i==0", "must assign 0 only to String<>");
  set_null();
}

template <int N, int sized>
String<N, sized>::String(const char* text) {
  if (text == nullptr) {
    set_null();
    return;
  }
  const size_t len = strnlen(text, N + 1);
  if (len > static_cast<size_t>(N)) {
    too_long();
  } else {
    set(text, static_cast<unsigned>(len));
  }
}

template <int N, int sized>
String<N, sized>::String(const unsigned char* octets) {
  if (octets == nullptr) {
    set_null();
  } else if (octets[0] > N) {
    too_long();
  } else if (sized) {
    set(reinterpret_cast<const char*>(octets + 1), octets[0]);
  } else {
    // A text ends at its first zero octet.
    const char* text = reinterpret_cast<const char*>(octets + 1);
    set(text, static_cast<unsigned>(strnlen(text, octets[0])));
  }
}

template <int N, int sized>
void String<N, sized>::too_long() {
  set_null();
  if (sized) {
    dbg_printf("assignement to (sized String) too long (max %i) - nulled", N);
  } else {
    dbg_printf("assignement to (C-String) truncated too long (max %i) - nulled", N);
  }
}

template <int N, int sized>
char* String<N, sized>::access() {
  if (defined_flag == 0) {
    dbg_printf("try to access undefined String of size %i", N);
    assign("<undef>");
  }
  return null_flag != 0 ? nullptr : content();
}

template <int N, int sized>
char* String<N, sized>::prepare(unsigned len) {
  if (len > static_cast<unsigned>(N)) return nullptr;
  defined_flag = 1;
  null_flag = 0;
  if (sized) buffer[0] = static_cast<char>(len);
  content()[len] = '\0';
  return content();
}

template <int N, int sized>
bool String<N, sized>::equals(const baseString& other) const {
  if (sized) {
    return other.equals(reinterpret_cast<const unsigned char*>(buffer));
  }
  return other.equals(static_cast<const char*>(buffer));
}

template <int N, int sized>
bool String<N, sized>::equals(const unsigned char* octets) const {
  return length() == octets[0] && std::memcmp(content(), octets + 1, octets[0]) == 0;
}

template <int N, int sized>
bool String<N, sized>::equals(const char* text) const {
  const size_t len = std::strlen(text);
  return length() == len && std::memcmp(content(), text, len) == 0;
}

template <int N, int sized>
char* String<N, sized>::append(const char* text) {
  if (undefined()) assign("");
  unsigned len = length();
  for (; text != nullptr && *text != '\0' && len < static_cast<unsigned>(N); ++text) {
    content()[len++] = *text;
  }
  content()[len] = '\0';
  if (sized) buffer[0] = static_cast<char>(len);
  return content() + len;
}

template <int N, int sized>
char* String<N, sized>::append(const unsigned char* octets) {
  String piece(octets);
  return append(piece);
}

template <int N, int sized>
char* String<N, sized>::append(char c) {
  const char text[2] = {c, '\0'};
  return append(text);
}

template <int N, int sized>
printBuffer String<N, sized>::dump() const {
  printBuffer dumped;
  const unsigned len = length();
  format_buffer(dumped.buffer, "%s-string[dim=%i,len=%d](", sized ? "sized" : "C", N,
                static_cast<int>(len));
  if (sized) {
    for (unsigned i = 0; i < len; ++i) {
      const uint8_t octet = static_cast<uint8_t>(content()[i]);
      format_buffer_append(dumped.buffer, "%s%02X%c", i == 0 ? "" : "|", octet,
                           octet >= 32 && octet <= 126 ? static_cast<char>(octet) : '.');
    }
  } else {
    format_buffer_append(dumped.buffer, "%s", content());
  }
  format_buffer_append(dumped.buffer, ")");
  return dumped;
}

// The instances this system uses, listed once: declared here, built once in tools.cpp.
#define SDK_STRING_INSTANCES(X) \
  X(3, 1) X(4, 1) X(5, 1) X(14, 0) X(16, 1) X(19, 0) X(32, 0) X(50, 0) X(64, 0) X(128, 0) X(135, 1) X(512, 0)

#define SDK_DECLARE_STRING(n, sized) extern template class String<n, sized>;
SDK_STRING_INSTANCES(SDK_DECLARE_STRING)
#undef SDK_DECLARE_STRING
