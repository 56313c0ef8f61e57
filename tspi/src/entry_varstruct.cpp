// Helpers that fill TAPI's variable-size structures and copy a caller's structure.
#include <cstring>
#include <new>

#include "entry.h"

// Appends data to a TAPI structure whose header tracks total, needed and used sizes.
// AddStringBlockRaw goes through AddDataBlockRaw, adding the terminator: "ab" takes 6 bytes. The
// needed size grows even when data does not fit: with total 100 and used 90, a 20-byte block
// raises it by 20, copies nothing and returns false. The offset is set by the first block, while
// later ones add to the size.
bool AddDataBlockRaw(void* lpStruct, DWORD& dwOffset, DWORD& dwSize, const void* lpData, DWORD dwDataSize) {
  if (dwDataSize == 0) return false;
  auto* header = static_cast<VARSTRUCT_HEADER*>(lpStruct);
  header->dwNeededSize += dwDataSize;
  // Compared in 64 bits: a caller's sizes near 4 GB must not wrap into "fits".
  if (static_cast<uint64_t>(header->dwUsedSize) + dwDataSize > header->dwTotalSize) return false;
  std::memcpy(static_cast<BYTE*>(lpStruct) + header->dwUsedSize, lpData, dwDataSize);
  if (dwOffset == 0) dwOffset = header->dwUsedSize;
  dwSize += dwDataSize;
  header->dwUsedSize += dwDataSize;
  return true;
}

bool AddStringBlockRaw(void* lpStruct, DWORD& dwOffset, DWORD& dwSize, LPCWSTR lpszText) {
  if (lpszText == nullptr || *lpszText == u'\0') return false;
  const size_t length = std::char_traits<char16_t>::length(lpszText);
  return AddDataBlockRaw(lpStruct, dwOffset, dwSize, lpszText, static_cast<DWORD>((length + 1) * sizeof(WCHAR)));
}

// Copies dwTotalSize bytes, so the caller's block must really be that long. Null means no input, a
// size below the header's, or no memory.
std::unique_ptr<BYTE[]> CopyVarStructRaw(const void* lpStruct) {
  if (lpStruct == nullptr) return nullptr;
  const DWORD dwTotalSize = static_cast<const VARSTRUCT_HEADER*>(lpStruct)->dwTotalSize;
  if (dwTotalSize < sizeof(VARSTRUCT_HEADER)) return nullptr;
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[dwTotalSize]);
  if (copy) std::memcpy(copy.get(), lpStruct, dwTotalSize);
  return copy;
}
