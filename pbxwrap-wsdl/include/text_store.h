// The character data of one SOAP answer, end to end in one buffer.
//
// A byte store like a vector of char, without the value-initialisation a vector does when it
// grows by resizing: the reader appends every text of an answer here, piece by piece.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace pbxsoap {

class TextStore {
 public:
  using value_type = char;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const char* data() const { return data_.get(); }

  // Room for `capacity` bytes in all; what is stored moves along.
  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  // Appends `piece`, which must fit the capacity.
  void Append(std::string_view piece) {
    if (!piece.empty()) std::memcpy(data_.get() + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  // Drops the last `count` bytes.
  void Drop(size_t count) { size_ -= count; }
  void clear() { size_ = 0; }
  // Gives the buffer back.
  void Release() {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace pbxsoap
