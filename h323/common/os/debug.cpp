/*
 * Stores trace lines, event traces and data dumps as word records in a ring, and turns the oldest
 * record back into text on demand. A writer checks tracing, asks its accept function, then
 * reserves and fills a record; a derived class can refuse there and handle the item itself. An
 * event record holds a byte copy of the event and its own copy of the attached packet, so whoever
 * gives up such a record must delete that packet. get_record formats a record through record_text
 * into a new packet.
 */
#include "debug.h"

#include <cstddef>
#include <cstring>

#include "event.h"
#include "kernel.h"
#include "memman.h"
#include "packet.h"
#include "text_helpers.h"
#include "trace_format.h"

namespace {

constexpr int P = trace_buffer::POINTER_WORDS;
// Word offsets in the records behind the head.
constexpr int TEXT_TIME = 1, TEXT_LENGTH = 2, TEXT_BYTES = 3;
// Word 0 is the head, and a pointer takes P words. With P = 2 a dump's flags are word 4 and its
// bytes start at word 5.
constexpr int DATA_LENGTH = 1, DATA_SOURCE = 2, DATA_FLAGS = 2 + P, DATA_BYTES = 3 + P;
constexpr int EVENT_TIME = 1, EVENT_FROM = 2, EVENT_TO = 2 + P, EVENT_NUMBERS = 2 + 2 * P,
              EVENT_BYTES = 3 + 2 * P;
// A stored text longer than this is shown as "?".
constexpr uint32_t TEXT_SHOWN = 2048;

uint32_t words_for(uint32_t bytes) { return (bytes + 3) / 4; }

// An event copy kept in the ring lies on a 4-byte boundary: its operations run on an aligned
// copy of it.
struct aligned_event {
  alignas(alignof(std::max_align_t)) unsigned char bytes[MAX_EVENT_SIZE];

  // The record length gives the stored size, including up to 3 bytes of rounding; the cap keeps
  // the copy inside bytes.
  explicit aligned_event(const uint32_t* record) {
    const uint32_t stored = (trace_buffer::length_of(record[0]) - EVENT_BYTES) * 4;
    std::memcpy(bytes, record + EVENT_BYTES, stored < MAX_EVENT_SIZE ? stored : MAX_EVENT_SIZE);
  }
  event* get() { return reinterpret_cast<event*>(bytes); }
  packet* data() {
    packet** ref = get()->packet_ref();
    return ref != nullptr ? *ref : nullptr;
  }
};

// Collects a record's text and moves it into the packet in pieces.
class record_text {
 public:
  record_text(packet* out, int flush_above) : out_(out), flush_above_(flush_above) {}
  ~record_text() { flush(); }
  void add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    used_ += str_vnprintf(text_ + used_, sizeof text_ - used_, format, args);
    va_end(args);
    // With a limit of 871 at least 1229 bytes of text_ stay free for the next formatted piece.
    if (used_ > flush_above_) flush();
  }
  // One piece may have at most 2099 bytes, because flushing is the only way room is made; the
  // longest text shown, 2048 bytes, fits.
  void add_raw(const char* text, int n) {
    if (n > static_cast<int>(sizeof text_) - 1 - used_) flush();
    std::memcpy(text_ + used_, text, static_cast<size_t>(n));
    used_ += n;
  }
  void flush() {
    if (used_ > 0) out_->put_tail(text_, used_);
    used_ = 0;
  }

 private:
  packet* out_;
  int flush_above_;
  int used_ = 0;
  char text_[2100];
};

void format_text_record(const uint32_t* record, record_text& out) {
  char prefix[64];
  const int n = debug::time_prefix(record[TEXT_TIME], prefix);
  out.add_raw(prefix, n);
  const uint32_t length = record[TEXT_LENGTH];
  if (length > TEXT_SHOWN) {
    out.add_raw("?", 1);
  } else {
    out.add_raw(reinterpret_cast<const char*>(record + TEXT_BYTES), static_cast<int>(length));
  }
  out.add_raw("\r\n", 2);
}

void format_data_line(record_text& out, uint32_t offset, const uint8_t* bytes, int count,
                      uint32_t flags) {
  if ((flags & debug::DATA_WORDS) == 0) {
    out.add("%08x - %.*#H\r\n", offset, count, bytes);
    return;
  }
  out.add("%08x -", offset);
  for (int w = 0; w < 4; ++w) {
    if ((w + 1) * 4 <= count) {
      uint32_t word;
      std::memcpy(&word, bytes + w * 4, sizeof word);
      out.add(" %08x", word);
    } else {
      // Nine blanks stand for a missing word and keep the character column in place. With 6 bytes,
      // one word is shown and the last 2 bytes appear only as characters.
      out.add("         ");
    }
  }
  char chars[20] = "   ";
  for (int i = 0; i < 16; ++i) {
    chars[3 + i] =
        i < count ? (bytes[i] < 0x20 || bytes[i] >= 0x80 ? '.' : static_cast<char>(bytes[i])) : ' ';
  }
  out.add_raw(chars, 19);
  out.add_raw("\r\n", 2);
}

void format_data_record(const uint32_t* record, record_text& out) {
  const uint32_t length = record[DATA_LENGTH];
  if (length > static_cast<uint32_t>(debug::DATA_LIMIT)) {
    out.add_raw("?\r\n", 3);
    return;
  }
  const auto source = reinterpret_cast<uintptr_t>(trace_buffer::get_pointer(record + DATA_SOURCE));
  const uint32_t flags = record[DATA_FLAGS];
  const auto* bytes = reinterpret_cast<const uint8_t*>(record + DATA_BYTES);
  for (uint32_t offset = 0; offset < length; offset += 16) {
    const int count = static_cast<int>(length - offset < 16 ? length - offset : 16);
    const uint32_t shown =
        (flags & debug::DATA_ADDRESSES) != 0 ? static_cast<uint32_t>(source + offset) : offset;
    format_data_line(out, shown, bytes + offset, count, flags);
  }
  if ((flags & debug::DATA_GAP) != 0) out.add_raw("\r\n", 2);
}

void format_event_record(const uint32_t* record, bool data_valid, record_text& out) {
  char prefix[64];
  out.add_raw(prefix, debug::time_prefix(record[EVENT_TIME], prefix));
  const uint32_t numbers = record[EVENT_NUMBERS];
  // Only the addresses of the names were stored, so the name strings must outlive the record. The
  // low half of numbers belongs to the sender, the high half to the receiver.
  out.add(
      "%s.%u -> %s.%u : ", static_cast<const char*>(trace_buffer::get_pointer(record + EVENT_FROM)),
      numbers & 0xFFFF, static_cast<const char*>(trace_buffer::get_pointer(record + EVENT_TO)),
      numbers >> 16);
  aligned_event copy(record);
  char name[512];
  const int n = copy.get()->print_name(name, sizeof name);
  out.add_raw(name, n);
  out.add_raw("\r\n", 2);
  // A packet pointer is followed only while data_valid is set; otherwise just the event line is
  // written.
  packet* data = data_valid ? copy.data() : nullptr;
  if (data == nullptr) return;
  out.add("      data(%i),%s\r\n", data->length, data->creator);
  packet_ptr cursor;
  uint8_t piece[16];
  for (int count; (count = data->read(cursor, piece, 16)) > 0;) {
    out.add("      %.*#H\r\n", count, piece);
  }
}

}  // namespace

debug::debug(void* memory, int size, bool reset)
    : serial(kernel().levels_registered() > 0 ? kernel().level(0) : nullptr, "DEBUG", 0, true,
             nullptr),
      ring(memory, size, reset),
      tracing(reset ? 1 : 0) {
  data_valid = ring.initialised() ? 1 : 0;
  ring.set_drop_hook(drop_record, this);
  // While this constructor runs, the virtual vprintf is the one of this class, so even for a
  // derived object the line goes to the ring. Without reset, tracing is 0 and the line is skipped.
  trace_printf(this, "trace_buffer=%llx",
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(memory)));
}

debug::~debug() = default;

void trace_printf(debug* target, const char* format, ...) {
  va_list args;
  va_start(args, format);
  target->vprintf(format, args);
  va_end(args);
}

// Deletes the packet copy that an event record owns; text and data records own nothing. With
// data_valid at 0 the pointer is left alone.
void debug::drop_record(const uint32_t* record, void* self) {
  auto* owner = static_cast<debug*>(self);
  if (trace_buffer::type_of(record[0]) != trace_buffer::EVENT || owner->data_valid == 0) return;
  aligned_event copy(record);
  delete copy.data();
}

void debug::serial_event(serial* from, event* e) {
  if (e->code != DEBUG_PACKET::CODE) return;
  packet** data = e->packet_ref();
  delete *data;
  *data = nullptr;
}

bool debug::accept_text(uint32_t, const char*, int, bool) { return true; }
bool debug::accept_data(uint32_t, const void*, int, uint32_t) { return true; }
bool debug::accept_event(uint32_t, const char*, const char*, serial*, serial*, event*) {
  return true;
}

void debug::vprintf(const char* format, va_list args) {
  if (tracing == 0) return;
  char text[TEXT_LIMIT + 1];
  const int length = trace_format(text, TEXT_LIMIT, format, args);
  text[length] = '\0';
  const uint32_t time = kernel().clock();
  if (accept_text(time, text, length, false)) store_text(time, text, length);
}

void debug::store_text(uint32_t time, const char* text, int length) {
  // The bytes go in without a terminator, since the stored length ends them. When no record is
  // granted, the line is dropped silently.
  uint32_t* record = ring.reserve(TEXT_BYTES + words_for(length), trace_buffer::TEXT);
  if (record == nullptr) return;
  record[TEXT_TIME] = time;
  record[TEXT_LENGTH] = static_cast<uint32_t>(length);
  std::memcpy(record + TEXT_BYTES, text, static_cast<size_t>(length));
}

void debug::trace_event(serial* from, serial* to, event* e) {
  if (tracing == 0) return;
  const uint32_t time = kernel().clock();
  if (accept_event(time, from->name, to->name, from, to, e)) store_event(time, from, to, e);
}

void debug::store_event(uint32_t time, serial* from, serial* to, event* e) {
  uint32_t* record = ring.reserve(EVENT_BYTES + words_for(e->size), trace_buffer::EVENT);
  if (record == nullptr) return;
  record[EVENT_TIME] = time;
  trace_buffer::put_pointer(record + EVENT_FROM, from->name);
  trace_buffer::put_pointer(record + EVENT_TO, to->name);
  record[EVENT_NUMBERS] = (static_cast<uint32_t>(to->number) << 16) | from->number;
  // The bytes carry the event's dynamic type along, so print_name and packet_ref work on the copy
  // when it is read.
  copy_words(record + EVENT_BYTES, e, static_cast<int>(e->size));
  packet** original = e->packet_ref();
  if (original == nullptr || *original == nullptr) return;
  // The copy's packet field lies where the original's does, relative to the record.
  const auto offset =
      reinterpret_cast<unsigned char*>(original) - reinterpret_cast<unsigned char*>(e);
  // The original packet travels on with the event, so the record gets its own copy and the pointer
  // copied above is overwritten. Otherwise drop_record would delete a packet that belongs to the
  // event.
  packet* kept = new packet(**original, packet::COPY_CREATOR);
  std::memcpy(reinterpret_cast<unsigned char*>(record + EVENT_BYTES) + offset, &kept, sizeof kept);
}

void debug::trace_data(const void* data, int length, uint32_t flags) {
  if (tracing == 0 || length < 0) return;
  if (length > DATA_LIMIT) length = DATA_LIMIT;
  const uint32_t time = kernel().clock();
  if (!accept_data(time, data, length, flags)) return;
  // A dump larger than the whole ring keeps what fits of its start.
  const uint32_t room = ring.capacity() > DATA_BYTES + 1 ? ring.capacity() - DATA_BYTES - 1 : 0;
  // For a ring of 100 words and P = 2, room is 100 - 5 - 1 = 94 words, so a longer dump is cut to
  // 376 bytes.
  if (words_for(length) > room) length = static_cast<int>(room * 4);
  uint32_t* record = ring.reserve(DATA_BYTES + words_for(length), trace_buffer::DATA);
  if (record == nullptr) return;
  record[DATA_LENGTH] = static_cast<uint32_t>(length);
  trace_buffer::put_pointer(record + DATA_SOURCE, data);
  record[DATA_FLAGS] = flags;
  std::memcpy(record + DATA_BYTES, data, static_cast<size_t>(length));
}

void debug::start_buffer() {
  // Records of before are given up as the writer would give them up.
  while (const uint32_t* record = ring.take_oldest()) drop_record(record, this);
  ring.clear();
  // Set only after the old records are gone: any earlier, drop_record would delete through
  // pointers that were marked as not valid.
  data_valid = 1;
  tracing = 1;
}

packet* debug::get_record() {
  const uint32_t* record = ring.take_oldest();
  if (record == nullptr) return nullptr;
  packet* out = new packet();
  switch (trace_buffer::type_of(record[0])) {
    case trace_buffer::TEXT: {
      record_text text(out, 871);
      format_text_record(record, text);
      break;
    }
    case trace_buffer::EVENT: {
      {
        record_text text(out, 871);
        format_event_record(record, data_valid != 0, text);
      }
      // The record has already been taken from the ring, so its packet copy is deleted here, once
      // the text has been made from it.
      drop_record(record, this);
      break;
    }
    case trace_buffer::DATA: {
      record_text text(out, 942);
      format_data_record(record, text);
      break;
    }
    // An unknown type gives an empty packet, as none would tell the caller that the ring is empty.
    default:
      break;
  }
  return out;
}

// At 8 ticks per millisecond an hour is 28800000 ticks. A time of 28808013 gives "1:0001:001:5 -
// ": hour 1, second 1, millisecond 1 and 5 eighths. Seconds run to 3599 within the hour, hours to
// 149 before the 32-bit time wraps, so buffer needs 18 bytes.
int debug::time_prefix(uint32_t time, char* buffer) {
  return str_printf(buffer, "%u:%04u:%03u:%u - ", time / 28800000, (time / 8) % 3600000 / 1000,
                    (time / 8) % 1000, time % 8);
}
