/*
 * Waits for a non-blocking TCP connect to finish while letting another thread end the wait at
 * once. plCancel wraps an event descriptor, so one poll can watch it together with the socket, and
 * the signal stays up until reset reads it. A writable socket only means that the connect has
 * ended, so pl_await_connect leaves it to pl_connect_succeeded to tell how.
 */
#include "plconnect.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "plkernel.h"

plCancel::plCancel() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

plCancel::~plCancel() {
  if (fd_ >= 0) ::close(fd_);
}

void plCancel::raise() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void plCancel::reset() {
  uint64_t count = 0;
  // Takes the whole count, so one reset undoes several raises; with none pending the non-blocking
  // read fails at once and changes nothing.
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

bool plCancel::raised() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

pl_connect_result pl_await_connect(int fd, const plCancel& cancel, uint32_t limit_ms) {
  pollfd waits[2] = {{fd, POLLOUT, 0}, {cancel.fd(), POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(waits, 2, static_cast<int>(limit_ms));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    pl_set_last_error(static_cast<uint32_t>(errno));
    return pl_connect_result::failed;
  }
  // Looked at before the time-out and the socket, so a raised signal wins even when the connect
  // finished in the same poll.
  if (waits[1].revents != 0) return pl_connect_result::cancelled;
  if (ready == 0) {
    pl_set_last_error(ETIMEDOUT);
    return pl_connect_result::timed_out;
  }
  return pl_connect_succeeded(fd) ? pl_connect_result::connected : pl_connect_result::failed;
}

bool pl_connect_succeeded(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  // An aborted connect leaves no error behind, but no peer either.
  if (error == 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    error = errno;
  }
  if (error == 0) return true;
  pl_set_last_error(static_cast<uint32_t>(error));
  return false;
}

void pl_abort_connect(int fd) { ::shutdown(fd, SHUT_RDWR); }
