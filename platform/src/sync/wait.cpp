// Waits for one or several objects, and the hand-over of signals to blocked waits.
#include <array>
#include <chrono>
#include <optional>

#include "platform/process.h"
#include "platform/sync.h"
#include "thread_state.h"
#include "waitable.h"

namespace platform {

namespace sync_detail {

std::mutex& SyncMutex() {
  // Never destroyed: detached threads may still signal objects while the process exits.
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

Waitable::Waitable() { head_.prev = head_.next = &head_; }

// Every wait holds a reference to its objects, so none is destroyed with waiters linked.
Waitable::~Waitable() = default;

void Waitable::Append(WaitLink& link) {
  link.prev = head_.prev;
  link.next = &head_;
  head_.prev->next = &link;
  head_.prev = &link;
}

void Waitable::WakeWaiters() {
  WaitLink* link = head_.next;
  while (link != &head_ && IsSignalled()) {
    WaitBlock& block = *link->block;
    if (!block.TrySatisfy()) {
      link = link->next;
      continue;
    }
    // Unlink takes out every link of this block; the one before it is not one of them (a block's
    // links on one object sit side by side, and this was its first).
    WaitLink* before = link->prev;
    block.Unlink();
    block.wake.notify_one();
    link = before->next;
  }
}

bool WaitBlock::TrySatisfy() {
  if (waitAll) {
    for (Waitable* object : objects)
      if (!object->IsSignalledFor(threadId)) return false;
    std::optional<DWORD> abandoned;
    for (DWORD i = 0; i < objects.size(); ++i)
      if (objects[i]->Take(*this) && !abandoned) abandoned = i;
    result = abandoned ? WAIT_ABANDONED_0 + *abandoned : WAIT_OBJECT_0;
    return true;
  }
  for (DWORD i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsSignalledFor(threadId)) {
      result = (objects[i]->Take(*this) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      return true;
    }
  }
  return false;
}

void WaitBlock::Link() {
  for (size_t i = 0; i < objects.size(); ++i) {
    links[i].block = this;
    objects[i]->Append(links[i]);
  }
}

void WaitBlock::Unlink() {
  for (size_t i = 0; i < objects.size(); ++i) {
    WaitLink& link = links[i];
    if (!link.block) continue;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link = WaitLink{};
  }
}

}  // namespace sync_detail

namespace {

using sync_detail::Waitable;
using sync_detail::WaitBlock;
using sync_detail::WaitLink;

bool HasDuplicates(std::span<Waitable* const> objects) {
  for (size_t i = 0; i < objects.size(); ++i)
    for (size_t j = i + 1; j < objects.size(); ++j)
      if (objects[i] == objects[j]) return true;
  return false;
}

DWORD Wait(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds) {
  // Start the clock before the look-ups, so a time-out counts from the call.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Our own references: a handle closed during the wait must not free the object under it.
  std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS> references;
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects{};
  for (size_t i = 0; i < handles.size(); ++i) {
    references[i] = LookupHandle<Waitable>(handles[i]);
    if (!references[i]) return WAIT_FAILED;
    objects[i] = references[i].get();
  }
  std::array<WaitLink, MAXIMUM_WAIT_OBJECTS> links;
  WaitBlock block;
  block.objects = std::span<Waitable* const>(objects.data(), handles.size());
  block.links = std::span<WaitLink>(links.data(), handles.size());
  block.waitAll = waitAll;
  if (waitAll && HasDuplicates(block.objects)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  block.threadId = GetCurrentThreadId();
  block.thread = &sync_detail::CurrentThreadState();

  std::unique_lock lock(sync_detail::SyncMutex());
  if (block.TrySatisfy()) return block.result;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  block.Link();
  while (block.result == WaitBlock::kPending) {
    if (milliseconds == INFINITE) {
      block.wake.wait(lock);
    } else if (block.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
               block.result == WaitBlock::kPending) {
      block.Unlink();
      return WAIT_TIMEOUT;
    }
  }
  return block.result;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return Wait(std::span<const HANDLE>(&handle, 1), false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return Wait(std::span<const HANDLE>(handles, count), waitAll != FALSE, milliseconds);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL /*alertable*/) {
  return WaitForSingleObject(handle, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL /*alertable*/) {
  return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}

}  // namespace platform
