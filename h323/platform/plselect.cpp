#include "plselect.h"

#include <cerrno>

#include "idebug.h"
#include "plkernel.h"

namespace {

// What select would have called readable, writable and exceptional.
constexpr short readable_bits = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
constexpr short writable_bits = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;
constexpr short error_bits = POLLPRI;

int popcount16(uint16_t bits) { return __builtin_popcount(bits); }

}  // namespace

plSelectSet::plSelectSet() { name = "plSocket"; }

uint16_t plSelectSet::pending_of(uint16_t interest, short revents) {
  uint16_t pending = 0;
  if ((interest & plSocket::WANT_READ) && (revents & readable_bits)) pending |= plSocket::WANT_READ;
  if ((interest & plSocket::WANT_WRITE) && (revents & writable_bits))
    pending |= plSocket::WANT_WRITE;
  if ((interest & plSocket::WANT_ERROR) && (revents & error_bits)) pending |= plSocket::WANT_ERROR;
  // A descriptor that is not open is an error whatever was asked for.
  if (revents & POLLNVAL) pending |= plSocket::WANT_ERROR;
  return pending;
}

void plSelectSet::fill() {
  last_size_ = count;
  polled_.clear();
  entries_.clear();
  index_.clear();
  for (plSocket* member : *this) {
    if (member->interest == 0 || !member->descriptor.valid() || index_.count(member) != 0) continue;
    short events = 0;
    if (member->interest & plSocket::WANT_READ) events |= POLLIN;
    if (member->interest & plSocket::WANT_WRITE) events |= POLLOUT;
    if (member->interest & plSocket::WANT_ERROR) events |= POLLPRI;
    index_.emplace(member, entries_.size());
    polled_.push_back(pollfd{member->descriptor.fd(), events, 0});
    entries_.push_back(entry{member, member->descriptor, member->interest, 0});
  }
}

// Polls without a time-out, the owner's lock released; false when nothing can be handed out.
bool plSelectSet::poll_members() {
  fill();
  unlock();
  // Nothing to wait for: nothing can become ready, so an endless poll would only hang.
  int result = polled_.empty() ? 0 : ::poll(polled_.data(), polled_.size(), -1);
  const int error = errno;
  lock();
  ready_ = 0;
  if (result < 0) {
    if (error != EINTR) {
      pl_set_last_error(static_cast<uint32_t>(error));
      error_print(error_location(__FILE__, __LINE__, true, false), "Select returned error");
    }
    return false;
  }
  for (size_t i = 0; i < polled_.size(); ++i) {
    entries_[i].pending = pending_of(entries_[i].asked, polled_[i].revents);
    ready_ += popcount16(entries_[i].pending);
  }
  return result > 0;
}

// The first member in the set's order with readiness left, read before write before error.
plSocket* plSelectSet::take_next(int* event, plSocketId* opening, bool& changed) {
  for (plSocket* member : *this) {
    auto found = index_.find(member);
    if (found == index_.end()) {
      changed = true;
      continue;
    }
    entry& e = entries_[found->second];
    if (e.id != member->descriptor) {
      // Closed and opened again meanwhile (maybe as another object at the same address, with
      // the same descriptor number): what the poll saw was of the old descriptor.
      changed = true;
      ready_ -= popcount16(e.pending);
      e.pending = 0;
      continue;
    }
    if (e.pending == 0) continue;
    int given = EVENT_ERROR;
    uint16_t bit = plSocket::WANT_ERROR;
    if (e.pending & plSocket::WANT_READ) {
      given = EVENT_READ;
      bit = plSocket::WANT_READ;
    } else if (e.pending & plSocket::WANT_WRITE) {
      given = EVENT_WRITE;
      bit = plSocket::WANT_WRITE;
    }
    e.pending &= ~bit;
    if (event != nullptr) *event = given;
    if (opening != nullptr) *opening = e.id;
    return member;
  }
  return nullptr;
}

plSocket* plSelectSet::wait(int* event, plSocketId* opening) {
  lock();
  SDK_ASSERT((count < max_members), "Too many file descriptors in select array");
  SDK_ASSERT((ready_ >= 0), "FD counter out of range");
  if (ready_ == 0 || count != last_size_) {
    if (!poll_members()) {
      unlock();
      return nullptr;
    }
  }
  bool changed = count != last_size_;
  plSocket* found = take_next(event, opening, changed);
  unlock();
  if (found != nullptr) {
    --ready_;
    return found;
  }
  if (!changed) {
    error_print(error_location(__FILE__, __LINE__, false, false),
                "select: cant find active plSocket");
  }
  ready_ = 0;
  return nullptr;
}
