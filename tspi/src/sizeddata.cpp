/*
 * Keeps its own copy of a counted byte block; size 0 empties it.
 */
#include "sizeddata.h"

#include <cstring>

#include "tracelog.h"

SIZEDDATA& SIZEDDATA::operator=(const SIZEDDATA& src) {
  if (this != &src) SetPtr(src.GetPtr(), src.GetSize());
  return *this;
}

void SIZEDDATA::SetPtr(LPCVOID lpvData, DWORD dwSize) {
  if (dwSize == 0) {
    m_pbData.reset();
    m_dwSize = 0;
    return;
  }
  TSP_ASSERT(lpvData != NULL);
  if (lpvData == nullptr) return;
  // Filled before the old block is freed, so lpvData may point into that block, and a failed
  // allocation leaves the old contents intact.
  auto pbNew = std::make_unique<BYTE[]>(dwSize);
  std::memcpy(pbNew.get(), lpvData, dwSize);
  m_pbData = std::move(pbNew);
  m_dwSize = dwSize;
}
