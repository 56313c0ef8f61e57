// Packets: the stack's byte containers. A packet is a chain of segments, each pointing into a
// reference-counted buffer of the buffer manager with free room before and after its bytes, so
// that layers prepend headers and append trailers without copying. Copies share buffers; a
// packet never writes into the room of a buffer another packet still holds.
//
// No locking inside: callers run on the kernel thread or hold the kernel Mutex.
#pragma once

#include <cstddef>
#include <cstdint>

class queue;

// One piece of a packet: `len` bytes at `data` inside a buffer of the buffer manager, with
// head_room + len + tail_room = the buffer's capacity.
class segment {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  segment(const void* data, int len, bool room_at_head) { init(data, len, room_at_head); }
  explicit segment(const segment& other) { share(other); }
  ~segment() { release(); }
  segment& operator=(const segment&) = delete;

  // A new buffer of len bytes: with room_at_head the bytes sit at its end, else at its start.
  // The bytes are copied in when data is given.
  void init(const void* data, int len, bool room_at_head);
  // The same bytes, sharing the other segment's buffer.
  void share(const segment& other);
  // Drops this segment's hold on its buffer.
  void release();
  // 0 when this segment is its buffer's only holder.
  int ref_count() const;
  bool shared() const { return ref_count() != 0; }

  uint8_t* data = nullptr;
  int16_t len = 0;
  int16_t head_room = 0;
  int16_t tail_room = 0;
  segment* next = nullptr;
  segment* prev = nullptr;
};

// A read position inside a packet: a segment and an offset in it. A new position is at the
// start but not yet bound to a segment; no segment means at the end.
struct packet_ptr {
  static segment* const unbound;

  packet_ptr() : seg(unbound), offset(0) {}

  segment* seg;
  int offset;
};

class packet {
 public:
  // From the memory manager's class "packet".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  // Copy modes of packet(const packet&, int).
  static constexpr int COPY_CREATOR = 1;
  static constexpr int COPY_CHAIN = 2;
  static constexpr int COPY_TAG = 4;

  packet();
  // A copy of len bytes of data (unset bytes when data is none), in 64-byte-multiple segments.
  packet(const void* data, int len);
  // One segment of len bytes (1 to 2048) with all free room behind them; bytes unset.
  explicit packet(int len);
  // The same bytes, sharing every buffer of src.
  packet(const packet& src);
  // As the copy, with the mode bits above.
  packet(const packet& src, int mode);
  // Deleting a packet that is still in a queue is a fatal assertion. Deletes the detached
  // chain behind it.
  ~packet();
  packet& operator=(const packet&) = delete;

  // Prepend or append len bytes, filling free room of unshared buffers first.
  void put_head(const void* data, int len);
  void put_tail(const void* data, int len);
  // Appends up to max characters of text (all when max < 0), URL-escaped.
  void put_escaped(const char* text, int max);

  // Take up to n bytes off the front into buf (none: discard them); returns how many.
  int get_head(void* buf, int n);
  // Take up to n bytes off the end; they end at buf + n.
  int get_tail(void* buf, int n);
  int rem_head(int n) { return get_head(nullptr, n); }
  int rem_tail(int n) { return get_tail(nullptr, n); }
  int look_head(void* buf, int n);
  int look_tail(void* buf, int n);

  // A new packet sharing the first min(n, length) bytes.
  packet* copy_head(int n);
  // A new packet sharing n bytes from the cursor on; the cursor moves past them.
  packet* copy_part(packet_ptr& cursor, int n);
  // Appends other's segments to this packet and deletes other.
  void join(packet* other);

  int read(packet_ptr& cursor, void* buf, int n);
  uint8_t read_byte(packet_ptr& cursor, bool& end);
  // Overwrites in place, in every packet that shares the buffers.
  void write(packet_ptr& cursor, const void* data, int n);
  // The cursor's segment's bytes and length, moving it on; none at the end.
  uint8_t* next_fragment(segment*& cursor, int& len);

  bool equals(packet* other);
  // The first empty line (CR LF CR LF, LF LF, LF CR LF): where its terminator begins, its length.
  bool find_header_end(int& pos, int& len);
  // The first CR LF.
  bool find_crlf(int& pos, int& len);

  const char* touch();
  // Appends "creator,last_user len=length" to the report packet.
  void print(packet* report);

  class queue* queue = nullptr;  // the queue that holds the packet
  packet* next = nullptr;
  packet* prev = nullptr;
  segment* first = nullptr;
  segment* last = nullptr;
  int32_t length = 0;
  int32_t tag = 0;
  void* context = nullptr;
  const char* creator;
  const char* last_user = nullptr;

 private:
  void stamp();
  void link_head(segment* s);
  void link_tail(segment* s);
  void unlink_head();
  void unlink_tail();
  // Copies of src's segments, linked behind the (empty) chain of this packet.
  void share_segments(const packet& src);
  void resolve(packet_ptr& cursor) const;
};

// Takes one line off the front of *p (up to and including its line feed) and returns it
// without CR and LF, or none for an empty line; deletes *p and sets it to none when empty.
packet* packet_get_line(packet** p);
// The memory manager's report of one packet.
void packet_report(void* object, packet* report);

// Allocation of packet records: the memory manager's class "packet".
void* mem_alloc(size_t size);
void mem_free(void* memory);
