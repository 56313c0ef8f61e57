/*
 * Keeps a secret in two buffers, clear and protected, and converts between them through the
 * Windows data protection API. SetClear then Protect fills the protected form; SetProtected then
 * Unprotect recovers the clear one, given the same entropy string. Clear bytes are overwritten
 * with zeros before they are dropped or replaced.
 */
#include "protected_blob.h"

#include <algorithm>

#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// The terminator is part of the entropy: "ab" gives (2 + 1) * 2 = 6 bytes.
DATA_BLOB EntropyOf(LPCWSTR pszEntropy) {
  return {static_cast<DWORD>((platform::StrLen(pszEntropy) + 1) * sizeof(WCHAR)),
          reinterpret_cast<BYTE*>(const_cast<WCHAR*>(pszEntropy))};
}

CRYPTPROTECT_PROMPTSTRUCT NoPrompt() { return {sizeof(CRYPTPROTECT_PROMPTSTRUCT), 0, nullptr, u""}; }

// Takes the platform's buffer over and frees it.
void TakeOver(DATA_BLOB& out, std::vector<BYTE>& into) {
  into.assign(out.pbData, out.pbData + out.cbData);
  std::fill(out.pbData, out.pbData + out.cbData, BYTE{0});
  platform::LocalFree(out.pbData);
}

}  // namespace

ProtectedBlob::~ProtectedBlob() { WipeClear(); }

void ProtectedBlob::WipeClear() {
  std::fill(m_clear.begin(), m_clear.end(), BYTE{0});
  m_clear.clear();
}

void ProtectedBlob::SetClear(const void* data, DWORD size) {
  // assign may move to a larger buffer, which would leave the old bytes behind in freed memory.
  WipeClear();
  m_clear.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
}

void ProtectedBlob::SetProtected(const void* data, DWORD size) {
  m_protected.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
}

bool ProtectedBlob::Protect(LPCWSTR pszEntropy, bool fMachine) {
  if (m_clear.empty()) return false;
  DATA_BLOB in{static_cast<DWORD>(m_clear.size()), m_clear.data()};
  DATA_BLOB entropy = EntropyOf(pszEntropy);
  CRYPTPROTECT_PROMPTSTRUCT prompt = NoPrompt();
  DATA_BLOB out{0, nullptr};
  // With fMachine any account on the computer can unprotect the result, otherwise only the same
  // user.
  const DWORD dwFlags = CRYPTPROTECT_UI_FORBIDDEN | (fMachine ? CRYPTPROTECT_LOCAL_MACHINE : 0);
  if (!CryptProtectData(&in, u"zor", &entropy, nullptr, &prompt, dwFlags, &out)) return false;
  TakeOver(out, m_protected);
  return true;
}

bool ProtectedBlob::Unprotect(LPCWSTR pszEntropy) {
  if (m_protected.empty()) return false;
  DATA_BLOB in{static_cast<DWORD>(m_protected.size()), m_protected.data()};
  DATA_BLOB entropy = EntropyOf(pszEntropy);
  CRYPTPROTECT_PROMPTSTRUCT prompt = NoPrompt();
  DATA_BLOB out{0, nullptr};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, &prompt, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  // Reached on success alone, so a failed call leaves the earlier clear bytes as they were.
  WipeClear();
  TakeOver(out, m_clear);
  return true;
}
