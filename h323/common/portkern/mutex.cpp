/*
 * Builds a recursive lock from the platform lock, an owner id and a count. An enter tests the
 * owner under inner_ and either raises the count or takes the platform lock; the leave that brings
 * the count to 0 frees it. inner_ covers only this decision and is released before a wait for the
 * platform lock. The positions have their own guard, so that view can read them while an enter
 * holds inner_.
 */
#include "mutex.h"

#include <cstdlib>

#include "idebug.h"
#include "pldeadlines.h"
#include "plkernel.h"
#include "pltext.h"

namespace V323Oreda {

namespace {

// How long a wait for a mutex may take before the watchdog reports it.
constexpr int kDeadlineSeconds = 5;

}  // namespace

Mutex::Mutex(const char* name) : plMutex(name), creator_(plThreadId::current()) {
  pl_copy_text(name, name_, sizeof name_);
}

Mutex::~Mutex() {
  if (count() == 0) return;
  char form[FORMAT_BUFFER_SIZE];
  error_print(error_location(__FILE__, __LINE__, false, false), "deconstructing %s while it is acquired",
              print(form));
}

void Mutex::note(Position& position, const char* file, int line) {
  positions_guard_.enter(PL_INFINITE);
  pl_copy_text(pl_basename(file), position.file, sizeof position.file);
  position.line = line;
  positions_guard_.leave();
}

void Mutex::enter(const char* file, int line) {
  if (line == -1) std::abort();
  const uint32_t me = plThreadId::current().id();
  deadlines& watchdog = deadlines::instance();

  // Only a wait can pass a deadline: a lock that is free is taken without registering one
  // (the trace and every call into the stack enter a mutex, mostly a free one).
  if (!inner_.enter(0)) {
    const deadline_id waiting =
        watchdog.add(kDeadlineSeconds, "enter: lock.enter1", this, file, line);
    inner_.enter(PL_INFINITE);
    watchdog.remove(waiting);
  }

  // The test is reliable although leave changes the owner without inner_: other threads store only
  // their own id or 0, so a match means this thread.
  if (count_.load() > 0 && owner_.load() == me) {
    note(entered_, file, line);
    inner_.leave();
  } else {
    note(locked_, file, line);
    if (!plMutex::enter(0)) {
      const deadline_id waiting =
          watchdog.add(kDeadlineSeconds, "Mutex::plMutex::enter2", this, file, line);
      // The inner lock must go before the wait. The owner needs it to enter again, and if it
      // blocked there it could never reach the leave this thread waits for.
      inner_.leave();
      plMutex::enter(PL_INFINITE);
      watchdog.remove(waiting);
    } else {
      inner_.leave();
    }
    owner_.store(me);
  }
  count_.fetch_add(1);
}

bool Mutex::enter_within(const char* file, int line, uint32_t milli) {
  const uint32_t me = plThreadId::current().id();
  inner_.enter(PL_INFINITE);
  if (count_.load() > 0 && owner_.load() == me) {
    note(entered_, file, line);
    inner_.leave();
    count_.fetch_add(1);
    return true;
  }
  inner_.leave();
  if (!plMutex::enter(milli)) return false;
  // Noted only once the mutex is held, so an attempt that times out leaves the position of the
  // last entry alone.
  note(locked_, file, line);
  owner_.store(me);
  count_.fetch_add(1);
  return true;
}

void Mutex::leave() {
  const plThreadId me = plThreadId::current();
  if (owner_.load() == me.id() && count_.load() != 0) {
    // fetch_sub returns the count before the change: after two enters the first leave gets 2 and
    // keeps the lock, the second gets 1 and frees it.
    if (count_.fetch_sub(1) == 1) {
      // The owner is cleared before the unlock; afterwards the store could wipe out the id of the
      // next owner.
      owner_.store(0);
      plMutex::leave();
    }
    return;
  }
  char form[FORMAT_BUFFER_SIZE];
  char thread[FORMAT_BUFFER_SIZE];
  error_print(error_location(__FILE__, __LINE__, false, false), "tried to leave %s in %s: not acquired!",
              print(form), me.print(thread));
}

const char* Mutex::print(char* buffer) const {
  char platform_form[FORMAT_BUFFER_SIZE];
  char creator[FORMAT_BUFFER_SIZE];
  char owner_form[FORMAT_BUFFER_SIZE];
  return format_buffer(buffer, "Mux(%s:%s:c=%s:l=%s:n=%i)", name_, plMutex::print(platform_form),
                       creator_.print(creator), owner().print(owner_form), count());
}

Mutex::View Mutex::view() const {
  View seen;
  seen.creator = creator_;
  seen.owner = owner();
  positions_guard_.enter(PL_INFINITE);
  seen.locked = locked_;
  seen.entered = entered_;
  positions_guard_.leave();
  return seen;
}

}  // namespace V323Oreda
