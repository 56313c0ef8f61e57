// The stack's small container of object references: a ring of nodes with constant-time
// insertion, linear search and removal, and an optional ownership per member (a member
// inserted with keep 0 is deleted when its node goes).
//
// Ring order: the first node inserted into the empty set is the anchor; every later one is
// linked in right behind it. A walk from the anchor gives the anchor's member, then the others
// from the newest back to the oldest.
//
// No lock: the owners serialise access (the kernel Mutex, or a mutex of their own).
#pragma once

#include <cstdint>

#include "idebug.h"

// The reports of Set, shared by every member type.
namespace set_reports {
// The count disagreed with the ring when its last node went.
void last_member_count(int32_t count);
// A member that is not in the set: both reports, then the end of the process.
[[noreturn]] void bad_item(const void* member, const char* set_text, int32_t count);
// "SET(<name>), <count> elems, r=<anchor>" into a 512-character buffer.
char* print(char* buffer, const char* name, int32_t count, const void* anchor);
}  // namespace set_reports

template <typename T>
class Set {
 public:
  struct node {
    T* member;
    uint8_t keep;  // 1: the set does not own the member
    node* next;
  };
  using predicate = bool (*)(T* member, const void* key);

  class iterator {
   public:
    iterator(node* at, const Set* set) : at_(at), set_(set) {}
    T* operator*() const { return at_->member; }
    iterator& operator++() {
      at_ = at_->next != set_->anchor ? at_->next : nullptr;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    node* at_;
    const Set* set_;
  };

  Set() = default;
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;
  virtual ~Set() {
    while (anchor != nullptr) remove(anchor->member);
  }

  // The default test of find: every member qualifies.
  virtual bool match(T* member, const void* key) { return true; }

  node* insert(T* member, uint8_t keep) {
    node* n = new node{member, keep, nullptr};
    ++count;
    if (anchor == nullptr) {
      n->next = n;
      anchor = n;
    } else {
      n->next = anchor->next;
      anchor->next = n;
    }
    return n;
  }
  node* add(T* member) { return insert(member, 1); }

  // Removes the first node holding the member (the anchor is looked at last). A member that is
  // not in the set is a fatal error.
  void remove(T* member) {
    node* previous = anchor;
    node* found = nullptr;
    if (anchor != nullptr) {
      for (node* n = anchor->next;; previous = n, n = n->next) {
        if (n->member == member) {
          found = n;
          break;
        }
        if (n == anchor) break;
      }
    }
    if (found == nullptr) {
      char text[FORMAT_BUFFER_SIZE];
      set_reports::bad_item(member, print(text), count);
    }
    unlink(previous, found);
    if (found->keep == 0 && found->member != nullptr) delete found->member;
    delete found;
  }

  // The first member from anchor->next round to the anchor for which the predicate (or else
  // match) holds; none when nothing qualifies.
  T* find(const void* key, predicate test = nullptr) {
    if (anchor == nullptr) return nullptr;
    for (node* n = anchor->next;; n = n->next) {
      if (test != nullptr ? test(n->member, key) : match(n->member, key)) return n->member;
      if (n == anchor) return nullptr;
    }
  }

  iterator begin() const { return iterator(anchor, this); }
  iterator end() const { return iterator(nullptr, this); }

  char* print(char* buffer) const { return set_reports::print(buffer, name, count, anchor); }

  int32_t count = 0;
  node* anchor = nullptr;
  const char* name = "member";

 private:
  void unlink(node* previous, node* n) {
    --count;
    if (n->next == n) {
      if (count != 0) set_reports::last_member_count(count);
      count = 0;
      anchor = nullptr;
      return;
    }
    previous->next = n->next;
    if (n == anchor) anchor = n->next;
  }
};
