// The layout of a protected blob (all numbers little-endian):
//
//   0   magic "BMdp"
//   4   version (u32, 1)
//   8   key id (8 bytes)
//   16  nonce (12 bytes)
//   28  description size in bytes (u32, even: UTF-16 without a NUL)
//   32  data size in bytes (u32)
//   36  description
//       ciphertext (data size)
//       tag (16 bytes)
//
// Everything before the ciphertext is the header; the header and the caller's entropy are
// authenticated with the data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "machine_key.h"

namespace platform::dpapi_detail {

constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kFixedHeaderSize = 36;

using Bytes = std::span<const uint8_t>;

// A blob's parts, viewing the blob itself.
struct SealedBlob {
  Bytes header;
  KeyId keyId;
  Bytes nonce;
  Bytes description;
  Bytes ciphertext;
  Bytes tag;
};

// The size of a blob for that description and data; may exceed what a DWORD holds.
uint64_t SealedBlobSize(uint64_t descriptionBytes, uint64_t dataBytes);

// Lays out a blob of SealedBlobSize bytes in `blob`: writes the header (with a zero nonce) and
// returns the parts, whose nonce, ciphertext and tag the caller fills.
struct WritableBlob {
  std::span<uint8_t> header;
  std::span<uint8_t> nonce;
  std::span<uint8_t> ciphertext;
  std::span<uint8_t> tag;
};
WritableBlob LayOutSealedBlob(std::span<uint8_t> blob, const KeyId& keyId, Bytes description);

// The parts of a blob, or nothing when it is not a well-formed blob of this version. Every
// size is checked against the blob.
std::optional<SealedBlob> ParseSealedBlob(Bytes blob);

}  // namespace platform::dpapi_detail
