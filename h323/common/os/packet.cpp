/*
 * Keeps a message as a doubly linked list of segments, each a window onto a reference-counted
 * buffer with spare room before and behind it. Adding bytes uses that room first and then links
 * new segments; removing bytes shrinks the window or drops the segment. Copies share buffers and
 * get windows of their own. In each segment data - head_room must stay the buffer's start, since
 * sharing and freeing find the buffer that way, and length must stay the sum of the segment
 * lengths. Read cursors start unbound, move from segment to segment and become null at the end.
 */
#include "packet.h"

#include <cstring>

#include "bufman.h"
#include "idebug.h"
#include "kernel.h"
#include "memman.h"
#include "report_text.h"
#include "trace_format.h"

namespace {

memman_class& PacketClass() {
  // Registered on first use, so that a packet allocated while other static objects are still being
  // built finds its class.
  static memman_class* const c = memory_manager.add_class("packet", sizeof(packet), packet_report);
  return *c;
}

memman_class& SegmentClass() {
  static memman_class* const c = memory_manager.add_class("buffer", sizeof(segment), nullptr);
  return *c;
}

// Both classes are in the memory report from the start, as every class of the stack is.
[[maybe_unused]] const bool g_classes_registered = (PacketClass(), SegmentClass(), true);

constexpr int kMaxSegment = bufman::MAX_SIZE;
// The pieces that packet(const void*, int) cuts the 64-byte multiples into, largest first.
constexpr int kPieces[] = {2048, 1024, 512, 256, 128, 64};

int Min(int a, int b) { return a < b ? a : b; }

// Keeps a null source null whatever the offset, so that CopyIn still recognises it and leaves the
// target bytes unset.
const uint8_t* At(const void* data, int offset) {
  return data != nullptr ? static_cast<const uint8_t*>(data) + offset : nullptr;
}

void CopyIn(void* to, const void* from, int n) {
  if (from != nullptr && n > 0) std::memcpy(to, from, static_cast<size_t>(n));
}

}  // namespace

void* mem_alloc(size_t size) { return PacketClass().alloc(static_cast<int>(size)); }

void mem_free(void* memory) { PacketClass().free(memory); }

// ---- segment ----------------------------------------------------------------------------

segment* const packet_ptr::unbound = reinterpret_cast<segment*>(~uintptr_t{0});

void* segment::operator new(size_t size) { return SegmentClass().alloc(static_cast<int>(size)); }

void segment::operator delete(void* memory) { SegmentClass().free(memory); }

// The buffer may be larger than asked for; all the spare goes to one side, the head for later
// put_head calls or the tail for put_tail. For 36 bytes in a buffer of 64 with room at the head,
// data starts 28 bytes in.
void segment::init(const void* bytes, int n, bool room_at_head) {
  int capacity = 0;
  uint8_t* buffer = buffer_manager.alloc(n, &capacity);
  const int room = capacity - n;
  head_room = static_cast<int16_t>(room_at_head ? room : 0);
  tail_room = static_cast<int16_t>(room_at_head ? 0 : room);
  len = static_cast<int16_t>(n);
  data = buffer + head_room;
  next = nullptr;
  prev = nullptr;
  CopyIn(data, bytes, n);
}

// Copies the window, not the bytes, and takes one more reference on the buffer. The links start
// empty because the new segment goes into a list of its own.
void segment::share(const segment& other) {
  data = other.data;
  len = other.len;
  head_room = other.head_room;
  tail_room = other.tail_room;
  next = nullptr;
  prev = nullptr;
  buffer_manager.inc_ref(data - head_room);
}

void segment::release() { buffer_manager.free(data - head_room); }

int segment::ref_count() const { return buffer_manager.ref_count(data - head_room); }

// ---- packet: records, construction, destruction -----------------------------------------

void* packet::operator new(size_t size) { return mem_alloc(size); }

void packet::operator delete(void* memory) { mem_free(memory); }

packet::packet() : creator(kernel().running_name()) {}

packet::packet(const void* data, int len) : creator(kernel().running_name()) {
  if (len <= 0) return;
  length = len;
  // The odd rest goes first, at the end of its buffer when more follows, so that a header
  // can be put in front without a new segment.
  const int rest = len & 63;
  // For 2148 bytes the rest is 36, followed by pieces of 2048 and 64.
  if (rest > 0) link_tail(new segment(data, rest, len > 64));
  int offset = rest;
  for (int piece : kPieces) {
    for (; len - offset >= piece; offset += piece) {
      link_tail(new segment(At(data, offset), piece, false));
    }
  }
}

packet::packet(int len) : creator(kernel().running_name()) {
  if (len <= 0) return;
  // One segment whatever the length, unlike the constructor above; its bytes are unset until
  // someone writes them.
  link_tail(new segment(nullptr, len, false));
  length = len;
}

// Mode 0 leaves out the tag and the chain and names the running module as creator.
packet::packet(const packet& src) : packet(src, 0) {}

packet::packet(const packet& src, int mode)
    : creator((mode & COPY_CREATOR) != 0 ? src.creator : kernel().running_name()) {
  share_segments(src);
  if ((mode & COPY_TAG) != 0) tag = src.tag;
  if ((mode & COPY_CHAIN) != 0 && src.next != nullptr) {
    // Recursive, one level for each packet of the chain; every copy gets its own shared segments.
    next = new packet(*src.next, mode);
    next->prev = this;
  }
}

packet::~packet() {
  // A queued packet has to leave its queue before it is deleted, or the queue would keep a
  // dangling link.
  SDK_ASSERT(!queue, "~packet");
  while (first != nullptr) {
    segment* s = first;
    unlink_head();
    delete s;
  }
  // The detached chain behind this packet is this packet's to delete: one at a time, so that
  // a long chain needs no deep recursion.
  while (next != nullptr) {
    packet* following = next;
    next = following->next;
    // With its links cleared, the destructor of following finds no chain, so it neither recurses
    // nor deletes packets that this loop still holds.
    following->next = nullptr;
    following->prev = nullptr;
    delete following;
  }
}

void packet::share_segments(const packet& src) {
  for (const segment* s = src.first; s != nullptr; s = s->next) link_tail(new segment(*s));
  length = src.length;
}

void packet::stamp() { last_user = kernel().running_name(); }

const char* packet::touch() {
  stamp();
  return last_user;
}

// The link and unlink helpers leave length alone; their callers account for the bytes.
void packet::link_head(segment* s) {
  s->prev = nullptr;
  s->next = first;
  if (first != nullptr) {
    first->prev = s;
  } else {
    last = s;
  }
  first = s;
}

void packet::link_tail(segment* s) {
  s->next = nullptr;
  s->prev = last;
  if (last != nullptr) {
    last->next = s;
  } else {
    first = s;
  }
  last = s;
}

// The list must not be empty. The segment is detached but not deleted, so it is the caller's to
// free.
void packet::unlink_head() {
  segment* s = first;
  first = s->next;
  if (first != nullptr) {
    first->prev = nullptr;
  } else {
    last = nullptr;
  }
  s->next = nullptr;
}

void packet::unlink_tail() {
  segment* s = last;
  last = s->prev;
  if (last != nullptr) {
    last->next = nullptr;
  } else {
    first = nullptr;
  }
  s->prev = nullptr;
}

// ---- adding bytes -----------------------------------------------------------------------

void packet::put_head(const void* data, int len) {
  stamp();
  if (len <= 0) return;
  length += len;
  int n = 0;
  // Room in a shared buffer is off limits: another segment may count the same bytes as its own
  // room or contents.
  if (first != nullptr && !first->shared()) {
    n = Min(len, first->head_room);
    first->data -= n;
    first->len = static_cast<int16_t>(first->len + n);
    first->head_room = static_cast<int16_t>(first->head_room - n);
    // The end of data goes next to the old bytes. With 10 bytes and a head room of 4, the last 4
    // are copied here and the first 6 go into a new segment.
    CopyIn(first->data, At(data, len - n), n);
  }
  // What does not fit goes into new segments in front, the last bytes nearest the old data;
  // a rest above one buffer is chained over several.
  bool room_at_head = first != nullptr;
  for (int rest = len - n; rest > 0;) {
    const int piece = Min(rest, kMaxSegment);
    rest -= piece;
    // In an empty packet the first new segment keeps its spare room at the tail for appending; the
    // ones in front of it keep theirs at the head.
    link_head(new segment(At(data, rest), piece, room_at_head));
    room_at_head = true;
  }
}

void packet::put_tail(const void* data, int len) {
  stamp();
  if (len <= 0) return;
  length += len;
  int n = 0;
  if (last != nullptr && !last->shared()) {
    n = Min(len, last->tail_room);
    // With null data the room is still claimed and the length grows, but the bytes stay unset.
    CopyIn(last->data + last->len, data, n);
    last->len = static_cast<int16_t>(last->len + n);
    last->tail_room = static_cast<int16_t>(last->tail_room - n);
  }
  for (int offset = n; offset < len;) {
    const int piece = Min(len - offset, kMaxSegment);
    link_tail(new segment(At(data, offset), piece, false));
    offset += piece;
  }
}

void packet::put_escaped(const char* text, int max) {
  stamp();
  if (text == nullptr) return;
  constexpr int kStage = 256;
  // The flush test runs after each character, so an escape may start at 255: three characters and
  // the terminator then reach index 258, within the four extra bytes.
  char staged[kStage + 4];
  int used = 0;
  for (int i = 0; (max < 0 || i < max) && text[i] != '\0'; ++i) {
    const char c = text[i];
    // The loop ends at the terminator, which strchr would otherwise find as well. The plus sign is
    // escaped because a plain one stands for a space: "a+b c" becomes "a%2bb+c".
    if (std::strchr("\n\r%+<>{}", c) != nullptr) {
      used += str_nprintf(staged + used, 4, "%%%02x", static_cast<uint8_t>(c));
    } else {
      staged[used++] = c == ' ' ? '+' : c;
    }
    if (used >= kStage) {
      put_tail(staged, used);
      used = 0;
    }
  }
  put_tail(staged, used);
}

// ---- removing and looking ---------------------------------------------------------------

int packet::get_head(void* buf, int n) {
  stamp();
  int taken = 0;
  while (taken < n && first != nullptr) {
    segment* s = first;
    const int k = Min(n - taken, s->len);
    // A null buf drops the bytes without copying them.
    if (buf != nullptr) CopyIn(static_cast<uint8_t*>(buf) + taken, s->data, k);
    taken += k;
    if (k == s->len) {
      unlink_head();
      delete s;
    } else {
      // The window alone moves, so other segments that share the buffer keep their view; the taken
      // bytes become head room.
      s->data += k;
      s->len = static_cast<int16_t>(s->len - k);
      s->head_room = static_cast<int16_t>(s->head_room + k);
    }
  }
  length -= taken;
  return taken;
}

int packet::get_tail(void* buf, int n) {
  stamp();
  int taken = 0;
  while (taken < n && last != nullptr) {
    segment* s = last;
    const int k = Min(n - taken, s->len);
    taken += k;
    // Segments come last to first, so buf is filled from its end to keep the byte order. When the
    // packet is shorter than n, the bytes sit at the end of buf: 3 bytes with n = 8 land in buf[5]
    // to buf[7].
    if (buf != nullptr) CopyIn(static_cast<uint8_t*>(buf) + n - taken, s->data + s->len - k, k);
    if (k == s->len) {
      unlink_tail();
      delete s;
    } else {
      s->len = static_cast<int16_t>(s->len - k);
      s->tail_room = static_cast<int16_t>(s->tail_room + k);
    }
  }
  length -= taken;
  return taken;
}

int packet::look_head(void* buf, int n) {
  stamp();
  int copied = 0;
  for (const segment* s = first; s != nullptr && copied < n; s = s->next) {
    const int k = Min(n - copied, s->len);
    // Unlike get_head, this needs a real buf.
    CopyIn(static_cast<uint8_t*>(buf) + copied, s->data, k);
    copied += k;
  }
  return copied;
}

int packet::look_tail(void* buf, int n) {
  stamp();
  int copied = 0;
  for (const segment* s = last; s != nullptr && copied < n; s = s->prev) {
    const int k = Min(n - copied, s->len);
    copied += k;
    // Aligned to the end of buf as in get_tail, so a short packet leaves the front of buf
    // untouched.
    CopyIn(static_cast<uint8_t*>(buf) + n - copied, s->data + s->len - k, k);
  }
  return copied;
}

// ---- copies and joins -------------------------------------------------------------------

packet* packet::copy_head(int n) {
  stamp();
  auto* copy = new packet();
  const int wanted = Min(n < 0 ? 0 : n, length);
  int covered = 0;
  for (const segment* s = first; s != nullptr; s = s->next) {
    auto* shared = new segment(*s);
    copy->link_tail(shared);
    covered += s->len;
    // The segment that reaches the wanted length is cut in the copy alone. With segments of 36 and
    // 64 and n = 50, covered is 100, the excess 50, and the second one keeps 14 bytes.
    if (covered >= wanted) {
      const int excess = covered - wanted;
      shared->len = static_cast<int16_t>(shared->len - excess);
      shared->tail_room = static_cast<int16_t>(shared->tail_room + excess);
      break;
    }
  }
  copy->length = wanted;
  return copy;
}

// The cursor moves past what was copied, so repeated calls split the packet into consecutive
// parts. Near the end the copy may be shorter than n, or empty.
packet* packet::copy_part(packet_ptr& cursor, int n) {
  stamp();
  resolve(cursor);
  auto* copy = new packet();
  int remaining = n;
  while (remaining > 0 && cursor.seg != nullptr) {
    segment* s = cursor.seg;
    const int available = s->len - cursor.offset;
    if (available > 0) {
      const int k = Min(available, remaining);
      auto* shared = new segment(*s);
      // Head room grows by what data skips, which keeps the buffer's start reachable. At offset 10
      // of a 64-byte segment with k = 20, head room gains 10 and tail room gains 54 - 20 = 34.
      shared->data += cursor.offset;
      shared->head_room = static_cast<int16_t>(shared->head_room + cursor.offset);
      shared->tail_room = static_cast<int16_t>(shared->tail_room + available - k);
      shared->len = static_cast<int16_t>(k);
      copy->link_tail(shared);
      copy->length += k;
      remaining -= k;
      cursor.offset += k;
    }
    // Moves on as soon as a segment is used up, which also steps over empty segments that would
    // otherwise stall the loop.
    if (cursor.offset >= s->len) {
      cursor.seg = s->next;
      cursor.offset = 0;
    }
  }
  return copy;
}

// Moves the segments without copying and deletes other, so the caller's pointer to it is dead
// afterwards. It must be a different packet from this one.
void packet::join(packet* other) {
  stamp();
  if (other->first != nullptr) {
    if (last != nullptr) {
      last->next = other->first;
      other->first->prev = last;
    } else {
      first = other->first;
    }
    last = other->last;
  }
  length += other->length;
  // Emptied before the delete, or the destructor would free segments that now belong here. A chain
  // still hanging behind other is deleted with it.
  other->first = nullptr;
  other->last = nullptr;
  other->length = 0;
  delete other;
}

// ---- cursors ----------------------------------------------------------------------------

void packet::resolve(packet_ptr& cursor) const {
  // Unbound means not started, null means at the end. A null cursor stays null, so a finished read
  // does not begin again.
  if (cursor.seg == packet_ptr::unbound) {
    cursor.seg = first;
    cursor.offset = 0;
  }
}

int packet::read(packet_ptr& cursor, void* buf, int n) {
  stamp();
  if (n <= 0) return 0;
  resolve(cursor);
  int done = 0;
  while (done < n && cursor.seg != nullptr) {
    segment* s = cursor.seg;
    const int k = Min(n - done, s->len - cursor.offset);
    // With a null buf the cursor skips the bytes.
    if (buf != nullptr) CopyIn(static_cast<uint8_t*>(buf) + done, s->data + cursor.offset, k);
    done += k;
    cursor.offset += k;
    if (cursor.offset >= s->len) {
      cursor.seg = s->next;
      cursor.offset = 0;
    }
  }
  return done;
}

uint8_t packet::read_byte(packet_ptr& cursor, bool& end) {
  uint8_t byte = 0;
  // At the end the answer is 0, the same as a zero byte in the data, so callers have to look at
  // end.
  end = read(cursor, &byte, 1) == 0;
  return byte;
}

void packet::write(packet_ptr& cursor, const void* data, int n) {
  stamp();
  if (n <= 0) return;
  resolve(cursor);
  int done = 0;
  while (done < n && cursor.seg != nullptr) {
    segment* s = cursor.seg;
    const int k = Min(n - done, s->len - cursor.offset);
    // Overwrites in place: length stays the same, segments that share the buffer see the change,
    // and data beyond the packet's end is dropped.
    CopyIn(s->data + cursor.offset, At(data, done), k);
    done += k;
    cursor.offset += k;
    if (cursor.offset >= s->len) {
      cursor.seg = s->next;
      cursor.offset = 0;
    }
  }
}

// Answers a pointer into the packet's own buffer, good while that segment is kept, and leaves the
// cursor on the following segment. At the end len is not set.
uint8_t* packet::next_fragment(segment*& cursor, int& len) {
  stamp();
  if (cursor == packet_ptr::unbound) cursor = first;
  if (cursor == nullptr) return nullptr;
  uint8_t* fragment = cursor->data;
  len = cursor->len;
  cursor = cursor->next;
  return fragment;
}

// ---- comparison and search --------------------------------------------------------------

bool packet::equals(packet* other) {
  stamp();
  other->stamp();
  if (length != other->length) return false;
  segment* mine = packet_ptr::unbound;
  segment* theirs = packet_ptr::unbound;
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  int a_left = 0;
  int b_left = 0;
  // The packets may be cut differently: 36 + 64 bytes against a single 100 compare as 36, then 64.
  // Equal lengths guarantee a further fragment whenever one side runs out, and the inner loops
  // pass over empty segments.
  for (int compared = 0; compared < length;) {
    while (a_left == 0) a = next_fragment(mine, a_left);
    while (b_left == 0) b = other->next_fragment(theirs, b_left);
    const int k = Min(a_left, b_left);
    if (std::memcmp(a, b, static_cast<size_t>(k)) != 0) return false;
    a += k;
    b += k;
    a_left -= k;
    b_left -= k;
    compared += k;
  }
  return true;
}

namespace {

// Calls visit(index, byte) for each byte of the packet until it answers true.
template <class Visit>
bool ScanBytes(packet& p, Visit visit) {
  // The index runs on across segments, so callers can find patterns that lie over a segment
  // border.
  segment* cursor = packet_ptr::unbound;
  int index = 0;
  int len = 0;
  while (const uint8_t* bytes = p.next_fragment(cursor, len)) {
    for (int i = 0; i < len; ++i, ++index) {
      if (visit(index, bytes[i])) return true;
    }
  }
  return false;
}

}  // namespace

bool packet::find_header_end(int& pos, int& len) {
  // candidate is where the latest line end began, kept while nothing but \r follows it. In
  // "A\r\n\r\nB" the first \n sets it to 1, and the second, at index 4, gives pos 1 and len 4;
  // bare \n pairs match too.
  int candidate = -1;
  bool after_cr = false;
  return ScanBytes(*this, [&](int index, uint8_t byte) {
    if (byte == '\n') {
      if (candidate >= 0) {
        pos = candidate;
        len = index + 1 - candidate;
        return true;
      }
      candidate = after_cr ? index - 1 : index;
    } else if (byte != '\r') {
      // The line has text, so the line end before it does not close the header.
      candidate = -1;
    }
    after_cr = byte == '\r';
    return false;
  });
}

bool packet::find_crlf(int& pos, int& len) {
  bool after_cr = false;
  // Both results are meaningful only when the answer is true; after_cr carries over segment
  // borders, so a split pair is still found.
  return ScanBytes(*this, [&](int index, uint8_t byte) {
    if (byte == '\n') {
      pos = after_cr ? index - 1 : index;
      if (after_cr) {
        len = 2;
        return true;
      }
    }
    after_cr = byte == '\r';
    return false;
  });
}

packet* packet_get_line(packet** p) {
  packet* source = *p;
  if (source == nullptr) return nullptr;
  packet* line = nullptr;
  uint8_t byte = 0;
  // Consumes the line end without returning it. A blank line answers none just as an empty packet
  // does; *p tells them apart while more bytes follow. A last line without \n is returned as well.
  while (source->get_head(&byte, 1) == 1 && byte != '\n') {
    if (byte == '\r') continue;
    if (line == nullptr) line = new packet();
    line->put_tail(&byte, 1);
  }
  if (source->length == 0) {
    // The source is freed as soon as its last byte is taken, and the caller's pointer is cleared
    // with it.
    delete source;
    *p = nullptr;
  }
  return line;
}

// ---- reports ----------------------------------------------------------------------------

void packet::print(packet* report) {
  put_report_text(report, "%s,%s len=%i", creator, last_user != nullptr ? last_user : "",
                  length);
}

void packet_report(void* object, packet* report) { static_cast<packet*>(object)->print(report); }
