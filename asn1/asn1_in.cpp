/*
 * Hands out a packet's bits and octets through a cursor, keeping the unread bits of the last octet
 * between calls. Octets taken, and those found missing at the end, count in consumed_, so the
 * error state is just a count beyond length_: a read past the end answers 0 and leaves left()
 * negative, which callers test. mark() and reset() save and restore all four parts of the position
 * together.
 */
#include "asn1_stream.h"

asn1_in::asn1_in(packet* p) : length_(p != nullptr ? p->length : 0), packet_(p) {}

bool asn1_in::fetch(uint32_t& octet) {
  if (consumed_ >= length_) {
    ++consumed_;
    return false;
  }
  bool end = false;
  octet = packet_->read_byte(cursor_, end);
  ++consumed_;
  return !end;
}

bool asn1_in::read_bit() { return read_bits(1) != 0; }

uint32_t asn1_in::read_bits(int n) {
  if (n <= 0) return 0;
  if (n > 24) {
    // The pending bits and the fetched octets share one 32-bit word: wide fields in two.
    const uint32_t high = read_bits(n - 16);
    return (high << 16) | read_bits(16);
  }
  uint32_t value = (current_ & 0xFF) >> (8 - pending_);
  while (pending_ < n) {
    uint32_t octet = 0;
    if (!fetch(octet)) {
      pending_ = 0;
      current_ = 0;
      return 0;
    }
    value = (value << 8) | octet;
    pending_ += 8;
  }
  pending_ -= n;
  const uint32_t result = (value >> pending_) & ((1u << n) - 1);
  // The unread bits stay at the top of current_. Reading 3 bits of 0xB5 gives 5 and leaves
  // pending_ 5 and current_ 0xA8; the next read starts from 0xA8 >> 3 = 0x15.
  current_ = (value << (8 - pending_)) & 0xFF;
  return result;
}

uint8_t asn1_in::read_octet() {
  if (pending_ != 0) return static_cast<uint8_t>(read_bits(8));
  uint32_t octet = 0;
  return fetch(octet) ? static_cast<uint8_t>(octet) : 0;
}

void asn1_in::read_octets(void* target, int n) {
  if (n <= 0) return;
  if (n > left()) {
    set_error();
    return;
  }
  packet_->read(cursor_, target, n);
  consumed_ += n;
}

void asn1_in::set_error() {
  if (consumed_ <= length_) consumed_ = length_ + 1;
}

void asn1_in::skip_to(int32_t o) {
  if (consumed_ < o) skip(o - consumed_);
}

void asn1_in::skip(int32_t n) {
  if (n <= 0) return;
  // The cursor stays inside the packet; consumed still counts the whole skip, so skipping
  // past the end shows as left() < 0.
  const int32_t room = left() > 0 ? left() : 0;
  if (room > 0) packet_->read(cursor_, nullptr, n < room ? n : room);
  consumed_ += n;
}

void asn1_in::mark() { mark_ = {cursor_, pending_, consumed_, current_}; }

void asn1_in::reset() {
  cursor_ = mark_.cursor;
  pending_ = mark_.pending;
  consumed_ = mark_.consumed;
  current_ = mark_.current;
}

void asn1_in::position(segment*& seg, int32_t& offset) {
  if (cursor_.seg == packet_ptr::unbound) {
    seg = packet_ != nullptr ? packet_->first : nullptr;
    offset = 0;
    return;
  }
  seg = cursor_.seg;
  offset = cursor_.offset;
}
