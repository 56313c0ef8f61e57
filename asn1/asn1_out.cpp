#include "asn1_stream.h"

asn1_out::asn1_out(packet* p) : packet_(p != nullptr ? p : new packet()) {}

void asn1_out::write_bit(int b) { write_bits(b != 0 ? 1 : 0, 1); }

void asn1_out::write_bits(uint32_t v, int n) {
  if (n <= 0) return;
  if (n > 24) {
    write_bits(v >> 16, n - 16);
    write_bits(v & 0xFFFF, 16);
    return;
  }
  // Masked: a value with bits above n must not spill into the bits already collected.
  uint64_t bits = (static_cast<uint64_t>(accumulator_) << n) | (v & ((1u << n) - 1));
  pending_ += n;
  if (pending_ < 8) {
    accumulator_ = static_cast<uint32_t>(bits);
    return;
  }
  uint8_t octets[4];
  int count = 0;
  while (pending_ >= 8) {
    pending_ -= 8;
    octets[count++] = static_cast<uint8_t>(bits >> pending_);
  }
  accumulator_ = static_cast<uint32_t>(bits & ((1u << pending_) - 1));
  packet_->put_tail(octets, count);
}

void asn1_out::write_octet(uint8_t o) {
  if (pending_ != 0) {
    write_bits(o, 8);
    return;
  }
  packet_->put_tail(&o, 1);
}

void asn1_out::write_octets(const void* data, int n) { packet_->put_tail(data, n); }

void asn1_out::flush() {
  if (pending_ == 0) return;
  write_bits(0, 8 - pending_);
}

packet* asn1_out::set_packet(packet* p) {
  packet* previous = packet_;
  packet_ = p != nullptr ? p : new packet();
  return previous;
}

void asn1_out::append_packet(packet* p) { packet_->join(p); }

void asn1_out::position(segment*& seg, int32_t& offset) {
  segment* last = packet_->last;
  if (last != nullptr && (last->tail_room == 0 || last->shared())) {
    // The next octet would open a new segment: open it now, empty, so that the position
    // names where that octet really lands.
    const uint8_t zero = 0;
    packet_->put_tail(&zero, 1);
    last = packet_->last;
    last->len = static_cast<int16_t>(last->len - 1);
    last->tail_room = static_cast<int16_t>(last->tail_room + 1);
    packet_->length -= 1;
  }
  seg = last;
  offset = last != nullptr ? last->len : 0;
}
