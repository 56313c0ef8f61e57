/*
 * Hands out the line and call handles given to the provider and maps them back to their entries. A
 * handle is a base token plus an index, so looking one up is a subtraction and a range check.
 * Entries are marked closed or removed but not erased, which keeps old handles resolvable. Lookups
 * return copies made under the mutex; only the Call overloads return pointers, and they take no
 * lock themselves.
 */
#include "tapihost/handle_table.h"

#include <utility>

#include "tapihost/event_log.h"

namespace tapihost {

// Adding a known device again keeps its version and handles, since operator[] creates an entry
// only when there is none.
void HandleTable::AddLine(DWORD deviceId) {
  std::lock_guard lock(mutex_);
  lines_[deviceId].deviceId = deviceId;
}

std::optional<LineEntry> HandleTable::Line(DWORD deviceId) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(deviceId);
  if (it == lines_.end()) return std::nullopt;
  return it->second;
}

std::vector<LineEntry> HandleTable::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<LineEntry> out;
  for (const auto& [id, entry] : lines_) out.push_back(entry);
  return out;
}

void HandleTable::SetVersion(DWORD deviceId, DWORD version) {
  std::lock_guard lock(mutex_);
  lines_[deviceId].version = version;
}

// Each call makes a new token, even for the same device. If device 5 takes the first two,
// kFirstLineToken and kFirstLineToken + 1 both lead DeviceOf to 5, while the entry holds the newer
// one.
HTAPILINE HandleTable::NewLineHandle(DWORD deviceId) {
  std::lock_guard lock(mutex_);
  auto htLine = reinterpret_cast<HTAPILINE>(kFirstLineToken + lineDevices_.size());
  lines_[deviceId].htLine = htLine;
  lineDevices_.push_back(deviceId);
  return htLine;
}

void HandleTable::LineOpened(DWORD deviceId, HDRVLINE hdLine) {
  std::lock_guard lock(mutex_);
  LineEntry& line = lines_[deviceId];
  line.hdLine = hdLine;
  line.open = true;
}

void HandleTable::LineClosed(DWORD deviceId) {
  std::lock_guard lock(mutex_);
  // Only the provider's handle is dropped; htLine stays in the entry.
  LineEntry& line = lines_[deviceId];
  line.open = false;
  line.hdLine = nullptr;
}

void HandleTable::LineRemoved(DWORD deviceId) {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(deviceId);
  if (it != lines_.end()) it->second.removed = true;
}

DWORD HandleTable::DeviceOf(HTAPILINE htLine) const {
  // Unsigned: a handle below the first token wraps to an index far beyond the table.
  const uintptr_t index = reinterpret_cast<uintptr_t>(htLine) - kFirstLineToken;
  std::lock_guard lock(mutex_);
  return index < lineDevices_.size() ? lineDevices_[index] : kNoDevice;
}

CallEntry* HandleTable::Call(HTAPICALL htCall) {
  return const_cast<CallEntry*>(std::as_const(*this).Call(htCall));
}

// The caller must hold mutex_ and drop the pointer before releasing it, because NewCall may grow
// the vector and move the entries.
const CallEntry* HandleTable::Call(HTAPICALL htCall) const {
  const auto token = reinterpret_cast<uintptr_t>(htCall);
  // Unsigned: a handle below the first token wraps to an index far beyond the table.
  const uintptr_t index = token - kFirstCallToken;
  return index < calls_.size() ? &calls_[index] : nullptr;
}

// The driver handle is null until SetDriverHandle, as our token can be needed before the provider
// has named its own.
HTAPICALL HandleTable::NewCall(DWORD deviceId, bool incoming) {
  std::lock_guard lock(mutex_);
  auto htCall = reinterpret_cast<HTAPICALL>(kFirstCallToken + calls_.size());
  calls_.push_back(CallEntry{htCall, nullptr, deviceId, incoming, false});
  return htCall;
}

void HandleTable::SetDriverHandle(HTAPICALL htCall, HDRVCALL hdCall) {
  std::lock_guard lock(mutex_);
  if (CallEntry* call = Call(htCall)) call->hdCall = hdCall;
}

void HandleTable::CallClosed(HTAPICALL htCall) {
  std::lock_guard lock(mutex_);
  if (CallEntry* call = Call(htCall)) call->closed = true;
}

std::optional<CallEntry> HandleTable::CallByTapi(HTAPICALL htCall) const {
  std::lock_guard lock(mutex_);
  const CallEntry* call = Call(htCall);
  if (call == nullptr) return std::nullopt;
  return *call;
}

std::optional<CallEntry> HandleTable::CallByDriver(HDRVCALL hdCall) const {
  std::lock_guard lock(mutex_);
  // Provider handles may be reused after a call is closed: the open call wins.
  const CallEntry* found = nullptr;
  // With one handle on a closed, an open and another closed entry, the open one replaces the first
  // and the last is passed over. If all are closed, the earliest is returned; of several open
  // ones, the latest.
  for (const CallEntry& entry : calls_)
    if (entry.hdCall == hdCall && (found == nullptr || !entry.closed)) found = &entry;
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::vector<CallEntry> HandleTable::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace tapihost
