// The machine key: 32 random bytes in $BRENMOOR_ROOT/machine.key, mode 0600.
//
// The first user creates it. A new key is written to a temporary file and linked into place,
// which fails if another process got there first; everyone then reads the file back, so
// processes starting together agree on one key. A file of the wrong size or open to other users
// is refused, never replaced: blobs made under it would be lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::dpapi_detail {

constexpr size_t kMachineKeySize = 32;
constexpr size_t kKeyIdSize = 8;
using KeyId = std::array<uint8_t, kKeyIdSize>;

class MachineKey {
 public:
  // Reads the key, creating it first when there is none. On failure the key is not valid and
  // the reason has gone to the debugger output.
  MachineKey();
  ~MachineKey();
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;

  explicit operator bool() const { return valid_; }
  const uint8_t* bytes() const { return bytes_.data(); }
  // Names the key in a blob, so that a blob made under another key is told apart.
  const KeyId& id() const { return id_; }

 private:
  std::array<uint8_t, kMachineKeySize> bytes_{};
  KeyId id_{};
  bool valid_ = false;
};

}  // namespace platform::dpapi_detail
