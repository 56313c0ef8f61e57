// Finishing a TCP connect that was started without blocking, on a thread that may be told to
// give up: a socket destroyed while its connect is under way must not wait for the system's
// own connect time-out (minutes), nor leave a thread behind that touches it later.
#pragma once

#include <cstdint>

// A signal one thread raises and another thread's wait sees at once.
class plCancel {
 public:
  plCancel();
  ~plCancel();
  plCancel(const plCancel&) = delete;
  plCancel& operator=(const plCancel&) = delete;

  void raise();
  // Lowers the signal for the next wait.
  void reset();
  bool raised() const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class pl_connect_result { connected, failed, cancelled, timed_out };

// Waits at most `limit_ms` for the connect under way on `fd` to finish, or for `cancel`. The
// system's error of a failed connect is left as the last error.
pl_connect_result pl_await_connect(int fd, const plCancel& cancel, uint32_t limit_ms);
// Whether the connect that made `fd` writable reached its peer; else its error is left as the
// last error.
bool pl_connect_succeeded(int fd);
// Gives up the connect under way on `fd`: the descriptor becomes writable with an error, as
// a refused connect's does.
void pl_abort_connect(int fd);
