// The stack's own directives of the formatter: dates, addresses, identifiers, party numbers,
// object identifiers, indentation, hex dumps, 16-bit texts and URL coding.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "oid.h"
#include "trace_output.h"
#include "url_text.h"

namespace {

constexpr int kScratch = 40;    // the text of d, D, a, m and I before it is cut and filled
constexpr int kDefaultRoom = 1024;
constexpr int kMaxArcs = 128;
constexpr int kDumpBytes = 16;
constexpr int kDumpLine = 69;
const char kNull[] = "(NULL)";
const char16_t kNull16[] = u"(NULL)";
const char kHex[] = "0123456789abcdef";

// d, D, a, m and I: a short text, cut to the precision, behind their sign flag.
bool put_short_text(trace_output& out, const trace_directive& d, const char* text, int size) {
  if (size < 0) size = 0;
  if (size >= kScratch) size = kScratch - 1;
  if (d.has_precision() && d.precision < size) size = d.precision;
  const char sign[1] = {d.sign};
  return put_field(out, d, sign, d.sign != 0 ? 1 : 0, 0, text, size);
}

bool format_date(trace_output& out, const trace_directive& d, const std::tm* t) {
  if (t == nullptr) return put_short_text(out, d, kNull, sizeof kNull - 1);
  // Wide arithmetic: a record from outside may hold any int.
  const long long year = t->tm_year + 1900ll;
  const long long month = t->tm_mon + 1ll;
  char text[kScratch];
  const int size =
      d.letter == 'd'
          ? std::snprintf(text, sizeof text, "%02i.%02lli.%04lli-%02i:%02i:%02i", t->tm_mday, month,
                          year, t->tm_hour, t->tm_min, t->tm_sec)
          : std::snprintf(text, sizeof text, "%04lli%02lli%02i-%02i%02i%02i", year, month,
                          t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  return put_short_text(out, d, text, size);
}

// Writes value in decimal at at and answers the position behind it. (The address and the
// object identifier are on the trace path of every socket and signalling event: no snprintf.)
char* put_decimal(char* at, uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

bool format_address(trace_output& out, const trace_directive& d, uint32_t value) {
  uint8_t b[4];
  std::memcpy(b, &value, sizeof b);
  char text[kScratch];
  char* at = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *at++ = '.';
    at = put_decimal(at, b[i]);
  }
  return put_short_text(out, d, text, static_cast<int>(at - text));
}

bool format_mac(trace_output& out, const trace_directive& d, const uint8_t* b) {
  if (b == nullptr) return put_short_text(out, d, kNull, sizeof kNull - 1);
  char text[kScratch];
  const int size = std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", b[0], b[1],
                                 b[2], b[3], b[4], b[5]);
  return put_short_text(out, d, text, size);
}

bool format_identifier(trace_output& out, const trace_directive& d, uint32_t value) {
  if (value == 0) return put_short_text(out, d, "*", 1);
  char text[4];
  std::memcpy(text, &value, sizeof text);
  return put_short_text(out, d, text, static_cast<int>(strnlen(text, sizeof text)));
}

// Type of number, bits 0x70 of the first octet.
const char* number_type_letter(uint8_t octet) {
  switch (octet & 0x70) {
    case 0x10: return "I";
    case 0x20: return "N";
    case 0x30: return "X";
    case 0x40: return "S";
    case 0x60: return "A";
    default: return "";
  }
}

// A Q.931 party number: type letter, "R" when presentation is restricted, the digits, then
// blanks behind to the width.
bool format_party_number(trace_output& out, const trace_directive& d, const uint8_t* number) {
  int size = 0;
  char* at = nullptr;
  if (number != nullptr && number[0] != 0) {
    const char* type = number_type_letter(number[1]);
    int count = number[0] - 1;
    const uint8_t* digits = number + 2;
    const bool presentation = count > 0 && (number[1] & 0x80) == 0;
    const bool restricted = presentation && (number[2] & 0x60) == 0x20;
    if (presentation) {
      --count;
      ++digits;
    }
    const int type_size = static_cast<int>(std::strlen(type));
    size = type_size + (restricted ? 1 : 0) + count;
    at = out.reserve(size);
    if (at == nullptr) return false;
    std::memcpy(at, type, type_size);
    if (restricted) at[type_size] = 'R';
    std::memcpy(at + size - count, digits, count);
  }
  return d.width <= size || out.fill(' ', d.width - size);
}

bool format_object_id(trace_output& out, const uint8_t* identifier) {
  if (identifier == nullptr) return out.put(kNull, sizeof kNull - 1);
  // An identifier from a peer that no arc list can hold ends the formatting.
  if (oid_count_arcs(identifier, kMaxArcs) < 0) return false;
  uint32_t arcs[kMaxArcs];
  const int count = oid_decode(identifier, arcs, kMaxArcs);
  for (int i = 0; i < count; ++i) {
    char text[16] = {'.'};
    char* end = put_decimal(text + 1, arcs[i]);
    const char* start = i == 0 ? text + 1 : text;
    if (!out.put(start, static_cast<int>(end - start))) return false;
  }
  return true;
}

void put_hex(char* at, uint8_t byte) {
  at[0] = kHex[byte >> 4];
  at[1] = kHex[byte & 0x0f];
}

bool format_hex(trace_output& out, const trace_directive& d, const uint8_t* bytes) {
  const int count = d.has_precision() ? d.precision : d.width / 2;
  if (count <= 0) return true;
  if (bytes == nullptr) return out.put(kNull, sizeof kNull - 1);
  char* at = out.reserve(2 * count);
  if (at == nullptr) return false;
  for (int i = 0; i < count; ++i) put_hex(at + 2 * i, bytes[i]);
  return true;
}

// One dump line: sixteen hex columns in groups of four, three blanks, sixteen characters.
bool format_dump_line(trace_output& out, const trace_directive& d, const uint8_t* bytes) {
  int count = d.has_precision() ? d.precision : kDumpBytes;
  if (count > kDumpBytes) count = kDumpBytes;
  if (count <= 0) return true;
  if (bytes == nullptr) return out.put(kNull, sizeof kNull - 1);
  char* at = out.reserve(kDumpLine);
  if (at == nullptr) return false;
  std::memset(at, ' ', kDumpLine);
  for (int i = 0; i < count; ++i) {
    put_hex(at + 3 * i + i / 4, bytes[i]);
    at[53 + i] = bytes[i] < 0x20 || bytes[i] >= 0x80 ? '.' : static_cast<char>(bytes[i]);
  }
  return true;
}

// The room of S, N, U, E and e: the width (1024 when not above 0), cut to what is left.
int cut_room(const trace_output& out, const trace_directive& d) {
  const int wanted = d.width > 0 ? d.width : kDefaultRoom;
  return wanted < out.room() ? wanted : out.room();
}

int input_limit(const trace_directive& d) { return d.has_precision() ? d.precision : kDefaultRoom; }

// S and N: one byte per character, its low 8 bits, up to the first whose low 8 bits are 0.
void format_text16(trace_output& out, const trace_directive& d, const char16_t* text) {
  if (text == nullptr) text = kNull16;
  const int room = cut_room(out, d);
  const int limit = input_limit(d) < room ? input_limit(d) : room;
  char* at = out.cursor();
  int n = 0;
  while (n < limit && (text[n] & 0xff) != 0) {
    at[n] = static_cast<char>(text[n] & 0xff);
    ++n;
  }
  out.advance(n);
}

void format_url_wide(trace_output& out, const trace_directive& d, const char16_t* text) {
  if (text == nullptr) {
    out.cut(kNull, sizeof kNull - 1);
    return;
  }
  const int n = d.has_precision() ? d.precision : d.width;
  if (n <= 0) return;
  out.advance(url_encode_wide(text, n, out.cursor(), cut_room(out, d)));
}

void format_url_text(trace_output& out, const trace_directive& d, const char* text) {
  if (text == nullptr) {
    out.cut(kNull, sizeof kNull - 1);
    return;
  }
  const int room = cut_room(out, d);
  const int n = input_limit(d);
  out.advance(d.letter == 'E' ? url_encode_text(text, n, out.cursor(), room)
                              : url_decode_text(text, n, out.cursor(), room));
}

}  // namespace

bool is_special(char letter) { return letter != 0 && std::strchr("dDamInotHSNUEe", letter) != nullptr; }

bool format_special(trace_output& out, const trace_directive& d, trace_args& args) {
  switch (d.letter) {
    case 'd':
    case 'D':
      return format_date(out, d, va_arg(args.list, const std::tm*));
    case 'a':
      return format_address(out, d, va_arg(args.list, uint32_t));
    case 'm':
      return format_mac(out, d, va_arg(args.list, const uint8_t*));
    case 'I':
      return format_identifier(out, d, va_arg(args.list, uint32_t));
    case 'n':
      return format_party_number(out, d, va_arg(args.list, const uint8_t*));
    case 'o':
      return format_object_id(out, va_arg(args.list, const uint8_t*));
    case 't': {
      const int blanks = va_arg(args.list, int);
      return blanks <= 0 || out.fill(' ', blanks);
    }
    case 'H':
      return d.alternate ? format_dump_line(out, d, va_arg(args.list, const uint8_t*))
                         : format_hex(out, d, va_arg(args.list, const uint8_t*));
    case 'S':
    case 'N':
      format_text16(out, d, va_arg(args.list, const char16_t*));
      return true;
    case 'U':
      format_url_wide(out, d, va_arg(args.list, const char16_t*));
      return true;
    default:  // E and e
      format_url_text(out, d, va_arg(args.list, const char*));
      return true;
  }
}
