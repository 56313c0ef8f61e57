// CryptProtectData and CryptUnprotectData over the machine key and the sealed-blob layout.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

#include "aes_gcm.h"
#include "machine_key.h"
#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/text.h"
#include "sealed_blob.h"

namespace platform {

using dpapi_detail::Bytes;

namespace {

// Both flags are accepted and change nothing: the machine key is used with or without them. Any
// other bit fails the call.
constexpr DWORD kKnownFlags = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A null pointer is valid as long as the length is zero.
bool usableBlob(const DATA_BLOB* blob) { return blob->cbData == 0 || blob->pbData != nullptr; }

bool validArguments(const DATA_BLOB* in, const DATA_BLOB* entropy, DWORD flags, const DATA_BLOB* out) {
  return in && out && usableBlob(in) && (!entropy || usableBlob(entropy)) && (flags & ~kKnownFlags) == 0;
}

// A missing blob counts as empty, so data sealed with null entropy also opens with zero-length
// entropy.
Bytes bytesOf(const DATA_BLOB* blob) { return blob ? Bytes(blob->pbData, blob->cbData) : Bytes(); }

}  // namespace

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* optionalEntropy, PVOID,
                      CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* dataOut) {
  if (!validArguments(dataIn, optionalEntropy, flags, dataOut)) return fail(ERROR_INVALID_PARAMETER);
  // The length is in bytes and leaves out the terminator, which CryptUnprotectData adds again.
  const Bytes describedAs(reinterpret_cast<const uint8_t*>(description), StrLen(description) * sizeof(WCHAR));
  // Computed in 64 bits, since the overhead can push the total past what the 32-bit cbData can
  // hold.
  const uint64_t size = dpapi_detail::SealedBlobSize(describedAs.size(), dataIn->cbData);
  if (size > UINT32_MAX) return fail(ERROR_INVALID_PARAMETER);

  // The key is loaded for each call and wiped by its destructor on every return path.
  dpapi_detail::MachineKey key;
  if (!key) return fail(static_cast<DWORD>(NTE_BAD_KEY_STATE));
  auto* blob = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, size));
  if (!blob) return fail(ERROR_NOT_ENOUGH_MEMORY);

  // The parts refer to places inside `blob`, so filling the nonce, ciphertext and tag completes
  // the blob itself. The header is authenticated, so it must not change after sealing.
  auto parts = dpapi_detail::LayOutSealedBlob({blob, size}, key.id(), describedAs);
  // Each blob gets a fresh random nonce. The entropy is authenticated but not stored, so the
  // caller has to supply the same bytes again to open the blob.
  const bool sealed = RAND_bytes(parts.nonce.data(), static_cast<int>(parts.nonce.size())) == 1 &&
                      dpapi_detail::GcmSeal(key.bytes(), parts.nonce, {parts.header, bytesOf(optionalEntropy)},
                                            bytesOf(dataIn), parts.ciphertext, parts.tag);
  if (!sealed) {
    LocalFree(blob);
    return fail(ERROR_GEN_FAILURE);
  }
  dataOut->cbData = static_cast<DWORD>(size);
  dataOut->pbData = blob;
  return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, PVOID,
                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD flags, DATA_BLOB* dataOut) {
  if (!validArguments(dataIn, optionalEntropy, flags, dataOut)) return fail(ERROR_INVALID_PARAMETER);
  // Malformed input is rejected before the key file is touched.
  auto parts = dpapi_detail::ParseSealedBlob(bytesOf(dataIn));
  if (!parts) return fail(ERROR_INVALID_DATA);

  dpapi_detail::MachineKey key;
  if (!key) return fail(static_cast<DWORD>(NTE_BAD_KEY_STATE));
  // A blob sealed under another key could not pass the tag check; comparing ids finds that out
  // before anything is allocated.
  if (parts->keyId != key.id()) return fail(ERROR_INVALID_DATA);

  auto* plain = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, parts->ciphertext.size()));
  // One WCHAR more than the stored description, for the terminator: a two-character description is
  // 4 bytes, gets 6, and is terminated at index 2.
  auto* describedAs = description ? static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, parts->description.size() + sizeof(WCHAR)))
                                  : nullptr;
  // Either allocation may have failed alone, so both are released.
  if (!plain || (description && !describedAs)) {
    LocalFree(plain);
    LocalFree(describedAs);
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!dpapi_detail::GcmOpen(key.bytes(), parts->nonce, {parts->header, bytesOf(optionalEntropy)},
                             parts->ciphertext, parts->tag, {plain, parts->ciphertext.size()})) {
    LocalFree(plain);  // already wiped
    LocalFree(describedAs);
    return fail(ERROR_INVALID_DATA);
  }
  // The outputs are set from here on, after the tag has been verified, so a failed call leaves
  // them untouched. The caller releases both with LocalFree.
  if (describedAs) {
    std::memcpy(describedAs, parts->description.data(), parts->description.size());
    describedAs[parts->description.size() / sizeof(WCHAR)] = u'\0';
    *description = describedAs;
  }
  dataOut->cbData = static_cast<DWORD>(parts->ciphertext.size());
  dataOut->pbData = plain;
  return TRUE;
}

}  // namespace platform
