/*
 * Writes and reads the byte layout of a protected blob; encryption and the tag check are left to
 * the caller. To seal, the caller sizes a buffer with SealedBlobSize, passes it to
 * LayOutSealedBlob and fills the returned views. To open, ParseSealedBlob checks the layout and
 * returns views into the same bytes, which must outlive them.
 */
#include "sealed_blob.h"

#include <algorithm>
#include <cstring>

namespace platform::dpapi_detail {

namespace {

constexpr uint8_t kMagic[4] = {'B', 'M', 'd', 'p'};
constexpr uint32_t kVersion = 1;

enum Offset : size_t {
  kMagicAt = 0,
  kVersionAt = 4,
  kKeyIdAt = 8,
  kNonceAt = 16,
  kDescriptionSizeAt = 28,
  kDataSizeAt = 32,
};
static_assert(kDataSizeAt + 4 == kFixedHeaderSize);

// Shifting keeps the stored order little-endian on any host: 0x01020304 is written as 04 03 02 01.
void putU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

uint64_t SealedBlobSize(uint64_t descriptionBytes, uint64_t dataBytes) {
  return kFixedHeaderSize + descriptionBytes + dataBytes + kTagSize;
}

WritableBlob LayOutSealedBlob(std::span<uint8_t> blob, const KeyId& keyId, Bytes description) {
  // The data gets what the other parts leave: 162 bytes with a 10-byte description give 162 - 36 -
  // 10 - 16 = 100. The blob must be large enough for those parts, or the subtraction wraps.
  const size_t dataBytes = blob.size() - kFixedHeaderSize - description.size() - kTagSize;
  uint8_t* p = blob.data();
  std::memcpy(p + kMagicAt, kMagic, sizeof kMagic);
  putU32(p + kVersionAt, kVersion);
  std::copy(keyId.begin(), keyId.end(), p + kKeyIdAt);
  std::fill_n(p + kNonceAt, kNonceSize, uint8_t{0});
  putU32(p + kDescriptionSizeAt, static_cast<uint32_t>(description.size()));
  putU32(p + kDataSizeAt, static_cast<uint32_t>(dataBytes));
  if (!description.empty()) std::memcpy(p + kFixedHeaderSize, description.data(), description.size());

  const size_t headerSize = kFixedHeaderSize + description.size();
  // The nonce view lies inside the header view, so the nonce must be filled in before the header
  // is authenticated.
  return {blob.subspan(0, headerSize), blob.subspan(kNonceAt, kNonceSize), blob.subspan(headerSize, dataBytes),
          blob.subspan(headerSize + dataBytes, kTagSize)};
}

std::optional<SealedBlob> ParseSealedBlob(Bytes blob) {
  // Keeps the fixed fields read below inside the blob; with no description and no data a blob is
  // 36 + 16 = 52 bytes.
  if (blob.size() < kFixedHeaderSize + kTagSize) return std::nullopt;
  const uint8_t* p = blob.data();
  if (std::memcmp(p + kMagicAt, kMagic, sizeof kMagic) != 0 || getU32(p + kVersionAt) != kVersion)
    return std::nullopt;
  const uint64_t descriptionBytes = getU32(p + kDescriptionSizeAt);
  const uint64_t dataBytes = getU32(p + kDataSizeAt);
  // 64-bit sums of 32-bit sizes cannot wrap; the blob must be exactly what they add up to.
  if (descriptionBytes % 2 != 0 || SealedBlobSize(descriptionBytes, dataBytes) != blob.size()) return std::nullopt;

  SealedBlob parts;
  const size_t headerSize = kFixedHeaderSize + descriptionBytes;
  parts.header = blob.subspan(0, headerSize);
  std::copy_n(p + kKeyIdAt, kKeyIdSize, parts.keyId.begin());
  parts.nonce = blob.subspan(kNonceAt, kNonceSize);
  parts.description = blob.subspan(kFixedHeaderSize, descriptionBytes);
  parts.ciphertext = blob.subspan(headerSize, dataBytes);
  parts.tag = blob.subspan(headerSize + dataBytes, kTagSize);
  return parts;
}

}  // namespace platform::dpapi_detail
