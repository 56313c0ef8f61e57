// The complete image of one TAPI variable-size structure, built before it is handed out, and
// its delivery into the caller's buffer by TAPI's size rules.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace tapi32 {

class StructImage {
 public:
  // The fixed part and the tables after it, zeroed.
  explicit StructImage(size_t cbFixedAndTables) : m_bytes(cbFixedAndTables, 0) {}

  // Appends the text narrowed to Windows-1252 with its NUL (one byte per character, so the
  // size is the length plus one); an empty text gets size and offset 0.
  void AddAnsiText(std::u16string_view text, DWORD& dwSize, DWORD& dwOffset);

  template <class T>
  void Put(size_t offset, const T& value) {
    std::memcpy(m_bytes.data() + offset, &value, sizeof(T));
  }

  DWORD Size() const { return static_cast<DWORD>(m_bytes.size()); }

  // The caller's dwTotalSize decides: the whole image when it fits, else `brief` (the fixed
  // part without lists). dwTotalSize is kept, dwNeededSize is always the image's size and
  // dwUsedSize what was written. The caller has checked that the fixed part fits.
  template <class Head>
  void Deliver(Head* pDest, const Head& brief) const {
    const DWORD dwTotal = pDest->dwTotalSize;
    const bool fFits = dwTotal >= Size();
    if (fFits)
      std::memcpy(pDest, m_bytes.data(), m_bytes.size());
    else
      std::memcpy(pDest, &brief, sizeof(Head));
    pDest->dwTotalSize = dwTotal;
    pDest->dwNeededSize = Size();
    pDest->dwUsedSize = fFits ? Size() : static_cast<DWORD>(sizeof(Head));
  }

 private:
  std::vector<BYTE> m_bytes;
};

// The TAPI versions whose location and country structures the library knows.
bool IsKnownApiVersion(DWORD dwAPIVersion);

}  // namespace tapi32
