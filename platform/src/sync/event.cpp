// Events.
#include "platform/process.h"
#include "platform/sync.h"
#include "sync_objects.h"

namespace platform {

namespace sync_detail {

// False because true, as in Mutex::Take, reports an abandoned mutex, and an event has no owner.
bool Event::Take(WaitBlock&) {
  // Taking uses up an auto-reset event; a manual-reset one stays signalled for further waits.
  if (!manualReset_) signalled_ = false;
  return false;
}

void Event::Set() {
  signalled_ = true;
  WakeWaiters();
}

void Event::Pulse() {
  // Set comes first so that WakeWaiters runs while the flag is true; clearing it afterwards leaves
  // nothing for later waits.
  Set();
  signalled_ = false;
}

}  // namespace sync_detail

using sync_detail::Event;
using sync_detail::WithLocked;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // If an event of that name exists, the lambda is not run and both flags are ignored.
  return CreateNamedObject(name, &IsKernelObjectOfKind<Event>, [&] {
    return std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
  });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return CreateEventW(security, manualReset, initialState, sync_detail::WideName(name).get());
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return OpenNamedObject(name, &IsKernelObjectOfKind<Event>); }

BOOL SetEvent(HANDLE event) {
  return WithLocked<Event>(event, [](Event& e) {
    e.Set();
    return TRUE;
  });
}

BOOL ResetEvent(HANDLE event) {
  return WithLocked<Event>(event, [](Event& e) {
    e.Reset();
    return TRUE;
  });
}

BOOL PulseEvent(HANDLE event) {
  return WithLocked<Event>(event, [](Event& e) {
    e.Pulse();
    return TRUE;
  });
}

}  // namespace platform
