/*
 * Threads packets into a list through their own link fields, so queueing allocates nothing.
 * Insertions meet in link and single removals in remove, which keep the ends, the neighbours and
 * the packet's queue pointer in step. The finders return a packet still linked; the caller removes
 * it if it wants it.
 */
#include "queue.h"

#include "idebug.h"
#include "packet.h"

// The two neighbours must be adjacent. A null one makes the packet the new head or tail, and in an
// empty queue both are null, so it becomes both.
void queue::link(packet* before, packet* data, packet* after) {
  SDK_ASSERT(!data->queue, "queue");
  data->touch();
  data->queue = this;
  data->prev = before;
  data->next = after;
  if (before != nullptr) {
    before->next = data;
  } else {
    head = data;
  }
  if (after != nullptr) {
    after->prev = data;
  } else {
    tail = data;
  }
}

void queue::put(packet* data) { link(tail, data, nullptr); }

void queue::put_head(packet* data) { link(nullptr, data, head); }

void queue::insert_after(packet* after, packet* data) {
  if (after == nullptr) {
    put_head(data);
  } else {
    link(after, data, after->next);
  }
}

// Needs a queue already in ascending tag order. With tags 1, 3, 3, 5 a new 3 passes both 3s and
// lands before the 5.
void queue::insert_sorted(packet* data) {
  packet* before = nullptr;
  packet* at = head;
  while (at != nullptr && at->tag <= data->tag) {
    before = at;
    at = at->next;
  }
  link(before, data, at);
}

void queue::remove(packet* data) {
  SDK_ASSERT(data->queue==this, "queue");
  if (data->prev != nullptr) {
    data->prev->next = data->next;
  } else {
    head = data->next;
  }
  if (data->next != nullptr) {
    data->next->prev = data->prev;
  } else {
    tail = data->prev;
  }
  data->queue = nullptr;
  // Deleting a packet also deletes the chain behind it, so a leftover link would take the queue's
  // remaining packets along.
  data->next = nullptr;
  data->prev = nullptr;
}

packet* queue::get() {
  packet* data = head;
  if (data != nullptr) remove(data);
  return data;
}

packet* queue::get_tail() {
  packet* data = tail;
  if (data != nullptr) remove(data);
  return data;
}

packet* queue::take_all() {
  packet* chain = head;
  // The links stay, but putting a packet of the chain into a queue overwrites its next: fetch the
  // follower first.
  for (packet* p = head; p != nullptr; p = p->next) p->queue = nullptr;
  head = nullptr;
  tail = nullptr;
  return chain;
}

// Goes through get because a packet must be out of its queue before it is deleted.
void queue::flush() {
  while (packet* data = get()) delete data;
}

packet* queue::find_tag(int32_t value) {
  for (packet* p = head; p != nullptr; p = p->next) {
    if (p->tag == value) return p;
  }
  return nullptr;
}

packet* queue::find_context(void* pointer) {
  for (packet* p = head; p != nullptr; p = p->next) {
    if (p->context == pointer) return p;
  }
  return nullptr;
}

packet* queue::find_match(bool at_tail, int n, match_predicate predicate, void* argument) {
  // The scratch holds 16 bytes: a larger n is looked at as 16.
  if (n > MATCH_BYTES) n = MATCH_BYTES;
  for (packet* p = head; p != nullptr; p = p->next) {
    // Zeroed for each packet: a short one leaves no bytes of the one before.
    uint8_t scratch[MATCH_BYTES] = {};
    if (at_tail) {
      p->look_tail(scratch, n);
    } else {
      p->look_head(scratch, n);
    }
    if (predicate(scratch, argument)) return p;
  }
  return nullptr;
}

packet* queue::find_head_match(int n, match_predicate predicate, void* argument) {
  return find_match(false, n, predicate, argument);
}

packet* queue::find_tail_match(int n, match_predicate predicate, void* argument) {
  return find_match(true, n, predicate, argument);
}
