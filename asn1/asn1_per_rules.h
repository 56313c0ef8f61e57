// The field rules of aligned PER that the decoder and the encoder share: length determinants,
// extension lengths, normally small numbers and presence bitmaps.
#pragma once

#include <cstdint>

#include "asn1_stream.h"

namespace asn1_per {

constexpr int kMaxAdditions = 64;  // a normally small count: 1 to 64
constexpr uint32_t kMaxExtensionLength = 16383;
constexpr uint32_t kMaxLength = 16383;  // width 0: the fragmented form cannot be coded

uint32_t read_length(asn1_in_stream& in, int width);
// False when the value does not fit the field; nothing is written then.
bool write_length(asn1_out_stream& out, int width, uint32_t v);
int octets_for(uint32_t v);
uint32_t read_extension_length(asn1_in_stream& in);
// One octet below 128, else two (14 bits); false above 16383. The caller aligns first.
bool write_extension_length(asn1_out_stream& out, uint32_t length);
uint32_t read_small_number(asn1_in_stream& in);
void read_bitmap(asn1_in_stream& in, bool* bits, int n);
void write_bitmap(asn1_out_stream& out, const bool* bits, int n);

}  // namespace asn1_per
