// A buffer for one of TAPI's variable-size structures (dwTotalSize, dwNeededSize, dwUsedSize,
// fixed part, then blocks addressed by size and offset fields).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tapihost {

class VarBuffer {
 public:
  VarBuffer() = default;
  explicit VarBuffer(DWORD totalSize) { Reset(totalSize); }

  // Zero-filled, dwTotalSize set: what TAPI hands a provider.
  void Reset(DWORD totalSize);

  DWORD size() const { return size_; }
  void* data() { return words_.data(); }
  const void* data() const { return words_.data(); }
  DWORD TotalSize() const { return Header(0); }
  DWORD NeededSize() const { return Header(1); }
  DWORD UsedSize() const { return Header(2); }

  template <class T>
  T* As() {
    return static_cast<T*>(data());
  }
  template <class T>
  const T* As() const {
    return static_cast<const T*>(data());
  }

  // The block at offset, size bytes, as wide text without its terminator; empty when the
  // block does not lie inside the buffer.
  std::u16string WideText(DWORD offset, DWORD size) const;

 private:
  DWORD Header(int index) const;

  // Whole words, so that every DWORD field is aligned.
  std::vector<uint64_t> words_;
  DWORD size_ = 0;
};

}  // namespace tapihost
