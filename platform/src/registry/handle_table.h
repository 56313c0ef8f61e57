// The registry's HKEY handles: tokens from a table of open keys, never addresses. A token is
// never handed out twice, so a closed handle stays invalid for good.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "key_store.h"
#include "platform/types.h"

namespace platform::registry {

struct OpenKey {
  KeyRef ref;
  REGSAM access = 0;
};

// The rights a handle gets for the access asked for (generic rights mapped to key rights).
REGSAM keyAccess(REGSAM desired);

class HandleTable {
 public:
  static HandleTable& instance();

  HKEY add(const OpenKey& key);
  // A predefined key resolves to its root with every right.
  LONG find(HKEY handle, OpenKey* key) const;
  LONG remove(HKEY handle);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uintptr_t, OpenKey> open_;
  uintptr_t next_ = kFirstToken;

  static constexpr uintptr_t kFirstToken = 0x1000;
  static constexpr uintptr_t kTokenStep = 4;  // as Windows' handle values
};

}  // namespace platform::registry
