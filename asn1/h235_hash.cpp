#include "h235_hash.h"

#include "packet.h"

h235_hash::h235_hash(const asn1_bitstring& hash, const asn1_context_base& c, packet* p)
    : packet_(p), seg_(nullptr), offset_(0) {
  int32_t bits = 0;
  if (hash.get(c, &bits) == nullptr) return;
  hash.get_position(c, &seg_, &offset_);
  valid_ = locate(bits);
}

h235_hash::h235_hash(packet* p, segment* seg, int32_t offset, int32_t bits)
    : packet_(p), seg_(seg), offset_(offset) {
  valid_ = locate(bits);
}

// The recorded segment must be one of the packet's own, and the 12 octets from the offset on
// must all lie inside the packet: a position is only trusted as far as the packet confirms it.
bool h235_hash::locate(int32_t bits) {
  if (bits != kBits || packet_ == nullptr || seg_ == nullptr) return false;
  int32_t before = 0;
  for (const segment* s = packet_->first; s != nullptr; s = s->next) {
    if (s == seg_) {
      return offset_ >= 0 && offset_ <= s->len && before + offset_ + kOctets <= packet_->length;
    }
    before += s->len;
  }
  return false;
}

bool h235_hash::read(uint8_t out[kOctets]) const {
  if (!valid_) return false;
  packet_ptr at;
  at.seg = seg_;
  at.offset = offset_;
  return packet_->read(at, out, kOctets) == kOctets;
}

bool h235_hash::write(const uint8_t in[kOctets]) {
  if (!valid_) return false;
  packet_ptr at;
  at.seg = seg_;
  at.offset = offset_;
  packet_->write(at, in, kOctets);
  return true;
}

bool h235_hash::zero() {
  static const uint8_t zeros[kOctets] = {};
  return write(zeros);
}

bool h235_hash::matches(const uint8_t expected[kOctets]) const {
  uint8_t actual[kOctets];
  if (!read(actual)) return false;
  uint8_t difference = 0;
  for (int32_t i = 0; i < kOctets; ++i) difference |= actual[i] ^ expected[i];
  return difference == 0;
}
