// The stack's intrusive doubly linked list: every listed object derives from list_elem and knows
// the list it is in, so it can leave that list on its own (and does so when it is destroyed).
//
// No operation takes a lock: callers hold the kernel Mutex.
#pragma once

class list;

class list_elem {
 public:
  list_elem() = default;
  list_elem(const list_elem&) = delete;
  list_elem& operator=(const list_elem&) = delete;
  virtual ~list_elem();

  // Leaves the list the element is in, if any.
  void unlink();

  list_elem* next = nullptr;
  list_elem* previous = nullptr;
  class list* list = nullptr;  // none while the element is in no list
};

class list {
 public:
  list() = default;
  list(const list&) = delete;
  list& operator=(const list&) = delete;

  // These answer false for none or for an element that is already in a list, and change
  // nothing then.
  bool insert_after(list_elem* position, list_elem* e);  // none: at the head
  bool insert_before(list_elem* position, list_elem* e);  // none: at the head
  bool put_head(list_elem* e) { return insert_after(nullptr, e); }
  bool put_tail(list_elem* e) { return insert_after(tail, e); }

  // For callers that never hand over a listed element: one that is already in a list is a
  // fatal assertion. before: in front of position (none: at the tail); otherwise behind
  // position (none: at the head).
  void insert(bool before, list_elem* position, list_elem* e);

  // False when the element is not in this list.
  bool remove(list_elem* e);
  // Removes and answers the first element, none when the list is empty.
  list_elem* get_head();
  list_elem* look_head() const { return head; }

  list_elem* head = nullptr;
  list_elem* tail = nullptr;

 private:
  void link_after(list_elem* position, list_elem* e);
  void link_before(list_elem* position, list_elem* e);
};
