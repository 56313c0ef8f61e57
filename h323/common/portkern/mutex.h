// Mutex: the stack's recursive lock. It remembers its owner, how often the owner entered it and
// from which source lines, and has the deadlock watchdog watch every wait for it.
#pragma once

#include <atomic>
#include <cstdint>

#include "plmutex.h"
#include "plthread.h"

namespace V323Oreda {

class Mutex : public plMutex {
 public:
  // A source position as the watchdog prints it: the file's base name and the line.
  struct Position {
    char file[64] = "";
    int line = 0;
  };
  // What the watchdog reports of a mutex whose waiter passed its deadline.
  struct View {
    plThreadId creator;
    plThreadId owner;
    Position locked;   // the most recent first-level entry (its caller may still be waiting)
    Position entered;  // the most recent recursive entry by the owner
  };

  // The name is kept up to 19 characters.
  explicit Mutex(const char* name);
  ~Mutex() override;

  // Callers pass their own __FILE__ and __LINE__; the owner may enter again.
  void enter(const char* file, int line);
  // As enter, but gives up (false, nothing changed) when another thread still holds the mutex
  // after `milli`: a thread that must notice a stop request while it waits enters in turns.
  bool enter_within(const char* file, int line, uint32_t milli);
  // Each enter needs one leave; a thread that does not hold the mutex is reported and nothing
  // changes.
  void leave();

  // "Mux(<name>:<platform lock>:c=<creator>:l=<owner>:n=<count>)".
  const char* print(char* buffer) const;
  View view() const;
  plThreadId owner() const { return plThreadId(owner_.load()); }
  int32_t count() const { return count_.load(); }
  const char* name() const { return name_; }

 private:
  void note(Position& position, const char* file, int line);

  // Owner and count are read by other threads' enters and by the watchdog while the owner
  // changes them in leave without the inner lock.
  std::atomic<uint32_t> owner_{0};
  const plThreadId creator_;
  // Serialises the owner test and the bookkeeping of concurrent enters; never held while
  // waiting for the mutex itself.
  plMutex inner_;
  std::atomic<int32_t> count_{0};
  char name_[20] = "";
  // Guards the positions alone, for the watchdog, which must never wait for the inner lock
  // (a waiter holds that while it registers its deadline). Nothing is taken while it is held.
  mutable plMutex positions_guard_;
  Position locked_;
  Position entered_;
};

}  // namespace V323Oreda
