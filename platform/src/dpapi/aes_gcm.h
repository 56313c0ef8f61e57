// AES-256-GCM over whole buffers (OpenSSL EVP). The additional authenticated data is given in
// parts, authenticated as if joined in order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace platform::dpapi_detail {

using ConstBytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// key: 32 bytes; nonce: 12 bytes; cipher.size() == plain.size(); tag: 16 bytes.
bool GcmSeal(const uint8_t* key, ConstBytes nonce, std::initializer_list<ConstBytes> aad, ConstBytes plain,
             MutableBytes cipher, MutableBytes tag);

// Writes the plaintext into `plain` (cipher.size() bytes). On false (a wrong tag) `plain` has been
// wiped: nothing of a changed blob is ever left there.
bool GcmOpen(const uint8_t* key, ConstBytes nonce, std::initializer_list<ConstBytes> aad, ConstBytes cipher,
             ConstBytes tag, MutableBytes plain);

}  // namespace platform::dpapi_detail
