#include "asn1_per_rules.h"

namespace asn1_per {

uint32_t read_length(asn1_in_stream& in, int width) {
  if (width == 0) {
    // X.691's unconstrained length has the form of the extension lengths.
    in.align();
    return read_extension_length(in);
  }
  if (width <= 8) return in.read_bits(width);
  in.align();
  if (width == 9) return in.read_octet();
  if (width == 16) return in.read_bits(16);
  const int octets = static_cast<int>(in.read_bits(2)) + 1;
  in.align();
  return in.read_bits(8 * octets);
}

int octets_for(uint32_t v) { return v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1; }

bool write_length(asn1_out_stream& out, int width, uint32_t v) {
  if (width == 0) {
    if (v > kMaxLength) return false;
    out.flush();
    return write_extension_length(out, v);
  }
  if (width <= 8) {
    if (v >= (1u << width)) return false;
    out.write_bits(v, width);
    return true;
  }
  if (width == 9 || width == 16) {
    const int bits = width == 9 ? 8 : 16;
    if (v >= (1u << bits)) return false;
    out.flush();
    out.write_bits(v, bits);
    return true;
  }
  const int octets = octets_for(v);
  out.write_bits(static_cast<uint32_t>(octets - 1), 2);
  out.flush();
  out.write_bits(v, 8 * octets);
  return true;
}

// The length before an extension addition, an extension alternative and an open type.
uint32_t read_extension_length(asn1_in_stream& in) {
  const uint32_t first = in.read_octet();
  if ((first & 0x80) == 0) return first;
  if ((first & 0xC0) == 0xC0) {
    in.set_error();  // fragmented: more than this codec can hold
    return 0;
  }
  return ((first & 0x3F) << 8) | in.read_octet();
}

// A normally small number below 64; a first bit of 1 (64 or more) is more than any of our
// descriptors holds.
uint32_t read_small_number(asn1_in_stream& in) {
  if (in.read_bit()) {
    in.set_error();
    return 0;
  }
  return in.read_bits(6);
}

// Extension presence bitmaps can be 64 bits wide: read in pieces of at most 16.
void read_bitmap(asn1_in_stream& in, bool* bits, int n) {
  for (int done = 0; done < n;) {
    const int piece = n - done < 16 ? n - done : 16;
    const uint32_t v = in.read_bits(piece);
    for (int i = 0; i < piece; ++i) bits[done + i] = ((v >> (piece - 1 - i)) & 1) != 0;
    done += piece;
  }
}

bool write_extension_length(asn1_out_stream& out, uint32_t length) {
  if (length > kMaxExtensionLength) return false;
  if (length < 128) {
    out.write_octet(static_cast<uint8_t>(length));
  } else {
    out.write_octet(static_cast<uint8_t>((length >> 8) | 0x80));
    out.write_octet(static_cast<uint8_t>(length));
  }
  return true;
}

void write_bitmap(asn1_out_stream& out, const bool* bits, int n) {
  for (int i = 0; i < n; ++i) out.write_bit(bits[i] ? 1 : 0);
}

}  // namespace asn1_per
