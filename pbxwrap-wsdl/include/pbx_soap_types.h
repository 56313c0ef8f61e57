// The structures of the PBX's SOAP interface, as they travel (fields in wire order).
//
// A text the PBX may leave out (or send as nil) is a Text without value; an array it leaves
// out reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "array_pool.h"

namespace pbxsoap {

using Text = std::optional<std::u16string>;

// An array inside a structure, read-only. An answer may name one array from many structures
// (SOAP encoding's href/id); the decoder reads it once and every structure shares its items, so
// a value referenced a thousand times costs its size once. The items and their count of sharers
// lie in one allocation.
template <class T>
class SharedArray {
 public:
  SharedArray() = default;
  // `size` items, value-initialised, for the decoder to fill.
  explicit SharedArray(size_t size) : items_(size ? std::make_shared<T[]>(size) : nullptr), size_(size) {}
  // The same, in a block of the pool (kept there for the next array once every holder let go).
  SharedArray(size_t size, const std::shared_ptr<ArrayPool>& pool)
      : items_(size ? std::allocate_shared<T[]>(ArrayPoolAllocator<T>(pool), size) : nullptr), size_(size) {}

  std::span<const T> Items() const { return {items_.get(), size_}; }
  const T* begin() const { return items_.get(); }
  const T* end() const { return items_.get() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t index) const { return items_[index]; }

  // The items for the decoder to fill, before anyone shares them.
  std::span<T> Filling() { return {items_.get(), size_}; }
  // The items when this structure is the only one naming them (the decoder is gone, so no
  // other holder can appear): their texts may then be taken over instead of copied. Empty when
  // shared or empty.
  std::span<T> Sole() { return items_.use_count() == 1 ? std::span<T>(items_.get(), size_) : std::span<T>(); }

 private:
  std::shared_ptr<T[]> items_;
  size_t size_ = 0;
};

struct Info {
  Text type;
  int32_t vali = 0;
  Text vals;
};

struct No {
  Text type;
  Text cn;
  Text dn;
  Text e164;
  Text h323;
};

struct Group {
  Text group;
  bool active = false;
};

struct UserInfo {
  Text guid;
  bool active = false;
  int32_t state = 0;
  int32_t channel = 0;
  int32_t alert = 0;
  Text cn;
  Text dn;
  Text type;
  Text e164;
  Text h323;
  SharedArray<Group> groups;
  SharedArray<Info> info;
};

struct CallInfo {
  int32_t user = 0;
  int32_t call = 0;
  int32_t reg = 0;
  bool active = false;
  int32_t state = 0;
  SharedArray<No> no;  // "No" on the wire
  Text msg;
  SharedArray<Info> info;
};

struct RegInfo {
  bool active = false;
  int32_t user = 0;
  int32_t reg = 0;
  Text hw;
  Text soap;
  SharedArray<Info> info;
};

struct AnyInfo {
  std::vector<UserInfo> user;
  std::vector<CallInfo> call;
  std::vector<RegInfo> reg;
  std::vector<Info> info;
};

struct VersionInfo {
  int32_t wsdlVersion = 0;
  Text gatekeeperId;
  Text location;
  Text firmwareVersion;
  Text serialNumber;
};

}  // namespace pbxsoap
