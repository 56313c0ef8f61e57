// A set of plSockets that one thread waits on, handing out one ready socket per call.
//
// The wait polls only the members with an interest. Readiness left over from one poll is handed
// out on the following calls without a new poll, unless members were added or removed
// meanwhile; a socket that is readable and writable comes back twice, read first. A member is
// known by its address and the opening of its descriptor: an object or a descriptor number
// used again is not handed the readiness of the one before.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "plsocket.h"
#include "set.h"

class plSelectSet : public Set<plSocket> {
 public:
  // What wait hands out for a socket.
  enum ready_event : int { EVENT_READ = 1, EVENT_WRITE = 4, EVENT_ERROR = 8 };
  // A set this large is a programming error of its owner.
  static constexpr int32_t max_members = 20480;

  plSelectSet();
  ~plSelectSet() override = default;

  // The owner's lock: held while the descriptor list is built and searched, released during the
  // poll so that other threads may add and remove members and change interests (and must then
  // wake the poll up).
  virtual void lock() {}
  virtual void unlock() {}

  // The next ready member and its event, or none (nothing ready, or a failed poll). `opening`
  // receives the descriptor polled: a caller that lets go of the owner's lock before it acts
  // compares it with the member's, since the member may have closed and opened another since.
  plSocket* wait(int* event, plSocketId* opening = nullptr);

 private:
  // One polled descriptor and what of it is still to be handed out.
  struct entry {
    plSocket* member;  // not touched after the poll: it may have left the set meanwhile
    plSocketId id;     // the opening polled: the member may have closed and opened another
    uint16_t asked;    // the interest it was polled for
    uint16_t pending;  // plSocket interest bits not yet handed out
  };

  void fill();
  bool poll_members();
  // Sets `changed` when a member that was not polled (added, or its descriptor opened anew)
  // was met: the leftovers then may belong to members that have gone.
  plSocket* take_next(int* event, plSocketId* opening, bool& changed);
  static uint16_t pending_of(uint16_t interest, short revents);

  std::vector<pollfd> polled_;
  std::vector<entry> entries_;
  std::unordered_map<const plSocket*, size_t> index_;
  int32_t ready_ = 0;
  int32_t last_size_ = 0;
};
