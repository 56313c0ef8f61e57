// ArrayPool: memory for the arrays a decoder makes (the numbers and infos of every call record),
// kept from one answer to the next.
//
// A poll answer makes two arrays a record and lets most of them go once its records are handled.
// Left to the heap, that memory goes back to the system between answers and is faulted in again
// for the next one; the pool keeps the blocks of small arrays, by size, for the link's next
// answer. Arrays may be let go on any thread and after the pool's document is gone: every block
// names the pool through its allocator, which keeps the pool alive.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace pbxsoap {

class ArrayPool {
 public:
  ArrayPool() = default;
  ~ArrayPool();
  ArrayPool(const ArrayPool&) = delete;
  ArrayPool& operator=(const ArrayPool&) = delete;

  void* Take(size_t bytes);
  void Give(void* block, size_t bytes) noexcept;
  // Gives the kept blocks back to the heap.
  void Release() noexcept;
  size_t BytesKept() const;

  // Blocks above this size are not kept: such arrays are rare and their memory is better back
  // with the heap.
  static constexpr size_t kLargestKept = 2048;
  // The most the pool keeps: more than the arrays of the largest poll answers. Under the address
  // sanitizer nothing is kept, so that a freed array stays poisoned.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t kMaxBytesKept = 0;
#else
  static constexpr size_t kMaxBytesKept = size_t{8} << 20;
#endif

 private:
  static constexpr size_t kGrain = 64;
  static constexpr size_t kClasses = kLargestKept / kGrain;
  static size_t ClassOf(size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }
  static size_t BytesOf(size_t cls) { return (cls + 1) * kGrain; }

  mutable std::mutex mutex_;
  std::array<std::vector<void*>, kClasses> free_;
  size_t bytesKept_ = 0;
};

// The allocator of a pooled array's block (its items and their count of sharers).
template <class T>
class ArrayPoolAllocator {
 public:
  using value_type = T;
  explicit ArrayPoolAllocator(std::shared_ptr<ArrayPool> pool) : pool_(std::move(pool)) {}
  template <class U>
  ArrayPoolAllocator(const ArrayPoolAllocator<U>& other) : pool_(other.Pool()) {}

  T* allocate(size_t count) { return static_cast<T*>(pool_->Take(count * sizeof(T))); }
  void deallocate(T* block, size_t count) noexcept { pool_->Give(block, count * sizeof(T)); }

  const std::shared_ptr<ArrayPool>& Pool() const { return pool_; }
  template <class U>
  bool operator==(const ArrayPoolAllocator<U>& other) const {
    return pool_ == other.Pool();
  }

 private:
  std::shared_ptr<ArrayPool> pool_;
};

}  // namespace pbxsoap
