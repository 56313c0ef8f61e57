/*
 * Wraps the platform thread in a checked life cycle: start leads to running, stop to zombie, wait
 * to dead, and from there start may begin again. Calls in a wrong state are either reported
 * through check_state or, for stop and wait, passed over quietly. The state follows these calls
 * and not the body, so a body that returns by itself still counts as running until wait.
 */
#include "thread.h"

#include "idebug.h"
#include "plthreadnames.h"
#include "pltext.h"

namespace V323Oreda {

namespace {

void Report(const char* format, const Thread& thread) {
  char form[FORMAT_BUFFER_SIZE];
  error_print(error_location(__FILE__, __LINE__, false, false), format, thread.print(form));
}

}  // namespace

const char* thread_state_text(int32_t state) {
  switch (state) {
    case Thread::created: return "created";
    case Thread::running: return "running";
    case Thread::zombie: return "zombie";
    case Thread::dead: return "dead";
    default: return "unknown";
  }
}

Thread::Thread() = default;

Thread::~Thread() {
  if (check_state("destructor", created, dead)) return;
  Report("deconstructing %s while active: killing....", *this);
  // Does nothing for a zombie, which then only has to be waited for.
  stop();
  wait();
}

bool Thread::check_state(const char* operation, State first, State second) const {
  const State now = state();
  if (now == first || now == second) return true;
  char form[FORMAT_BUFFER_SIZE];
  error_print(error_location(__FILE__, __LINE__, false, false), "%s() called for %s in wrong state %s",
              operation, print(form), thread_state_text(now));
  return false;
}

bool Thread::start(void* context, const char* name) {
  pl_copy_text(name, name_, sizeof name_);
  if (!check_state("start", created, dead)) return false;
  // Cleared before the new thread exists, so its body cannot see the request that ended the
  // previous run.
  stop_requested_.store(false);
  if (!plThread::start(context, false)) {
    Report("unable to start thread %s", *this);
    return false;
  }
  state_.store(running);
  thread_names::instance().add(name_, identity());
  return true;
}

void Thread::stop() {
  if (state() != running) return;
  // Set before on_stop, so a body woken by it already finds the request.
  stop_requested_.store(true);
  on_stop();
  state_.store(zombie);
}

bool Thread::wait() {
  const State now = state();
  if (now != running && now != zombie) return true;
  if (!plThread::wait()) {
    Report("unable to wait for thread %s", *this);
    // The state stays as it was, so wait can be tried again.
    return false;
  }
  state_.store(dead);
  return true;
}

bool Thread::kill() {
  if (!check_state("kill", running, zombie)) return false;
  if (!plThread::kill()) {
    Report("unable to kill thread %s", *this);
    return false;
  }
  // Zombie and not dead, because wait must still follow.
  state_.store(zombie);
  return true;
}

const char* Thread::print(char* buffer) const {
  // The platform's text needs a buffer of its own, as it is read while the other is being written.
  char platform_form[FORMAT_BUFFER_SIZE];
  return format_buffer(buffer, "t(%s:%s:ts(%s))", name_, plThread::print(platform_form),
                       thread_state_text(state()));
}

}  // namespace V323Oreda
