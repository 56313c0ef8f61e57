// A doubly linked list of packets; a packet is in at most one queue at a time. A queue owns its
// packets only through flush.
#pragma once

#include <cstdint>

class packet;

class queue {
 public:
  // The most bytes the match finders look at.
  static constexpr int MATCH_BYTES = 16;
  using match_predicate = bool (*)(const uint8_t* bytes, void* argument);

  queue() = default;
  queue(const queue&) = delete;
  queue& operator=(const queue&) = delete;

  // Inserting a packet that is in a queue already is a fatal assertion.
  void put(packet* data);
  void put_head(packet* data);
  // Behind `after`, or at the head when after is none.
  void insert_after(packet* after, packet* data);
  // Before the first packet with a greater tag: equal tags keep their order of insertion.
  void insert_sorted(packet* data);
  // Removing a packet of another queue is a fatal assertion.
  void remove(packet* data);
  packet* get();
  packet* get_tail();
  // Empties the queue; its packets stay linked as a detached chain that the caller owns.
  packet* take_all();
  // Deletes every packet.
  void flush();

  packet* find_tag(int32_t value);
  packet* find_context(void* pointer);
  // The first packet whose first (last) n bytes, n at most 16, satisfy the predicate.
  packet* find_head_match(int n, match_predicate predicate, void* argument);
  packet* find_tail_match(int n, match_predicate predicate, void* argument);

  packet* head = nullptr;
  packet* tail = nullptr;

 private:
  // Links a packet that is in no queue between before and after (either may be none).
  void link(packet* before, packet* data, packet* after);
  packet* find_match(bool at_tail, int n, match_predicate predicate, void* argument);
};
