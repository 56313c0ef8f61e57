// SIZEDDATA: an owned byte buffer for opaque TAPI data (user-user information, call data,
// flow specifications, agent-specific and phone data).
#pragma once

#include <memory>

#include "platform/types.h"

class SIZEDDATA {
 public:
  SIZEDDATA() = default;
  SIZEDDATA(LPCVOID lpvData, DWORD dwSize) { SetPtr(lpvData, dwSize); }
  SIZEDDATA(const SIZEDDATA& src) { SetPtr(src.GetPtr(), src.GetSize()); }
  SIZEDDATA& operator=(const SIZEDDATA& src);
  virtual ~SIZEDDATA() = default;

  // Copies dwSize bytes (lpvData must then be non-null); size 0 frees the buffer.
  void SetPtr(LPCVOID lpvData, DWORD dwSize);
  LPVOID GetPtr() const { return m_pbData.get(); }
  DWORD GetSize() const { return m_dwSize; }

 private:
  DWORD m_dwSize = 0;
  std::unique_ptr<BYTE[]> m_pbData;  // null when empty
};
