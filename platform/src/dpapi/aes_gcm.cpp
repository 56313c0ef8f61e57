/*
 * Encrypts or decrypts a whole buffer with AES-256-GCM, using a new OpenSSL context for each call,
 * so calls share no state. Both directions begin in start, which sets the cipher, nonce length,
 * key and nonce and feeds in the authenticated data; update then passes the payload through.
 * Sealing reads the tag out after the final step, while opening supplies it before that step. A
 * failure at any point gives false, and the context is freed on every path.
 */
#include "aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace platform::dpapi_detail {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// EVP takes int lengths: larger buffers go in slices.
constexpr size_t kSlice = size_t{1} << 30;

using Update = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

bool update(EVP_CIPHER_CTX* ctx, Update step, ConstBytes in, uint8_t* out) {
  for (size_t done = 0; done < in.size();) {
    const int size = static_cast<int>(std::min(kSlice, in.size() - done));
    int written = 0;
    if (step(ctx, out ? out + done : nullptr, &written, in.data() + done, size) != 1) return false;
    done += static_cast<size_t>(size);
  }
  return true;
}

// Initialises in two stages because the nonce length has to be set after the cipher is chosen and
// before the nonce is given. Returns a null context if any stage fails.
CipherContext start(bool encrypt, const uint8_t* key, ConstBytes nonce, std::initializer_list<ConstBytes> aad) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  const Update step = encrypt ? &EVP_EncryptUpdate : &EVP_DecryptUpdate;
  bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
            EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce.data(), encrypt) == 1;
  // Authenticated data has to go in before the first payload byte.
  for (ConstBytes part : aad) ok = ok && update(ctx.get(), step, part, nullptr);
  if (!ok) ctx.reset();
  return ctx;
}

}  // namespace

// The caller must never use a nonce twice with the same key: GCM then loses both secrecy and
// authenticity.
bool GcmSeal(const uint8_t* key, ConstBytes nonce, std::initializer_list<ConstBytes> aad, ConstBytes plain,
             MutableBytes cipher, MutableBytes tag) {
  CipherContext ctx = start(true, key, nonce, aad);
  int finalBytes = 0;
  return ctx && update(ctx.get(), &EVP_EncryptUpdate, plain, cipher.data()) &&
         EVP_EncryptFinal_ex(ctx.get(), cipher.data() + plain.size(), &finalBytes) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) == 1;
}

bool GcmOpen(const uint8_t* key, ConstBytes nonce, std::initializer_list<ConstBytes> aad, ConstBytes cipher,
             ConstBytes tag, MutableBytes plain) {
  CipherContext ctx = start(false, key, nonce, aad);
  int finalBytes = 0;
  // The expected tag is set before the data goes in; EVP_DecryptFinal_ex compares it.
  const bool ok =
      ctx &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                          const_cast<uint8_t*>(tag.data())) == 1 &&
      update(ctx.get(), &EVP_DecryptUpdate, cipher, plain.data()) &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + cipher.size(), &finalBytes) == 1;
  // Decryption has written plaintext before the tag is compared, so a mismatch must erase what is
  // already in the buffer.
  if (!ok && !plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

}  // namespace platform::dpapi_detail
