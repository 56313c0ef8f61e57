/*
 * Keeps freed memory blocks in lists by size class, so a later request of the same class can reuse
 * one. Take and Give must be told the same byte count, because each derives the class from it. The
 * mutex covers the lists and bytesKept_, while blocks are allocated and freed outside it.
 */
#include "array_pool.h"

#include <new>

namespace pbxsoap {

ArrayPool::~ArrayPool() { Release(); }

void* ArrayPool::Take(size_t bytes) {
  if (bytes == 0 || bytes > kLargestKept) return ::operator new(bytes);
  const size_t cls = ClassOf(bytes);
  {
    std::lock_guard lock(mutex_);
    std::vector<void*>& blocks = free_[cls];
    if (!blocks.empty()) {
      void* block = blocks.back();
      blocks.pop_back();
      bytesKept_ -= BytesOf(cls);
      return block;
    }
  }
  return ::operator new(BytesOf(cls));
}

void ArrayPool::Give(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0 || bytes > kLargestKept) {
    ::operator delete(block);
    return;
  }
  const size_t cls = ClassOf(bytes);
  {
    std::lock_guard lock(mutex_);
    if (bytesKept_ + BytesOf(cls) <= kMaxBytesKept) {
      try {
        free_[cls].push_back(block);
        bytesKept_ += BytesOf(cls);
        return;
      } catch (const std::bad_alloc&) {
        // not kept: freed below
      }
    }
  }
  ::operator delete(block);
}

void ArrayPool::Release() noexcept {
  // Swapping the lists out under the lock leaves the pool empty but usable, and other threads need
  // not wait for the deletes.
  std::array<std::vector<void*>, kClasses> blocks;
  {
    std::lock_guard lock(mutex_);
    blocks.swap(free_);
    bytesKept_ = 0;
  }
  for (const std::vector<void*>& kept : blocks)
    for (void* block : kept) ::operator delete(block);
}

size_t ArrayPool::BytesKept() const {
  std::lock_guard lock(mutex_);
  return bytesKept_;
}

}  // namespace pbxsoap
