// The handle table and the named-object directory.
#include "platform/handles.h"

#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "platform/process.h"
#include "platform/thread.h"
#include "thread_state.h"

namespace platform {

namespace {

// Handle layout: bits 0-1 zero, bits 2-19 slot index + 1, bits 20-31 the slot's generation.
constexpr uint32_t kIndexBits = 18;
constexpr uint32_t kIndexShift = 2;
constexpr uint32_t kGenerationShift = kIndexShift + kIndexBits;
constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kGenerationShift)) - 1;
// A freed slot is used again only once this many slots are free, oldest first: a slot then comes
// back at most once per this many new handles, and a stale handle would need 4096 such rounds
// (four million handles) to meet its generation again.
constexpr size_t kMinFreeBeforeReuse = 1024;

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

class HandleTable {
 public:
  static HandleTable& Instance() {
    // Never destroyed: detached threads may still close handles while the process exits.
    static HandleTable& table = *new HandleTable;
    return table;
  }

  HANDLE Add(std::shared_ptr<KernelObject> object) {
    std::unique_lock lock(mutex_);
    uint32_t index;
    if (free_.size() >= kMinFreeBeforeReuse) {
      index = free_.front();
      free_.pop_front();
    } else if (slots_.size() < kMaxSlots) {
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    } else if (!free_.empty()) {
      index = free_.front();
      free_.pop_front();
    } else {
      return nullptr;
    }
    Slot& slot = slots_[index];
    slot.object = std::move(object);
    return Encode(index, slot.generation);
  }

  std::shared_ptr<KernelObject> Get(HANDLE handle) const {
    std::optional<Decoded> d = Decode(handle);
    if (!d) return nullptr;
    std::shared_lock lock(mutex_);
    if (d->index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[d->index];
    return slot.generation == d->generation ? slot.object : nullptr;
  }

  // Empties the slot and hands back the table's reference, to be dropped outside the lock (the
  // object's destructor may take other locks).
  std::shared_ptr<KernelObject> Remove(HANDLE handle) {
    std::optional<Decoded> d = Decode(handle);
    if (!d) return nullptr;
    std::unique_lock lock(mutex_);
    if (d->index >= slots_.size()) return nullptr;
    Slot& slot = slots_[d->index];
    if (slot.generation != d->generation || !slot.object) return nullptr;
    slot.generation = (slot.generation + 1) & kGenerationMask;
    free_.push_back(d->index);
    return std::move(slot.object);
  }

 private:
  struct Slot {
    std::shared_ptr<KernelObject> object;
    uint32_t generation = 1;
  };
  struct Decoded {
    uint32_t index;
    uint32_t generation;
  };

  static HANDLE Encode(uint32_t index, uint32_t generation) {
    uintptr_t value = (uintptr_t{generation} << kGenerationShift) | (uintptr_t{index + 1} << kIndexShift);
    return reinterpret_cast<HANDLE>(value);
  }

  static std::optional<Decoded> Decode(HANDLE handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value > 0xFFFFFFFFu || (value & ((1u << kIndexShift) - 1)) != 0) return std::nullopt;
    auto slotPlusOne = static_cast<uint32_t>(value >> kIndexShift) & kMaxSlots;
    if (slotPlusOne == 0) return std::nullopt;
    return Decoded{slotPlusOne - 1, static_cast<uint32_t>(value >> kGenerationShift)};
  }

  mutable std::shared_mutex mutex_;
  std::vector<Slot> slots_;
  std::deque<uint32_t> free_;
};

// The object behind GetCurrentProcess(): only this process exists for the handle table.
class ProcessObject final : public KernelObject {};

const std::shared_ptr<KernelObject>& CurrentProcessObject() {
  static const auto& process = *new std::shared_ptr<KernelObject>(std::make_shared<ProcessObject>());
  return process;
}

bool IsThisProcess(HANDLE process) {
  return process == kCurrentProcess || LookupHandle<ProcessObject>(process) != nullptr;
}

std::u16string NameKey(LPCWSTR name) {
  std::u16string_view view(name);
  constexpr std::u16string_view kLocal = u"Local\\";
  if (view.starts_with(kLocal)) view.remove_prefix(kLocal.size());
  return std::u16string(view);
}

}  // namespace

// The directory of named objects. Entries hold weak references: a name lives as long as its
// object, and the object's destructor takes its entry out.
class NamedObjects {
 public:
  static NamedObjects& Instance() {
    static NamedObjects& names = *new NamedObjects;
    return names;
  }

  HANDLE Create(std::u16string key, KernelObjectKind kind,
                const std::function<std::shared_ptr<KernelObject>()>& create) {
    std::shared_ptr<KernelObject> object;  // dropped after the lock: its destructor calls Forget
    bool existed = false;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) object = it->second.object.lock();
      if (object) {
        if (!kind(*object)) {
          SetLastError(ERROR_INVALID_HANDLE);
          return nullptr;
        }
        existed = true;
      } else {
        object = create();
        if (!object) return nullptr;
        object->name_ = key;
        const KernelObject* raw = object.get();
        entries_.insert_or_assign(std::move(key), Entry{object, raw});
      }
    }
    HANDLE handle = RegisterHandle(object);
    if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  }

  HANDLE Open(const std::u16string& key, KernelObjectKind kind) {
    std::shared_ptr<KernelObject> object;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) object = it->second.object.lock();
    }
    if (!object) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (!kind(*object)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    return RegisterHandle(std::move(object));
  }

  void Forget(const KernelObject& object) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(object.name_);
    // A new object may already have taken the name over while this one was dying.
    if (it != entries_.end() && it->second.raw == &object) entries_.erase(it);
  }

 private:
  struct Entry {
    std::weak_ptr<KernelObject> object;
    const KernelObject* raw;  // identifies the owner of the entry while it is being destroyed
  };
  std::mutex mutex_;
  std::unordered_map<std::u16string, Entry> entries_;
};

KernelObject::~KernelObject() {
  if (!name_.empty()) NamedObjects::Instance().Forget(*this);
}

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = HandleTable::Instance().Add(std::move(object));
  if (!handle) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  if (handle == kCurrentProcess) return CurrentProcessObject();
  if (handle == kCurrentThread) return sync_detail::CurrentThreadObject();
  std::shared_ptr<KernelObject> object = HandleTable::Instance().Get(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

uint32_t HandleSlot(HANDLE handle) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle) >> kIndexShift) & kMaxSlots;
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == kCurrentProcess || handle == kCurrentThread) return TRUE;
  std::shared_ptr<KernelObject> object = HandleTable::Instance().Remove(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }
HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD options) {
  if (!IsThisProcess(sourceProcess) || !IsThisProcess(targetProcess)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<KernelObject> object = LookupHandle(source);
  if (!object) return FALSE;
  HANDLE duplicate = target ? RegisterHandle(object) : nullptr;
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  if (!target) return TRUE;
  if (!duplicate) return FALSE;
  *target = duplicate;
  return TRUE;
}

HANDLE CreateNamedObject(LPCWSTR name, KernelObjectKind kind,
                         const std::function<std::shared_ptr<KernelObject>()>& create) {
  if (!name || !*name) {
    std::shared_ptr<KernelObject> object = create();
    if (!object) return nullptr;
    HANDLE handle = RegisterHandle(std::move(object));
    if (handle) SetLastError(ERROR_SUCCESS);
    return handle;
  }
  return NamedObjects::Instance().Create(NameKey(name), kind, create);
}

HANDLE OpenNamedObject(LPCWSTR name, KernelObjectKind kind) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NamedObjects::Instance().Open(NameKey(name), kind);
}

}  // namespace platform
