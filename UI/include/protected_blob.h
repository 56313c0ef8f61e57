// ProtectedBlob: a value and its form protected with the machine's data protection, as the
// device settings keep the HTTP account and password ("admin2", "admin1").
#pragma once

#include <vector>

#include "platform/types.h"

class ProtectedBlob {
 public:
  ProtectedBlob() = default;
  ProtectedBlob(const ProtectedBlob&) = delete;
  ProtectedBlob& operator=(const ProtectedBlob&) = delete;
  ~ProtectedBlob();  // wipes the clear data

  void SetClear(const void* data, DWORD size);
  void SetProtected(const void* data, DWORD size);
  const std::vector<BYTE>& Clear() const { return m_clear; }
  const std::vector<BYTE>& Protected() const { return m_protected; }

  // Protects the clear data ("zor", no prompt, UI forbidden; with the machine flag bound to
  // the machine). The entropy is the text with its terminating NUL. True on success.
  bool Protect(LPCWSTR pszEntropy, bool fMachine);
  // Opens the protected data into the clear data. True on success.
  bool Unprotect(LPCWSTR pszEntropy);

 private:
  void WipeClear();

  std::vector<BYTE> m_clear;
  std::vector<BYTE> m_protected;
};
