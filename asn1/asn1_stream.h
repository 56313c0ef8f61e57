// The bit streams between the aligned-PER codec and the packet layer: asn1_in reads an encoded
// message from a received packet, asn1_out writes one into a packet. Bits go most significant
// first within each octet, octets in packet order.
//
// The codec sees only the abstract bases, so another stream can stand in. Neither class locks
// (one call on the kernel thread owns a stream) and neither frees a packet.
#pragma once

#include <cstdint>

#include "packet.h"

class asn1_in_stream {
 public:
  virtual bool read_bit() = 0;
  // n up to 32; wider fields than 25 bits are fetched in two pieces.
  virtual uint32_t read_bits(int n) = 0;
  virtual uint8_t read_octet() = 0;
  // Whole octets from the cursor (callers align first); a target of none skips them. With
  // fewer than n octets left nothing is copied and the stream enters its error state.
  virtual void read_octets(void* target, int n) = 0;
  virtual void align() = 0;
  // 0 when consumed exactly, negative once a read has passed the end or an error was set.
  virtual int32_t left() = 0;
  virtual void set_error() = 0;
  virtual int32_t offset() = 0;
  virtual void skip_to(int32_t o) = 0;
  virtual void skip(int32_t n) = 0;
  virtual void mark() = 0;
  virtual void reset() = 0;
  // Where the next whole octet is read: its segment (none at the end) and the offset in it.
  virtual void position(segment*& seg, int32_t& offset) = 0;

 protected:
  ~asn1_in_stream() = default;
};

class asn1_out_stream {
 public:
  virtual void write_bit(int b) = 0;
  // The low n bits of v (n up to 32); higher bits of v are ignored.
  virtual void write_bits(uint32_t v, int n) = 0;
  virtual void write_octet(uint8_t o) = 0;
  // Appended directly: callers flush first.
  virtual void write_octets(const void* data, int n) = 0;
  // Pads the pending bits with 0 to a whole octet: alignment and end of message.
  virtual void flush() = 0;
  // Switches to p, or to a new empty packet; answers the packet written until now.
  virtual packet* set_packet(packet* p) = 0;
  // Moves all of p's segments behind the output; p is consumed.
  virtual void append_packet(packet* p) = 0;
  virtual int32_t length() = 0;
  // Where the next appended octet lands: see asn1_out::position.
  virtual void position(segment*& seg, int32_t& offset) = 0;

 protected:
  ~asn1_out_stream() = default;
};

class asn1_in final : public asn1_in_stream {
 public:
  explicit asn1_in(packet* p);

  bool read_bit() override;
  uint32_t read_bits(int n) override;
  uint8_t read_octet() override;
  void read_octets(void* target, int n) override;
  void align() override { pending_ = 0; }
  int32_t left() override { return length_ - consumed_; }
  void set_error() override;
  int32_t offset() override { return consumed_; }
  void skip_to(int32_t o) override;
  void skip(int32_t n) override;
  void mark() override;
  void reset() override;
  void position(segment*& seg, int32_t& offset) override;

 private:
  // The next octet at the cursor; false (and consumed still counted) past the end.
  bool fetch(uint32_t& octet);

  int32_t length_;
  packet* packet_;
  packet_ptr cursor_;
  int32_t pending_ = 0;
  int32_t consumed_ = 0;
  uint32_t current_ = 0;

  struct saved {
    packet_ptr cursor;
    int32_t pending = 0;
    int32_t consumed = 0;
    uint32_t current = 0;
  } mark_;
};

class asn1_out final : public asn1_out_stream {
 public:
  // None: writes into a new empty packet, which the caller takes when done.
  explicit asn1_out(packet* p = nullptr);

  void write_bit(int b) override;
  void write_bits(uint32_t v, int n) override;
  void write_octet(uint8_t o) override;
  void write_octets(const void* data, int n) override;
  void flush() override;
  packet* set_packet(packet* p) override;
  void append_packet(packet* p) override;
  int32_t length() override { return packet_->length; }
  // The last segment and its length (no segment and 0 while the packet is empty). When that
  // segment has no room left, the next octet goes into a new segment: the position is then the
  // end of the last one, which the patching code reads as "the start of the next segment".
  void position(segment*& seg, int32_t& offset) override;

  packet* get_packet() const { return packet_; }

 private:
  int32_t pending_ = 0;
  uint32_t accumulator_ = 0;
  packet* packet_;
};
